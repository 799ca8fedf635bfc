#include "core/cpu/boardmonitor.h"

#include "core/board/boarddriver.h"
#include "core/bringup/x86health.h"
#include "core/cpu/runstate.h"
#include "core/hooks.h"

namespace {

constexpr DWORD MONITOR_PERIOD_MS = 10;
constexpr SIZE_T MONITOR_STACK_SIZE = 2048;

// One countdown: while the J11 is not yet in the wanted state it runs down
// and ends the program when it runs out; once the state is reached it
// stops. The countdown changes only from the value noted: the CPU unit's
// report may have ended it (and a new halt or continue begun) meanwhile.
void RunDown(volatile LONG* countdown, LONG noted, bool reached, const char* failure) {
  if (noted <= 0) return;
  LONG next = reached ? 0 : noted - 1;
  if (InterlockedCompareExchange(countdown, next, noted) == noted && next == 0 && !reached) FatalExit("%s", failure);
}

DWORD WINAPI BoardMonitorThread(void*) {
  for (;;) {
    Sleep(MONITOR_PERIOD_MS);
    BoardMonitorPass();
  }
}

}  // namespace

void (*gBoardMonitorPanelRefresh)();

HANDLE StartBoardMonitor() {
  HANDLE thread = CreateThread(nullptr, MONITOR_STACK_SIZE, BoardMonitorThread, nullptr, 0, nullptr);
  if (!thread) FatalExit("Task creation error: %d", static_cast<int>(GetLastError()));
  return thread;
}

void BoardMonitorPass() {
  if (GetBoardFault()) FatalExit("Bitslice Microcode/SAGE parity error detected");
  bool halted = gRun.halted != 0;
  LONG haltCountdown = gRun.haltCountdown;
  LONG continueCountdown = gRun.continueCountdown;
  if (X86Failed()) {
    char text[256];
    GetX86ErrorText(text);
    FatalExit("X86 Error: %s", text);
  }
  RunDown(&gRun.haltCountdown, haltCountdown, halted, "Unable to halt J11 processor");
  RunDown(&gRun.continueCountdown, continueCountdown, !halted, "Unable to continue J11 processor");
  if (gBoardMonitorPanelRefresh) gBoardMonitorPanelRefresh();
}
