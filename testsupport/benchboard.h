// The end of a benchmark's request road on the simulated board.
#pragma once
#include <windows.h>

#include <cstdint>

#include "core/board/boarddriver.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"

// Closes the board and waits until the request threads have ended (their
// waits fail): one still on its way out when the program ends would meet
// the simulated board's tables as the process destroys them.
inline void BenchCloseBoardAndEndThreads() {
  CloseBoard();
  for (uint16_t i = 0; gRequestThreadTable && i < REQUEST_THREAD_COUNT; i++) {
    RequestThread* record = gRequestThreadTable[i];
    if (record && record->thread && WaitForSingleObject(record->thread, 60000) != WAIT_OBJECT_0)
      FatalExit("a request thread did not end");
  }
}
