// The simulated wire's tap, which the card layer tests, the DEQNA tests
// and the DEQNA benchmark share: the side device of the simulated network
// driver, which puts frames on the simulated wire, shows the frames sent on
// it and takes the stand-in cards' switches.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "sim/ethcard/driver/simcontrol.h"
#include "testsupport/waits.h"

class SimWireTap {
 public:
  SimWireTap() {
    side_ = CreateFileA("\\\\.\\Cvn3C90XSim", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr);
  }
  ~SimWireTap() {
    if (side_ != INVALID_HANDLE_VALUE) CloseHandle(side_);
  }
  SimWireTap(const SimWireTap&) = delete;
  SimWireTap& operator=(const SimWireTap&) = delete;
  bool ok() const { return side_ != INVALID_HANDLE_VALUE; }

  bool Inject(const std::vector<uint8_t>& frame) {
    return Control(SIM_ETH_IOCTL_INJECT, frame.data(), static_cast<DWORD>(frame.size()), nullptr, 0) >= 0;
  }
  // The oldest frame seen on the wire; empty when none.
  std::vector<uint8_t> Capture() {
    std::vector<uint8_t> frame(SIM_ETH_CAPTURE_MAX);
    long bytes = Control(SIM_ETH_IOCTL_CAPTURE, nullptr, 0, frame.data(), SIM_ETH_CAPTURE_MAX);
    frame.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
    return frame;
  }
  // Waits up to ms for a frame on the wire.
  std::vector<uint8_t> WaitCapture(uint32_t ms = HANG_WAIT_MS) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(5)) {
      std::vector<uint8_t> frame = Capture();
      if (!frame.empty()) return frame;
    }
    return {};
  }
  void Drain() {
    while (!Capture().empty()) {
    }
  }
  // A control code on the side device: bytes returned, or -1 when the call
  // failed.
  long Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(side_, code, const_cast<void*>(in), inSize, out, outSize, &bytes, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(side_, &overlapped, &bytes, TRUE);
    CloseHandle(overlapped.hEvent);
    return ok ? static_cast<long>(bytes) : -1;
  }

 private:
  HANDLE side_;
};
