// The timer thread itself: created, held, by the first CreateTimer.
#include <windows.h>

#include "core/framework/timerloop.h"
#include "core/hooks.h"

namespace {

HANDLE gTimerThread;

DWORD WINAPI TimerThreadMain(void*) { TimerThreadLoop(); }

}  // namespace

Timer* CreateTimer(void (*callback)(Timer* timer)) {
  if (!gTimerThread) {
    // The loop holds the thread until ResumeTimerThread, so it need not be
    // created suspended.
    gTimerThread = CreateThread(nullptr, 1024, TimerThreadMain, nullptr, 0, nullptr);
    if (!gTimerThread) FatalExit("Task creation error: %d", static_cast<int>(GetLastError()));
    SetThreadPriority(gTimerThread, THREAD_PRIORITY_IDLE);
  }
  return LinkTimer(callback);
}
