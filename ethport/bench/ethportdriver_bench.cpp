// Frames per second through the simulated build of the driver loaded by
// Wine: one card in loopback, a write on one handle and a read on another
// per frame, beside a plain copy loop of the same frames. Prints figures.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ethport/card/nicregs.h"
#include "ethport/tests/simservice.h"

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool Control(HANDLE device, DWORD code, const void* in, DWORD length) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD bytes = 0;
  BOOL ok = DeviceIoControl(device, code, const_cast<void*>(in), length, nullptr, 0, &bytes, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(device, &overlapped, &bytes, TRUE);
  CloseHandle(overlapped.hEvent);
  return ok != FALSE;
}

// Starts a transfer; true once it finished with `status`.
struct Io {
  OVERLAPPED overlapped = {};
  Io() { overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~Io() { CloseHandle(overlapped.hEvent); }
  DWORD Finish(HANDLE device) {
    DWORD bytes = 0;
    WaitForSingleObject(overlapped.hEvent, 5000);
    GetOverlappedResult(device, &overlapped, &bytes, FALSE);
    return static_cast<DWORD>(overlapped.Internal);
  }
};

void Driver(HANDLE control, HANDLE receive, HANDLE transmit, uint32_t length, uint32_t frames) {
  std::vector<uint8_t> frame(length, 3), buffer(1514);
  const uint8_t own[6] = {0x02, 0x60, 0x8C, 0x00, 0x00, 0x01};
  std::memcpy(frame.data(), own, 6);
  uint32_t arrived = 0;
  auto start = Clock::now();
  for (uint32_t i = 0; i < frames; ++i) {
    Io read, write;
    ReadFile(receive, buffer.data(), 1514, nullptr, &read.overlapped);
    WriteFile(transmit, frame.data(), length, nullptr, &write.overlapped);
    write.Finish(transmit);
    arrived += read.Finish(receive) == NIC_STATUS_SUCCESS;
  }
  std::printf("driver under Wine, %4u-byte frames: %7.0f frames/s (%u of %u arrived)\n", length,
              frames / Seconds(start), arrived, frames);
  (void)control;
}

void Copy(uint32_t length, uint32_t frames) {
  std::vector<uint8_t> from(length, 1), to(length);
  volatile uint8_t sink = 0;
  auto start = Clock::now();
  for (uint32_t i = 0; i < frames; ++i) {
    from[i % length] = static_cast<uint8_t>(i);
    std::memcpy(to.data(), from.data(), length);
    sink = sink + to[(i * 7) % length];
  }
  std::printf("plain copy,        %4u-byte frames: %7.0f frames/s\n", length, frames / Seconds(start));
}
}  // namespace

int main() {
  // The driver's image is in the bin folder beside the bench folder
  // (scripts/bench.sh runs the benchmarks from anywhere).
  if (getenv("CORVAN_BIN_DIR") == nullptr) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    folder.resize(folder.find_last_of('\\') + 1);
    _putenv_s("CORVAN_BIN_DIR", (folder + "..\\bin").c_str());
  }
  SimService service;
  std::string failure = service.Install({{0, 11, 0x9055, 0x9055}}, {});
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  HANDLE control = OpenEthport("Cvn3C90X0");
  HANDLE receive = OpenEthport("Cvn3C90X0");
  HANDLE transmit = OpenEthport("Cvn3C90X0");
  uint16_t loopback = 0x1000, mode = 0x0005;
  if (transmit == INVALID_HANDLE_VALUE || !Control(control, 0x22200C, &loopback, 2) ||
      !Control(control, 0x222020, &mode, 2) || !Control(control, 0x222000, nullptr, 0)) {
    std::fprintf(stderr, "the device did not answer\n");
    return 1;
  }
  // The cost of a bare request into the driver, for comparison.
  char version[80];
  auto start = Clock::now();
  for (int i = 0; i < 500; ++i) {
    Io request;
    DWORD bytes = 0;
    DeviceIoControl(control, 0x22202C, nullptr, 0, version, 80, &bytes, &request.overlapped);
    request.Finish(control);
  }
  std::printf("driver under Wine, version requests: %7.0f requests/s\n", 500 / Seconds(start));
  for (uint32_t length : {60u, 1514u}) {
    Driver(control, receive, transmit, length, 2000);
    Copy(length, 2000000);
  }
  CloseHandle(transmit);
  CloseHandle(receive);
  CloseHandle(control);
  return 0;
}
