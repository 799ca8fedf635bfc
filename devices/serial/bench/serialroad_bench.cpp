// Serial-line output through CORVANSIM's whole road under Wine: the
// simulated x86 sends a stream on a character pipe line and on a printer
// line (its output ring, LINE_OUTPUT, the unit's request thread, the pipe
// server or the output file); beside them, in the same run, a plain
// named-pipe write loop and a plain file write loop of the same sizes and
// pieces. Prints figures; fails when a stream does not arrive whole.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "testsupport/benchscale.h"
#include "testsupport/pipeclient.h"
#include "testsupport/programrun.h"

namespace {

using Clock = std::chrono::steady_clock;

const uint32_t STREAM = BenchScaled(4u << 20, 4096);  // bytes of each stream
constexpr uint32_t RING_PIECE = 255;    // what a 256-byte ring hands over at a time
constexpr uint32_t PRINTER_PIECE = 1024;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Stream figures; a stream that did not arrive whole (seconds < 0) fails the run.
bool gFailed = false;
void Report(const char* what, uint32_t bytes, double seconds) {
  if (seconds < 0) {
    printf("%-52s failed\n", what);
    gFailed = true;
    return;
  }
  printf("%-52s %8.2f MB/s  (%u bytes in %.3f s)\n", what, bytes / seconds / 1e6, bytes, seconds);
}

std::string TempFolder() {
  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  std::string folder = std::string(base) + "corvan-bench-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

void WriteText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(file);
}

uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A plain byte pipe: a server writing pieces the size of a ring, a client
// reading them. Seconds, or -1 when the stream did not arrive whole.
double PlainPipe() {
  std::string name = "\\\\.\\pipe\\corvan-bench-plain-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 256, 256, 0,
                                   nullptr);
  HANDLE client = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ConnectNamedPipe(server, nullptr);
  auto start = Clock::now();
  std::thread writer([&] {
    char piece[RING_PIECE];
    memset(piece, 'x', sizeof piece);
    DWORD n;
    for (uint32_t sent = 0; sent < STREAM; sent += n) {
      uint32_t want = STREAM - sent < RING_PIECE ? STREAM - sent : RING_PIECE;
      if (!WriteFile(server, piece, want, &n, nullptr)) break;
    }
  });
  char buffer[4096];
  DWORD n;
  uint32_t got = 0;
  while (got < STREAM && ReadFile(client, buffer, sizeof buffer, &n, nullptr)) got += n;
  double seconds = Seconds(start);
  writer.join();
  CloseHandle(client);
  CloseHandle(server);
  return got == STREAM ? seconds : -1;
}

double PlainFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  char piece[PRINTER_PIECE];
  memset(piece, 'x', sizeof piece);
  auto start = Clock::now();
  DWORD n;
  uint32_t sent = 0;
  while (sent < STREAM && WriteFile(file, piece, PRINTER_PIECE, &n, nullptr)) sent += n;
  double seconds = Seconds(start);
  CloseHandle(file);
  DeleteFileA(path.c_str());
  return sent >= STREAM ? seconds : -1;
}

}  // namespace

int main() {
  UseBinFolderBesideProgram();
  std::string folder = TempFolder();
  std::string board = "CorvanBench" + std::to_string(GetCurrentProcessId());
  std::string pipe = "corvan-bench-line-" + std::to_string(GetCurrentProcessId());
  std::string printer = folder + "\\PRINTER.TXT";
  WriteText(folder + "\\BENCH.CNF", "FatalX86Timeout = 5000\nCPU = J11\nPellixODT = ODT\n"
                                    "CHARPIPE /NAME:" + pipe + " /WRITETIME:INFINITE = DL11 176500 300\n"
                                    "Lpt /NAME:" + printer + " = LP11 177514 200\n");
  WriteText(folder + "\\BENCH.SCN", "Kind = 5\nLineSource = 176500 " + std::to_string(STREAM) +
                                        " OnInput\nLineSource = 177514 " + std::to_string(STREAM) + "\n");

  printf("Serial lines through CORVANSIM, %u bytes each, against plain loops of the same pieces\n", STREAM);
  ProgramRun run;
  if (!run.Start(BinPath("CORVANSIM.exe"), "/Q /C:" + folder + "\\BENCH.CNF /B:" + board + " /K:" + board,
                 {{"CORVANSIM_SCENARIO", folder + "\\BENCH.SCN"}}, folder)) {
    printf("cannot start CORVANSIM: error %u\n", run.error());
    return 1;
  }
  // The printer's stream starts with the devices: timed from its first byte.
  Clock::time_point first;
  bool seen = false;
  double printed = -1;
  for (auto start = Clock::now(); Seconds(start) < 120;) {
    uint64_t size = FileSize(printer);
    if (size > 0 && !seen) {
      first = Clock::now();
      seen = true;
    }
    if (size >= STREAM) {
      printed = Seconds(first);
      break;
    }
    Sleep(1);
  }
  if (printed < 0) printf("the printer file never filled\n");
  Report("PDP-11 to printer file through CORVANSIM", STREAM, printed);
  Report("plain file write loop (1 KB pieces)", STREAM, PlainFile(folder + "\\PLAIN.TXT"));

  // The pipe line's stream starts when the client types.
  PipeClient client;
  if (client.Open(pipe, 60000) && client.Write("g")) {
    auto start = Clock::now();
    size_t got = 0;
    while (got < STREAM) {
      std::string piece = client.Read(STREAM - got, 10000);
      if (piece.empty()) break;
      got += piece.size();
    }
    if (got != STREAM) printf("the pipe client received %zu of %u bytes\n", got, STREAM);
    Report("PDP-11 to pipe client through CORVANSIM", STREAM, got == STREAM ? Seconds(start) : -1);
  } else {
    printf("cannot open the line's pipe %s\n", pipe.c_str());
    Report("PDP-11 to pipe client through CORVANSIM", STREAM, -1);
  }
  Report("plain named-pipe write loop (255-byte pieces)", STREAM, PlainPipe());

  PipeClient remote;
  if (remote.Open(board, 10000)) remote.Write("X");
  DWORD code;
  if (!run.Wait(30000, &code)) run.Kill();
  DeleteFileA(printer.c_str());
  DeleteFileA((folder + "\\BENCH.CNF").c_str());
  DeleteFileA((folder + "\\BENCH.SCN").c_str());
  RemoveDirectoryA(folder.c_str());
  return gFailed ? 1 : 0;
}
