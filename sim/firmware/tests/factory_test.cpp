// What the driver side gained for the x86 program: boards made on demand
// from a set-up, stuck memory bits and the place in the call log.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/board/boarddevice.h"
#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "sim/board/simtesting.h"
#include "sim/firmware/scenariofile.h"

namespace {

// Drives the simulated board through the driver calls the host uses, then looks at it from the
// simulator's side: its call log, its memory and the board object. The driver functions take no
// handle, so the open board is shared state and a test that opens one closes it at its end.
// SimTestBoard supplies the board in three tests; the factory test installs a process-wide factory
// and removes it and the board by hand. The helper bypasses OpenBoard to get the bare handle for a
// name.
HANDLE OpenDevice(const std::string& name) {
  char* path = MakeDevicePath(name.c_str());
  HANDLE handle = BoardDeviceOpen(path);
  FreeMemory(path);
  return handle;
}

}  // namespace

TEST(BoardFactory, AnUnknownNameIsMadeFromTheSetupWithItsFaults) {
  SimBoardSetup setup = SimDefaultSetup(3);
  setup.board.info.interrupt = 11;
  setup.stuckBits.push_back(SimStuckBit{0x100, 0x01, 0x01});
  std::string name = SimUniqueName("Factory");
  EXPECT_EQ(OpenDevice(name), INVALID_HANDLE_VALUE);  // no factory yet

  // From here on, opening a name no board has makes one from this set-up. The failed open above
  // shows that the factory, not a leftover board, makes the next open succeed.
  SimUseSetupForNewBoards(setup);
  ASSERT_NE(OpenBoard(name.c_str()), INVALID_HANDLE_VALUE);
  SimBoard* board = SimFindBoard(name.c_str());
  ASSERT_NE(board, nullptr);
  BoardInfo info;
  ASSERT_TRUE(GetBoardInfo(&info));
  EXPECT_EQ(info.kind, 3);
  EXPECT_EQ(info.interrupt, 11);
  uint8_t byte = 0;
  ASSERT_TRUE(BoardWriteMemory(0x100, &byte, 1));
  ASSERT_TRUE(BoardReadMemory(0x100, &byte, 1));
  EXPECT_EQ(byte, 1);  // the stuck bit
  CloseBoard();
  // No SimTestBoard owns this board, so it is destroyed here, and the factory goes too, or it
  // would still serve the tests that follow.
  SimSetBoardFactory(nullptr);
  SimDestroyBoard(board);
}

TEST(StuckBits, WritesThroughTheDriverKeepTheBitsButNeighboursChange) {
  SimTestBoard sim(SimDefaultScenario(2));
  SimStickBits(sim.board(), 0x404010, 0x08, 0x00);
  ASSERT_NE(OpenBoard(sim.name().c_str()), INVALID_HANDLE_VALUE);
  uint8_t data[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // The three bytes start one below the stuck address, so only index 1 meets the mask: 0xFF with
  // bit 0x08 held at 0 reads back as 0xF7.
  ASSERT_TRUE(BoardWriteMemory(0x40400F, data, 3));
  uint8_t back[3] = {};
  ASSERT_TRUE(BoardReadMemory(0x40400F, back, 3));
  EXPECT_EQ(back[0], 0xFF);
  EXPECT_EQ(back[1], 0xF7);
  EXPECT_EQ(back[2], 0xFF);
  CloseBoard();
}

TEST(CallLog, TheCountIsThePlaceOfTheNextCall) {
  SimTestBoard sim(SimDefaultScenario(2));
  ASSERT_NE(OpenBoard(sim.name().c_str()), INVALID_HANDLE_VALUE);
  // The count taken before the call is also the zero-based index of that call's entry in the log.
  size_t before = SimCallCount(sim.board());
  SetBusType(1);
  EXPECT_EQ(SimCallCount(sim.board()), before + 1);
  EXPECT_EQ(SimCallLog(sim.board())[before].code, IOCTL_SETBUSTYPE);
  CloseBoard();
}

TEST(SpaceBase, TheBoardsProcessorsSeeTheSameMemoryAsTheDriver) {
  SimTestBoard sim(SimDefaultScenario(5));
  uint8_t* x86 = SimSpaceBase(sim.board(), BOARD_SPACE_X86);
  uint8_t* j11 = SimSpaceBase(sim.board(), BOARD_SPACE_J11);
  ASSERT_NE(x86, nullptr);
  ASSERT_NE(j11, nullptr);
  EXPECT_EQ(SimSpaceBase(sim.board(), BOARD_SPACE_INDIRECT), nullptr);
  x86[0x1234] = 0xA5;
  j11[0x10] = 0x5A;
  uint8_t byte = 0;
  ASSERT_TRUE(SimReadMemory(sim.board(), 0x1234, &byte, 1));
  EXPECT_EQ(byte, 0xA5);
  // The J11 counts from 0 in its own memory, which the driver reaches at J11_MEMORY_BASE, so its
  // byte 0x10 is looked up with the base added.
  ASSERT_TRUE(SimReadMemory(sim.board(), J11_MEMORY_BASE + 0x10, &byte, 1));
  EXPECT_EQ(byte, 0x5A);
}
