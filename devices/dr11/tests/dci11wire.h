// The DR11-W card drivers' stand-in, as the tests reach it: the service
// installed and started, and its control device \\.\Dci11Sim for the cards'
// partner, wiring and call log.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/dr11/dci11codes.h"
#include "sim/boarddrv/boarddrvservice.h"
#include "sim/dcidrv11/dci11sim.h"
#include "testsupport/waits.h"

constexpr uint32_t NT_INVALID_PARAMETER = 0xC000000Du; // error 87
constexpr uint32_t NT_IO_DEVICE_ERROR = 0xC0000185u;   // error 1117

class Dci11Wire {
 public:
  ~Dci11Wire() { Stop(); }

  // Installs and starts the stand-in; false with *why set.
  bool Start(std::string* why) {
    service_ = std::make_unique<BoardDriverService>("DCI11SIM", nullptr, "dci11drv.sys");
    if (!service_->Start()) {
      *why = "the stand-in did not start: " + std::to_string(service_->error());
      return false;
    }
    wire_ = CreateFileA("\\\\.\\Dci11Sim", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    if (wire_ == INVALID_HANDLE_VALUE) *why = "no control device: " + std::to_string(GetLastError());
    return wire_ != INVALID_HANDLE_VALUE;
  }
  void Stop() {
    if (wire_ != INVALID_HANDLE_VALUE) CloseHandle(wire_);
    wire_ = INVALID_HANDLE_VALUE;
    service_.reset();
  }

  bool Set(uint32_t card, uint32_t what, uint32_t value, uint32_t offset = 0) {
    Dci11SimSet set = {card, what, offset, value};
    return Control(IOCTL_DCI11SIM_SET, &set, sizeof set);
  }
  bool Attention(uint32_t card) { return Control(IOCTL_DCI11SIM_ATTENTION, &card, sizeof card); }
  // The card's device name goes until the stand-in starts again.
  bool Unlink(uint32_t card) { return Control(IOCTL_DCI11SIM_UNLINK, &card, sizeof card); }
  // The code fails with the NT status after skip calls, times times (0: always).
  bool Fail(uint32_t card, uint32_t code, uint32_t status, uint32_t skip = 0, uint32_t times = 0) {
    Dci11SimFail fail = {card, code, status, skip, times};
    return Control(IOCTL_DCI11SIM_FAIL, &fail, sizeof fail);
  }

  // Ends the card's read with the partner's bytes (status 0) or as failed,
  // once the read has started.
  bool EndRead(uint32_t card, const std::string& bytes, uint32_t status = 0) {
    std::string in(sizeof(Dci11SimEnd), '\0');
    Dci11SimEnd end = {card, status};
    memcpy(in.data(), &end, sizeof end);
    in += bytes;
    return Retry([&] { return Control(IOCTL_DCI11SIM_READ_END, in.data(), static_cast<DWORD>(in.size())); });
  }
  // Ends the card's write (status 0: taken whole) once it has started; the
  // bytes the card was given.
  bool EndWrite(uint32_t card, std::string* bytes, uint32_t status = 0) {
    Dci11SimEnd end = {card, status};
    std::vector<char> out(0x20000);
    DWORD got = 0;
    bool ok = Retry([&] {
      return DeviceIoControl(wire_, IOCTL_DCI11SIM_WRITE_END, &end, sizeof end, out.data(),
                             static_cast<DWORD>(out.size()), &got, nullptr) != 0;
    });
    if (bytes) bytes->assign(out.data(), ok ? got : 0);
    return ok;
  }
  // True when no read or write waits on the card (an end finds none).
  bool NothingWaits(uint32_t card) {
    Dci11SimEnd end = {card, NT_IO_DEVICE_ERROR};
    DWORD got = 0;
    bool read = DeviceIoControl(wire_, IOCTL_DCI11SIM_READ_END, &end, sizeof end, nullptr, 0, &got, nullptr);
    bool write = DeviceIoControl(wire_, IOCTL_DCI11SIM_WRITE_END, &end, sizeof end, nullptr, 0, &got, nullptr);
    return !read && !write;
  }

  // The card's calls logged since the last call of Calls.
  std::vector<Dci11SimCall> Calls(uint32_t card) {
    Dci11SimCall calls[DCI11SIM_LOG];
    DWORD got = 0;
    if (!DeviceIoControl(wire_, IOCTL_DCI11SIM_LOG, &card, sizeof card, calls, sizeof calls, &got, nullptr)) return {};
    return std::vector<Dci11SimCall>(calls, calls + got / sizeof(Dci11SimCall));
  }
  // Collects the card's calls until each of the codes has come (or the
  // wait ends); all calls collected.
  std::vector<Dci11SimCall> CallsUntil(uint32_t card, std::vector<uint32_t> codes) {
    std::vector<Dci11SimCall> all;
    for (DWORD start = GetTickCount(); GetTickCount() - start < HANG_WAIT_MS; Sleep(2)) {
      std::vector<Dci11SimCall> more = Calls(card);
      all.insert(all.end(), more.begin(), more.end());
      bool every = true;
      for (uint32_t code : codes) {
        bool seen = false;
        for (const Dci11SimCall& call : all) seen |= call.code == code;
        every &= seen;
      }
      if (every) break;
    }
    return all;
  }

 private:
  bool Control(DWORD code, const void* in, DWORD size) {
    DWORD got = 0;
    return DeviceIoControl(wire_, code, const_cast<void*>(in), size, nullptr, 0, &got, nullptr) != 0;
  }
  // Repeats an end while the transfer has not started yet (error 21).
  template <typename F>
  bool Retry(F call) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < HANG_WAIT_MS; Sleep(2)) {
      if (call()) return true;
      if (GetLastError() != ERROR_NOT_READY) return false;
    }
    return false;
  }

  std::unique_ptr<BoardDriverService> service_;
  HANDLE wire_ = INVALID_HANDLE_VALUE;
};

// The codes of a call list, in order, keeping only those in the filter.
inline std::vector<uint32_t> CodesOf(const std::vector<Dci11SimCall>& calls, std::vector<uint32_t> filter = {}) {
  std::vector<uint32_t> codes;
  for (const Dci11SimCall& call : calls) {
    bool keep = filter.empty();
    for (uint32_t code : filter) keep |= code == call.code;
    if (keep) codes.push_back(call.code);
  }
  return codes;
}
