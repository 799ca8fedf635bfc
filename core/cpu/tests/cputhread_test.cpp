// The CPU unit's requests come on its own request thread.
#include <gtest/gtest.h>

#include "core/config/settings.h"
#include "core/cpu/cpudevice.h"
#include "core/cpu/debuggerlink.h"
#include "core/cpu/j11control.h"
#include "core/cpu/tests/cpufixture.h"
#include "core/framework/requests.h"
#include "core/util/memory.h"
#include "sim/board/simboard.h"
#include "testsupport/waits.h"

using Cpu = CpuFixture;

TEST_F(Cpu, RequestsReachTheUnitThroughItsRequestThread) {
  OpenBoard(5);
  Unit* unit = MakeCpuUnit();
  WriteBlock(CpuControlBlock{});
  gCpuType.Start(unit);
  uint16_t thread;
  uint32_t flag;
  ASSERT_TRUE(SimBinding(board(), unit->physicalIndex, &thread, &flag));
  EXPECT_EQ(flag, 1u);
  ASSERT_TRUE(SimWaitForWaiters(board(), 1, HANG_WAIT_MS));
  // The frame's notice is posted before the halted flag turns; the halted
  // event is set after it.
  gDebuggerLink.haltedEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(SimRaiseRequest(board(), UnitRequest{unit->physicalIndex, REQUEST_CPU_RUNSTATE, 1}));
  EXPECT_EQ(WaitForSingleObject(gDebuggerLink.haltedEvent, HANG_WAIT_MS), WAIT_OBJECT_0);
  EXPECT_TRUE(frame_->WaitForMessages(1));
  EXPECT_TRUE(IsJ11Halted());
  CloseHandle(gDebuggerLink.haltedEvent);
  gDebuggerLink.haltedEvent = nullptr;
}

