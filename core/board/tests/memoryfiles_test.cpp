// Files into and out of board memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/board/memoryfiles.h"
#include "core/board/tests/openedboard.h"
#include "core/util/memory.h"
#include "testsupport/testing.h"

namespace {

// The board opens when the fixture is constructed, so each test gets its own board and folder. The
// 0xAA fill makes bytes that a load left alone recognizable.
class MemoryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(opened_.ok());
    std::vector<uint8_t> fill(16384, 0xAA);
    SimWriteMemory(board(), 0x400000, fill.data(), 16384);
  }
  SimBoard* board() { return opened_.board(); }
  std::string Board(BoardAddress address, uint32_t n) {
    std::string bytes(n, 0);
    SimReadMemory(board(), address, bytes.data(), n);
    return bytes;
  }
  // The text repeats every 61 bytes. A piece of 340 bytes is no multiple of that (340 % 61 = 35),
  // so pieces swapped or written twice don't match.
  static std::string Text(size_t n, char seed) {
    std::string text(n, 0);
    for (size_t i = 0; i < n; i++) text[i] = static_cast<char>(seed + i % 61);
    return text;
  }
  // The returned message, freed.
  static std::string Message(char* text) {
    // The caller owns the returned message. Null means success and becomes "(none)", so an
    // unexpected success fails the comparison with readable text.
    std::string message = text ? text : "(none)";
    FreeMemory(text);
    return message;
  }

  OpenedBoard opened_{SimDefaultScenario(2)};
  TempDir dir_;
};

}  // namespace

TEST_F(MemoryFiles, LoadWritesOnlyTheFilesBytesUpToTheLimit) {
  std::string file = dir_.Write("image.bin", Text(100, 'a'));
  struct Case {
    uint32_t limit;
    // Limit 0 means no limit, 8192 is more than the file has, and 70 cuts the 100 bytes without an
    // error because the refusal flag is off.
    uint32_t written;
  } cases[] = {{0, 100}, {8192, 100}, {70, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Fills the memory with 0xAA again; otherwise bytes of the previous case would remain past the
    // limit.
    SetUp();
    EXPECT_EQ(LoadBoardMemory(file.c_str(), 0x400000, c.limit, false, false, false), nullptr);
    EXPECT_EQ(Board(0x400000, c.written), Text(100, 'a').substr(0, c.written));
    EXPECT_EQ(Board(0x400000 + c.written, 8192 - c.written), std::string(8192 - c.written, '\xAA'));
  }
  // Pieces of 340 bytes, the last one shorter.
  std::string big = dir_.Write("big.bin", Text(1000, '0'));
  EXPECT_EQ(LoadBoardMemory(big.c_str(), 0x401000, 0, false, false, true), nullptr);
  EXPECT_EQ(Board(0x401000, 1000), Text(1000, '0'));
  // The last write carries what two full pieces leave: 1000 - 680 = 320 bytes.
  EXPECT_EQ(CallsOf(board(), IOCTL_WRITEMEMORY).back().args[1], 1000u - 2 * 340);
}

TEST_F(MemoryFiles, LoadRefusesAFileOverTheLimitWhenAskedAndWritesNothing) {
  std::string file = dir_.Write("big.bin", Text(300, 'x'));
  std::string message = Message(LoadBoardMemory(file.c_str(), 0x400000, 256, true, false, false));
  EXPECT_EQ(message, "Size of " + file + " (300) exceeds limit of 256");
  EXPECT_EQ(Board(0x400000, 300), std::string(300, '\xAA'));
  // With the fifth argument true, the same message goes to the fatal hook instead of back to the
  // caller.
  HookCall call = ExpectHook([&] { LoadBoardMemory(file.c_str(), 0x400000, 256, true, true, false); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, message);
}

TEST_F(MemoryFiles, LoadReportsAFileThatDoesNotOpen) {
  std::string file = dir_.File("missing.bin");
  // The last argument makes the load open the file for writing too, which shows in the message. A
  // missing file is not created in either mode, so each call here fails.
  EXPECT_EQ(Message(LoadBoardMemory(file.c_str(), 0x400000, 0, false, false, false)), "Unable to open " + file);
  EXPECT_EQ(Message(LoadBoardMemory(file.c_str(), 0x400000, 0, false, false, true)),
            "Unable to open " + file + " for reading and writing");
  HookCall call = ExpectHook([&] { LoadBoardMemory(file.c_str(), 0x400000, 0, false, true, false); });
  EXPECT_EQ(call.message, "Unable to open " + file);
}

TEST_F(MemoryFiles, LoadReportsBoardMemoryThatTakesNoWrite) {
  std::string file = dir_.Write("image.bin", Text(700, 'k'));
  // Fails the second piece. 340 is 0x154, so the message names 400154, the address where that
  // piece starts, in hexadecimal.
  SimInject(board(), SimInjection{IOCTL_WRITEMEMORY, 0x400000 + 340, ERROR_IO_DEVICE});
  EXPECT_EQ(Message(LoadBoardMemory(file.c_str(), 0x400000, 0, false, false, false)),
            "Unable to load " + file + " at 400154");
}

TEST_F(MemoryFiles, SaveWritesTheMemoryOrJustCreatesTheFileForCountZero) {
  std::string data = Text(1500, 'Q');
  SimWriteMemory(board(), 0x10000, data.data(), 1500);
  // An existing file is replaced, not appended to; the later save of 0 bytes empties it again.
  std::string file = dir_.Write("dump.bin", "old contents");
  EXPECT_EQ(SaveBoardMemory(file.c_str(), 0x10000, 1500, false), nullptr);
  EXPECT_EQ(TempDir::Read(file), data);
  EXPECT_EQ(SaveBoardMemory(file.c_str(), 0x10000, 0, false), nullptr);
  EXPECT_EQ(TempDir::Read(file), "");
  std::string fresh = dir_.File("fresh.bin");
  EXPECT_EQ(SaveBoardMemory(fresh.c_str(), 0x10000, 0, false), nullptr);
  EXPECT_EQ(GetFileAttributesA(fresh.c_str()) != INVALID_FILE_ATTRIBUTES, true);
}

TEST_F(MemoryFiles, SaveReportsAFileThatDoesNotOpenOrMemoryThatDoesNotRead) {
  // The folder doesn't exist, so the file can't be created. Messages of a save end in a newline,
  // those of a load don't.
  std::string bad = dir_.File("no-such-folder\\dump.bin");
  EXPECT_EQ(Message(SaveBoardMemory(bad.c_str(), 0, 10, false)), "Can't open " + bad + "\n");
  HookCall call = ExpectHook([&] { SaveBoardMemory(bad.c_str(), 0, 10, true); });
  EXPECT_EQ(call.message, "Can't open " + bad + "\n");

  std::string file = dir_.File("dump.bin");
  // 0x10200 is 512 bytes into the range, so an earlier part has already been read. The message
  // gives the failing address padded to six digits.
  SimInject(board(), SimInjection{IOCTL_READMEMORY, 0x10200, ERROR_IO_DEVICE});
  EXPECT_EQ(Message(SaveBoardMemory(file.c_str(), 0x10000, 1500, false)),
            "Can't read board memory at 010200 for " + file + "\n");
}
