// Board memory: each space by each path, the indirect space through the
// x86's block, failures, the far-pointer accessors, packets and events.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/board/boardmemory.h"
#include "core/board/buslogmemory.h"
#include "core/board/packets.h"
#include "core/board/tests/openedboard.h"
#include "core/framework/device.h"
#include "core/log/buslog.h"
#include "testsupport/testing.h"

namespace {

// Steps by 7, which is odd, so the bytes repeat only after 256. Two patterns with different seeds
// differ at each index, and a stale or shifted byte shows up in a comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Reads through the simulator and not through BoardReadMemory, so the result is independent of the
// path under test. A failed read records a test failure but still returns n bytes.
std::vector<uint8_t> SimBytes(SimBoard* board, BoardAddress address, size_t n) {
  std::vector<uint8_t> bytes(n);
  EXPECT_TRUE(SimReadMemory(board, address, bytes.data(), static_cast<uint32_t>(n)));
  return bytes;
}

size_t MemoryCalls(SimBoard* board) {
  return CallsOf(board, IOCTL_READMEMORY).size() + CallsOf(board, IOCTL_WRITEMEMORY).size();
}

// The x86 serving the indirect access block until stopped.
class IndirectServer {
 public:
  // The lambda reads stop_ from the new thread at once, so stop_ has to stay declared before
  // thread_: members are initialized in declaration order. The board must outlive this object.
  IndirectServer(SimBoard* board, FarPointer block) : thread_([this, board, block] {
      while (!stop_) {
        if (!SimServeIndirect(board, block)) std::this_thread::yield();
      }
    }) {}
  // The flag ends the loop and the join waits for it. Destroying a thread that is still joinable
  // would terminate the process.
  ~IndirectServer() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The block is the process's; forget it however the test ends.
struct IndirectBlock {
  IndirectBlock(FarPointer block, uint32_t timeoutMs) { SetIndirectAccessBlock(block, timeoutMs); }
  ~IndirectBlock() { SetIndirectAccessBlock(0, 100); }
};

}  // namespace

// Odd addresses and the odd length 1001 cover unaligned ends on the x86 and J11 paths. The
// indirect cases start at an even address and set no access block, so they go through the driver.
TEST(BoardMemory, EverySpaceByEveryPathMovesTheBytes) {
  struct Case {
    const char* path;
    uint16_t kind;
    BoardAddress address;
    bool driverCalls;
  } cases[] = {
      {"x86 memory, window B", 5, 0x010001, false},
      {"J11 memory, window A", 6, 0x410003, false},
      {"x86 memory, driver", 2, 0x010001, true},
      {"J11 memory, driver", 3, 0x410003, true},
      {"indirect, driver (ISA)", 4, 0x810002, true},
      {"indirect, driver (PCI before bring-up found the block)", 7, 0x810002, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    OpenedBoard opened(SimDefaultScenario(c.kind));
    ASSERT_TRUE(opened.ok());
    // Opening the board may log calls of its own; only those of the transfers below should count.
    SimClearCallLog(opened.board());
    std::vector<uint8_t> out = Pattern(1001, 1), in(1001);
    ASSERT_TRUE(BoardWriteMemory(c.address, out.data(), 1001));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(SimBytes(opened.board(), c.address, 1001), out);
    std::vector<uint8_t> other = Pattern(1001, 99);
    // Puts different bytes in behind the library's back, so the read below can't pass on what the
    // write left.
    SimWriteMemory(opened.board(), c.address, other.data(), 1001);
    ASSERT_TRUE(BoardReadMemory(c.address, in.data(), 1001));
    EXPECT_EQ(in, other);
    EXPECT_EQ(MemoryCalls(opened.board()) > 0, c.driverCalls);
  }
}

// Both addresses have bits 22 and 23 set, which is none of the three spaces starting at 0,
// 0x400000 and 0x800000. The preset 777 shows that this refusal leaves the last error alone,
// unlike a transfer past the end of a valid space.
TEST(BoardMemory, InvalidSpaceFailsAtOnceAndMovesNothing) {
  for (uint16_t kind : {2, 5}) {
    SCOPED_TRACE(kind);
    OpenedBoard opened(SimDefaultScenario(kind));
    ASSERT_TRUE(opened.ok());
    SimClearCallLog(opened.board());
    uint8_t buffer[4] = {1, 2, 3, 4};
    SetLastError(777);
    EXPECT_FALSE(BoardReadMemory(0xC00010, buffer, 4));
    EXPECT_FALSE(BoardWriteMemory(0xFFFFF0, buffer, 4));
    EXPECT_EQ(GetLastError(), 777u);
    EXPECT_EQ(MemoryCalls(opened.board()), 0u);
  }
}

TEST(BoardMemory, ATransferPastTheEndOfItsSpaceFailsAndMovesNothing) {
  for (uint16_t kind : {2, 5}) {
    SCOPED_TRACE(kind);
    OpenedBoard opened(SimDefaultScenario(kind));
    ASSERT_TRUE(opened.ok());
    // 0x3FFFF0 + 32 is 0x400010, 16 bytes into the J11 space. The 16 bytes that would still fit
    // are compared too, so a partial write is caught.
    std::vector<uint8_t> data(32, 0xEE), before = SimBytes(opened.board(), 0x3FFFF0, 16);
    EXPECT_FALSE(BoardWriteMemory(0x3FFFF0, data.data(), 32));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SimBytes(opened.board(), 0x3FFFF0, 16), before);
    // 0x7FFFFC + 8 is 0x800004, four bytes too far; 0x7FFFF8 + 8 ends exactly at 0x800000.
    EXPECT_FALSE(BoardReadMemory(0x7FFFFC, data.data(), 8));
    // Up to the last byte is fine.
    EXPECT_TRUE(BoardReadMemory(0x7FFFF8, data.data(), 8));
  }
}

TEST(BoardMemory, DriverFailuresReachTheLastError) {
  OpenedBoard opened(SimDefaultScenario(2));
  ASSERT_TRUE(opened.ok());
  uint8_t buffer[8];
  // With a Win32 error of 0 and a status of 5, the last error becomes 0xC0000005: the status with
  // 0xC0000000 added. The second injection carries a Win32 error, which comes through unchanged.
  SimInject(opened.board(), SimInjection{IOCTL_READMEMORY, SIM_ANY, 0, 5, SIM_ANY, 0, 1});
  EXPECT_FALSE(BoardReadMemory(0x100, buffer, 8));
  EXPECT_EQ(GetLastError(), 0xC0000005u);
  SimInject(opened.board(), SimInjection{IOCTL_WRITEMEMORY, SIM_ANY, ERROR_CRC, 0, SIM_ANY, 0, 1});
  EXPECT_FALSE(BoardWriteMemory(0x100, buffer, 8));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CRC));
  // The destructor of opened calls CloseBoard again, so closing twice has to work.
  CloseBoard();
  EXPECT_FALSE(BoardReadMemory(0x100, buffer, 8));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(IndirectSpace, GoesThroughTheX86sBlockOneWholeWordAtATime) {
  OpenedBoard opened(SimDefaultScenario(8));
  ASSERT_TRUE(opened.ok());
  // Segment 0x0100, offset 8: linear address 0x1008 in x86 memory.
  const FarPointer block = MakeFarPointer(0x0100, 0x0008);
  // Declared after the board and before the server, so the server thread stops first, then the
  // block is forgotten, then the board closes.
  IndirectBlock known(block, 1000);
  {
    IndirectServer x86(opened.board(), block);
    SimClearCallLog(opened.board());
    uint8_t data[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_TRUE(BoardWriteMemory(0x800021, data, 5));  // from the word at 0x20; the fifth byte stays
    EXPECT_EQ(SimBytes(opened.board(), 0x800020, 6), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0, 0}));
    ASSERT_TRUE(BoardWriteMemory(0x800030, data, 1));  // no whole word: nothing moves
    EXPECT_EQ(SimBytes(opened.board(), 0x800030, 2), (std::vector<uint8_t>{0, 0}));
    uint8_t in[6] = {};
    ASSERT_TRUE(BoardReadMemory(0x800020, in, 6));
    EXPECT_EQ(std::vector<uint8_t>(in, in + 6), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0, 0}));
    EXPECT_EQ(MemoryCalls(opened.board()), 0u) << "the block lies in window B";
  }
  // An x86 that does not answer: the transfer fails, the last error stays.
  SetIndirectAccessBlock(block, 20);
  uint8_t in[2];
  SetLastError(555);
  EXPECT_FALSE(BoardReadMemory(0x800020, in, 2));
  EXPECT_EQ(GetLastError(), 555u);
}

