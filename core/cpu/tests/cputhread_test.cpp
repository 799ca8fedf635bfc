// The CPU unit's requests come on its own request thread. (One test in
// its program: the CPU type's thread record starts a thread only once.)
#include <gtest/gtest.h>

#include "core/config/settings.h"
#include "core/cpu/cpudevice.h"
#include "core/cpu/j11control.h"
#include "core/cpu/tests/cpufixture.h"
#include "core/framework/requests.h"
#include "core/util/memory.h"
#include "sim/board/simboard.h"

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
  ASSERT_TRUE(SimWaitForWaiters(board(), 1, 10000));
  ASSERT_TRUE(SimRaiseRequest(board(), UnitRequest{unit->physicalIndex, REQUEST_CPU_RUNSTATE, 1}));
  ASSERT_TRUE(frame_->WaitForMessages(1));
  EXPECT_TRUE(IsJ11Halted());
}

