// What the fixtures of request roads on the simulated board share: request
// threads whose fatal calls end the thread rather than the test program,
// their end with the board, the board's name in the settings, a poll for a
// condition, and the wait until every request was served.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>

#include "core/board/boarddriver.h"
#include "core/config/settings.h"
#include "core/framework/requestthread.h"
#include "core/util/memory.h"
#include "sim/board/simstate.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"

// For gRequestThreadBody: a fatal call on a request thread (the recording
// hook throws) ends that thread with a test failure.
inline void GuardedRequestThreadBody(RequestThread* thread) {
  try {
    RequestThreadMain(thread);
  } catch (const HookCall& call) {
    ADD_FAILURE() << "request thread ended: " << call.message;
  }
}

// Closes the board and waits until every request thread started so far has
// ended: one that took a request just before may still be on its way to the
// unit, and must not find it deleted (or a later test's unit in its place).
// Every record leaves the thread table and may be started again, a record
// that never started too: a bind refused after the record took its entry
// leaves it there, and the test frees the record.
inline void CloseBoardAndEndRequestThreads() {
  CloseBoard();
  if (!gRequestThreadTable) return;
  for (uint16_t i = 0; i < REQUEST_THREAD_COUNT; i++) {
    RequestThread* record = gRequestThreadTable[i];
    if (!record) continue;
    if (record->thread) {
      EXPECT_EQ(WaitForSingleObject(record->thread, HANG_WAIT_MS), WAIT_OBJECT_0) << "request thread " << i;
      CloseHandle(record->thread);
      record->thread = nullptr;
    }
    gRequestThreadTable[i] = nullptr;
  }
}

// The board name request threads open the board under (null: none).
inline void SetTestBoardName(const char* name) {
  FreeMemory(gSettings.boardName);
  gSettings.boardName = DuplicateString(name);
}

// True once no request waits in a queue of the board and at least
// requestThreads threads are back in their wait (within the hang limit).
inline bool WaitForBoardDrained(SimBoard* board, uint32_t requestThreads) {
  return WaitForCondition(
      [&] {
        std::lock_guard<SimLock> hold(board->lock);
        for (const auto& queue : board->queues) {
          if (!queue.second.empty()) return false;
        }
        return board->waiters >= requestThreads;
      });
}