// Each thread has its own 64 bytes, 0x100 apart, so the single access block is all they compete
// for. A round is 32 words written and 32 read, each a command of its own; if two transfers mixed
// their commands, a thread would read back bytes that differ from its pattern.
TEST(IndirectSpace, TransfersFromSeveralThreadsDoNotInterleave) {
  OpenedBoard opened(SimDefaultScenario(5));
  ASSERT_TRUE(opened.ok());
  const FarPointer block = MakeFarPointer(0x0100, 0x0000);
  IndirectBlock known(block, 1000);
  IndirectServer x86(opened.board(), block);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([t, &wrong] {
      std::vector<uint8_t> out = Pattern(64, static_cast<uint8_t>(t * 50)), in(64);
      BoardAddress at = 0x800000 + 0x100 * t;
      for (int round = 0; round < 20; round++) {
        if (!BoardWriteMemory(at, out.data(), 64) || !BoardReadMemory(at, in.data(), 64) || in != out) wrong++;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

// The result is 0 for equal memory, 0x10000 plus the offset for a difference and -1 for a failed
// read. The added 0x10000 keeps a difference at offset 0 apart from equality.
TEST(BoardMemory, CompareGivesTheFirstDifferenceOrAFailedRead) {
  OpenedBoard opened(SimDefaultScenario(2));
  ASSERT_TRUE(opened.ok());
  std::vector<uint8_t> data = Pattern(1000, 3);
  SimWriteMemory(opened.board(), 0x2000, data.data(), 1000);
  EXPECT_EQ(BoardCompareMemory(0x2000, data.data(), 1000), 0);
  EXPECT_EQ(BoardCompareMemory(0x2000, data.data(), 0), 0);
  data[700] ^= 1;
  EXPECT_EQ(BoardCompareMemory(0x2000, data.data(), 1000), 0x10000 + 700);
  // The failure at offset 512 comes before the difference at 700, so the comparison must give -1
  // and not 0x10000 + 700.
  SimInject(opened.board(), SimInjection{IOCTL_READMEMORY, 0x2000 + 512, ERROR_IO_DEVICE, 0, SIM_ANY, 0, 1});
  EXPECT_EQ(BoardCompareMemory(0x2000, data.data(), 1000), -1);
}

// The pointer is the window's base plus the offset in the J11 space: 0x400010 gives base + 0x10. A
// store through it reaches board memory without a library call. The first board closes with its
// scope before the second one opens.
TEST(BoardMemory, MemoryPointerOnlyIntoWindowA) {
  {
    OpenedBoard opened(SimDefaultScenario(5));
    ASSERT_TRUE(opened.ok());
    void* pointer = nullptr;
    ASSERT_TRUE(BoardMemoryPointer(0x400010, &pointer));
    EXPECT_EQ(pointer, BoardWindowA() + 0x10);
    static_cast<uint8_t*>(pointer)[0] = 0x42;
    EXPECT_EQ(SimBytes(opened.board(), 0x400010, 1)[0], 0x42);
    EXPECT_FALSE(BoardMemoryPointer(0x000010, &pointer));
    EXPECT_FALSE(BoardMemoryPointer(0x800010, &pointer));
  }
  OpenedBoard isa(SimDefaultScenario(2));
  void* pointer = nullptr;
  EXPECT_FALSE(BoardMemoryPointer(0x400010, &pointer));
}

TEST(FarPointers, AccessorsReachX86MemoryByEitherPath) {
  for (uint16_t kind : {2, 6}) {
    SCOPED_TRACE(kind);
    OpenedBoard opened(SimDefaultScenario(kind));
    ASSERT_TRUE(opened.ok());
    const FarPointer at = MakeFarPointer(0x1234, 0x0011);  // linear 0x12351
    // The value doubles as a far pointer: segment 0x5678, offset 0x0010, which BoardReadFarPointer
    // turns into linear 0x56780 + 0x10 = 0x56790.
    BoardWriteLong(at, 0x56780010);
    BoardWriteWord(FarAdd(at, 4), 0xBEEF);
    BoardWriteByte(FarAdd(at, 6), 0x7A);
    EXPECT_EQ(SimBytes(opened.board(), 0x12351, 7),
              (std::vector<uint8_t>{0x10, 0x00, 0x78, 0x56, 0xEF, 0xBE, 0x7A}));
    EXPECT_EQ(BoardReadLong(at), 0x56780010u);
    EXPECT_EQ(BoardReadWord(FarAdd(at, 4)), 0xBEEF);
    EXPECT_EQ(BoardReadByte(FarAdd(at, 6)), 0x7A);
    EXPECT_EQ(BoardReadFarPointer(at), 0x56790u);
  }
  // A failed read yields 0.
  OpenedBoard opened(SimDefaultScenario(2));
  // Nonzero memory, so that a 0 below can come only from the failure. The injection has to hit
  // both reads, so it lacks the final 1 that others carry.
  SimWriteMemory(opened.board(), 0x100, "\xFF\xFF\xFF\xFF", 4);
  SimInject(opened.board(), SimInjection{IOCTL_READMEMORY, SIM_ANY, ERROR_IO_DEVICE});
  EXPECT_EQ(BoardReadWord(MakeFarPointer(0, 0x100)), 0);
  EXPECT_EQ(BoardReadLong(MakeFarPointer(0, 0x100)), 0u);
}

TEST(Packets, BlockPacketsCopyAndEventsCarryTheUnitsDeviceId) {
  OpenedBoard opened(SimDefaultScenario(2));
  ASSERT_TRUE(opened.ok());
  const FarPointer at = MakeFarPointer(0x2000, 0x0010);
  BlockPacket packet{2, 0x123456789Aull, 0x401000, 512, 0, 0x10, 0x8001};
  ASSERT_TRUE(WriteBlockPacket(at, &packet));
  // The far pointer 0x2000:0x0010 is linear 0x20010. The 64-bit offset starts unaligned at byte 2,
  // low byte first, so 0x123456789A puts 0x9A in byte 2 and 0x12 in byte 6; status 0x8001 fills
  // bytes 24 and 25.
  std::vector<uint8_t> bytes = SimBytes(opened.board(), 0x20010, 26);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[2], 0x9A);
  EXPECT_EQ(bytes[6], 0x12);
  EXPECT_EQ(bytes[24], 0x01);
  EXPECT_EQ(bytes[25], 0x80);
  bytes[18] = 0x44;  // the board's bytes done
  SimWriteMemory(opened.board(), 0x20010, bytes.data(), 26);
  BlockPacket back{};
  ASSERT_TRUE(ReadBlockPacket(at, &back));
  EXPECT_EQ(back.offset, 0x123456789Aull);
  EXPECT_EQ(back.done, 0x44u);
  EXPECT_EQ(back.status, 0x8001);

  Unit unit{};
  unit.x86DeviceId = 0x31;
  ASSERT_TRUE(PostEvent(&unit, EVENT_BLOCK_DONE, at));
  std::vector<BoardEvent> events = SimTakeEvents(opened.board());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].deviceId, 0x31);
  EXPECT_EQ(events[0].code, EVENT_BLOCK_DONE);
  // The event carries the far pointer itself, segment in the high word, and not the linear
  // address.
  EXPECT_EQ(events[0].value, at);
}

TEST(BusLog, BoardMemoryGoesIntoTheLogInWholePiecesUntilOneFails) {
  OpenedBoard opened(SimDefaultScenario(2));
  ASSERT_TRUE(opened.ok());
  TempDir dir;
  std::vector<uint8_t> data = Pattern(5000, 9);
  SimWriteMemory(opened.board(), 0x410000, data.data(), 5000);

  std::string log = dir.File("bus.log");
  ASSERT_TRUE(BusLogOpen(log.c_str()));
  BusLogBoardMemory(0x410000, 5000);
  BusLogClose();
  EXPECT_EQ(TempDir::Read(log), std::string(data.begin(), data.end()));

  // Opening the same path again must drop the first log, or the comparison below would find its
  // 5000 bytes too.
  ASSERT_TRUE(BusLogOpen(log.c_str()));
  // The read at offset 2048 fails, so the log keeps the pieces before it and nothing of that piece
  // or later ones.
  SimInject(opened.board(), SimInjection{IOCTL_READMEMORY, 0x410000 + 2048, ERROR_IO_DEVICE});
  BusLogBoardMemory(0x410000, 5000);
  BusLogClose();
  EXPECT_EQ(TempDir::Read(log), std::string(data.begin(), data.begin() + 2048));
}
