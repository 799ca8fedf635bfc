// Overlapped calls on a simulated card's device, as the benchmarks make them.
#pragma once

#include <windows.h>

// A control call without output, awaited; false when the driver failed it.
inline bool CardControl(HANDLE device, DWORD code, const void* in, DWORD length) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD bytes = 0;
  BOOL ok = DeviceIoControl(device, code, const_cast<void*>(in), length, nullptr, 0, &bytes, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(device, &overlapped, &bytes, TRUE);
  CloseHandle(overlapped.hEvent);
  return ok != FALSE;
}

// One transfer's OVERLAPPED. Finish waits for it (5 s at most) and gives the
// driver's status: STATUS_PENDING when it has not ended.
struct CardIo {
  OVERLAPPED overlapped = {};
  CardIo() { overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~CardIo() { CloseHandle(overlapped.hEvent); }
  CardIo(const CardIo&) = delete;
  CardIo& operator=(const CardIo&) = delete;
  DWORD Finish(HANDLE device) {
    DWORD bytes = 0;
    WaitForSingleObject(overlapped.hEvent, 5000);
    GetOverlappedResult(device, &overlapped, &bytes, FALSE);
    return static_cast<DWORD>(overlapped.Internal);
  }
};
