// How long a test waits on a program, a window or a thread before it calls
// it hung. The waits end as soon as what they wait for happens, so the limit
// costs nothing when all is well; it is long because under Wine one server
// carries every test program of a run, and in a crowd a single step of a
// dialog (a box shown, a button pressed, a window destroyed) has been seen
// to take several seconds.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>

constexpr uint32_t HANG_WAIT_MS = 60000;

// Polls the condition every pollMs; false when it did not hold within
// waitMs. A condition that asks another program (a window looked for, a
// file it writes) is polled less often, to spare the Wine server.
inline bool WaitForCondition(const std::function<bool()>& condition, uint32_t waitMs = HANG_WAIT_MS,
                             uint32_t pollMs = 1) {
  DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start >= waitMs) return false;
    Sleep(pollMs);
  }
  return true;
}
