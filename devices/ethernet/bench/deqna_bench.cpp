// Frames per second from the PDP-11's transmit list through the card and
// back into its receive list, through CORVANSIM.exe (an NA90X unit whose
// DEQNA is in external loopback: the card turns each frame round), beside
// the driver's own loop of the same frames (a write and a read per frame
// on the card in loopback), for 64- and 1514-byte frames. Prints figures;
// fails when a frame or a list does not come back.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/ethernet/tests/deqnaprogram.h"
#include "ethport/tests/cardio.h"
#include "testsupport/benchscale.h"
#include "testsupport/pipeclient.h"
#include "testsupport/programrun.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

constexpr int LIST = 40;  // descriptors per list
const uint32_t FRAMES = BenchScaled(400u / LIST, 1) * LIST;  // whole lists: 400 at scale 1
bool gFailed = false;
const uint8_t OUTSIDE[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// The driver's own loop: the card in loopback, a read waiting while a
// write sends, per frame.
void DriverLoop(uint32_t length) {
  HANDLE control = OpenEthport("Cvn3C90X0"), receive = OpenEthport("Cvn3C90X0"), transmit = OpenEthport("Cvn3C90X0");
  uint16_t loopback = 0x4000, mode = 0x000F;
  if (transmit == INVALID_HANDLE_VALUE || !CardControl(control, 0x22200C, &loopback, 2) ||
      !CardControl(control, 0x222020, &mode, 2) || !CardControl(control, 0x222000, nullptr, 0)) {
    std::printf("the card did not answer\n");
    gFailed = true;
    return;
  }
  std::vector<uint8_t> frame = DeqnaTestFrame(OUTSIDE, OUTSIDE, length), buffer(1514);
  uint32_t arrived = 0;
  auto start = Clock::now();
  for (uint32_t i = 0; i < FRAMES; ++i) {
    CardIo read, write;
    ReadFile(receive, buffer.data(), 1514, nullptr, &read.overlapped);
    WriteFile(transmit, frame.data(), length, nullptr, &write.overlapped);
    write.Finish(transmit);
    // Wine hands the driver's success status over as it is: any status
    // that is not an error counts, but not one still pending.
    DWORD status = read.Finish(receive);
    arrived += status != STATUS_PENDING && (status & 0xC0000000) == 0;
  }
  std::printf("driver's own loop,        %4u-byte frames: %7.0f frames/s (%u of %u arrived)\n", length,
              FRAMES / Seconds(start), arrived, FRAMES);
  gFailed |= arrived != FRAMES;
  CardControl(control, 0x222028, nullptr, 0);  // ends the pending read, if any
  CloseHandle(transmit);
  CloseHandle(receive);
  CloseHandle(control);
}

// The PDP-11's lists through CORVANSIM: LIST frames per transmit list, each
// turned round by the card into a receive list of LIST descriptors. The
// lists are placed once (the host changes only their flag and status
// words) and queued again and again.
void ProgramLoop(DeqnaDriver* pdp, uint32_t length) {
  pdp->PlaceReceive(LIST);
  pdp->PlaceTransmit(std::vector<std::vector<uint8_t>>(LIST, DeqnaTestFrame(OUTSIDE, OUTSIDE, length)));
  uint32_t lists = 0;
  size_t used = pdp->Seen(DEQNA_TEST_STATE, 0x8020), ended = pdp->Seen(DEQNA_TEST_STATE, 0x0010);
  auto start = Clock::now();
  for (uint32_t sent = 0; sent < FRAMES; sent += LIST) {
    pdp->Raise(REQUEST_NETRXQUEUE, DeqnaDriver::RX_LIST);
    pdp->Raise(REQUEST_NETTXQUEUE, DeqnaDriver::TX_LIST);
    // The last frame uses up the receive list; the transmit list ends once
    // that frame's completion is answered. As the PDP-11's driver does, the
    // transmit list is queued again only after its end: queued before, it
    // would be replaced by the answer naming the old list's end.
    lists += pdp->WaitSeen(DEQNA_TEST_STATE, 0x8020, ++used, 20000) &&
             pdp->WaitSeen(DEQNA_TEST_STATE, 0x0010, ++ended, 20000);
  }
  std::printf("PDP-11 lists via CORVANSIM, %4u-byte frames: %7.0f frames/s (%u of %u lists came back)\n", length,
              FRAMES / Seconds(start), lists, FRAMES / LIST);
  gFailed |= lists != FRAMES / LIST;
}

}  // namespace

int main() {
  UseBinFolderBesideProgram();
  DeqnaSimService service;
  if (!service.failure.empty()) {
    std::fprintf(stderr, "%s\n", service.failure.c_str());
    return 1;
  }
  std::printf("DEQNA frames, %u each way, through the simulated network driver's card in loopback\n", FRAMES);

  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  std::string id = std::to_string(GetCurrentProcessId());
  std::string folder = std::string(base) + "corvan-deqna-bench-" + id;
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string rom = folder + "\\XHBOOT.ROM", config = folder + "\\BENCH.CNF", scenario = folder + "\\BENCH.SCN";
  std::string image(4096, '\0');
  // The PCI board of kind 5, the simulated board's default.
  for (auto [path, text] : {std::pair{rom, image}, std::pair{config, DeqnaProgramConfig(rom) + "FatalX86Timeout = 60000\n"},
                            std::pair{scenario, std::string("Kind = 5\n")}}) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(file);
  }
  std::string board = "CorvanDeqnaBench" + id, pipe = "CorvanDeqnaBench.pipe" + id;
  ProgramRun run;
  if (!run.Start(BinPath("CORVANSIM.exe"), "/Q /C:" + config + " /B:" + board + " /K:" + board,
                 {{"CORVANSIM_PIPE", pipe}, {"CORVANSIM_SCENARIO", scenario}}, folder)) {
    std::printf("cannot start CORVANSIM: error %u\n", run.error());
    return 1;
  }
  // The remote-control pipe opens at the end of the start-up, once the
  // units are bound to their request threads.
  PipeClient remote;
  DWORD code;
  for (DWORD start = GetTickCount(); !remote.Open(board) && GetTickCount() - start < 60000 && !run.Wait(0, &code);)
    Sleep(50);
  SimControlClient control;
  if (control.Open(pipe, 10000)) {
    DeqnaDriver pdp(DeqnaControlPipeAccess(&control), DEQNA_PROGRAM_UNIT);
    pdp.Reset();
    pdp.State(0x0301);  // external loopback, receiver on
    for (uint32_t length : {64u, 1514u}) ProgramLoop(&pdp, length);
    control.Close();
  } else {
    std::printf("cannot open the program's pipes\n");
    gFailed = true;
  }
  remote.Write("X");
  if (!run.Wait(30000, &code)) run.Kill();
  // The card is free again once the program has ended.
  for (uint32_t length : {64u, 1514u}) DriverLoop(length);
  DeleteFileA(rom.c_str());
  DeleteFileA(config.c_str());
  DeleteFileA(scenario.c_str());
  RemoveDirectoryA(folder.c_str());
  return gFailed ? 1 : 0;
}
