// The tape block protocol: data packing, refused requests, unit states and
// the status pair.
#include <gtest/gtest.h>

#include "core/log/syserror.h"
#include "devices/tape/tests/tapeunit.h"
#include "testsupport/testing.h"

namespace {

// Exercises the tape unit from its packing functions up to mounting, with a fake board for memory
// and TAP/TIX files in a temporary directory. The first test works on plain arrays; the next three
// send requests through TestTape and check the result returned, the fields of the medium and the
// bytes in the files. The last calls the mount and query functions directly on a medium it makes
// and frees itself. Requests within a test share one tape and start from the position and state
// the earlier ones left, so reordering them changes the expected answers.
TEST(TapePacking, StoredFormOfEachFlag) {
  struct Case {
    uint16_t flags;
    // board is the data as it lies in board memory, stored what goes to the tape: 0x5A splits into
    // 0x0A, then 0x05, low nibble first.
    std::string board, stored;
  } cases[] = {
      {0, Bytes({1, 2, 3}), Bytes({1, 2, 3})},
      {TAPE_FLAG_SWAP, Bytes({1, 2, 3}), Bytes({2, 1, 0, 3})},  // the odd byte becomes (0, b)
      {TAPE_FLAG_SWAP, Bytes({1, 2, 3, 4}), Bytes({2, 1, 4, 3})},
      {TAPE_FLAG_NIBBLES, Bytes({0x5A, 0xC3}), Bytes({0x0A, 0x05, 0x03, 0x0C})},
      {TAPE_FLAG_NIBBLES | TAPE_FLAG_SWAP, Bytes({0x12, 0x34}), Bytes({0x04, 0x03, 0x02, 0x01})},
  };
  for (const Case& c : cases) {
    uint8_t buffer[16] = {};
    memcpy(buffer, c.board.data(), c.board.size());
    // Packs in place and returns the new length, so the buffer needs room for growth. With both
    // flags the bytes are swapped before they are split: 0x12 0x34 becomes 0x34 0x12, then 04 03
    // 02 01.
    uint32_t n = PackTapeData(buffer, static_cast<uint32_t>(c.board.size()), sizeof buffer, c.flags);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), c.stored) << "flags " << c.flags;
  }
  // Reading: an odd stored byte under nibble packing is a low nibble alone.
  uint8_t odd[4] = {0x1F, 0x02, 0x03};
  EXPECT_EQ(UnpackTapeData(odd, 3, sizeof odd, TAPE_FLAG_NIBBLES), 2u);
  // 0x1F gives its low nibble F and 0x02 the high one, hence 0x2F; the 1 in 0x1F is dropped.
  EXPECT_EQ(odd[0], 0x2F);
  EXPECT_EQ(odd[1], 0x03);
  // A full buffer has no room for the added byte of an odd swap.
  uint8_t full[3] = {1, 2, 3};
  EXPECT_EQ(UnpackTapeData(full, 3, 3, TAPE_FLAG_SWAP), 3u);
}

// What a unit writes with each packing reads back the same through the unit,
// across the 16 KB pieces.
TEST(TapePacking, RoundTripsThroughAContainer) {
  TempDir dir;
  FakeBoard board;
  TestTape tape(dir.File("P"));
  ASSERT_TRUE(tape.opened) << tape.Error();
  struct Case {
    uint16_t flags;
    uint32_t count;  // stored bytes asked for
    // Half of count under nibble packing, where one board byte makes two stored ones: 20000 for
    // 40000.
    uint32_t boardBytes;
    // The length done must report. An odd count grows by one under swap, 40001 to 40002.
    uint32_t stored;
  } cases[] = {
      {0, 40000, 40000, 40000},
      {TAPE_FLAG_SWAP, 3, 3, 4},
      {TAPE_FLAG_SWAP, 40001, 40001, 40002},
      {TAPE_FLAG_NIBBLES, 40000, 20000, 40000},
      {TAPE_FLAG_NIBBLES | TAPE_FLAG_SWAP, 40000, 20000, 40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " count " << c.count);
    const std::string data = Pattern(c.boardBytes, static_cast<uint8_t>(c.flags + 1));
    board.Put(TAPE_BUF, data);
    auto w = tape.Do(board, TAPE_FN_WRITE, c.flags, TAPE_BUF, c.count);
    ASSERT_EQ(w.status, BLOCK_STATUS_OK);
    EXPECT_EQ(w.done, c.stored);
    // The write left the position behind its record; one record back puts the read in front of it.
    ASSERT_EQ(tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_REVERSE, 1, 0).status, BLOCK_STATUS_OK);
    // Clears what the write left, so a read that moves nothing cannot pass. The extra byte is for
    // an odd swap: 1, 2, 3 is stored as 2, 1, 0, 3 and comes back as 1, 2, 3, 0.
    board.Put(TAPE_BUF, std::string(c.boardBytes + 1, 0));
    auto r = tape.Do(board, TAPE_FN_READ, c.flags, TAPE_BUF, c.stored);
    ASSERT_EQ(r.status, BLOCK_STATUS_OK);
    EXPECT_EQ(r.done, c.stored);
    // Comparing inside EXPECT_TRUE keeps a failure from printing tens of thousands of raw bytes.
    EXPECT_TRUE(board.Get(TAPE_BUF, c.boardBytes) == data);
    // The read passed the record, so the compare needs another step back. The compare passes it
    // again, and the next case then appends at the end of the tape.
    ASSERT_EQ(tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_REVERSE, 1, 0).status, BLOCK_STATUS_OK);
    EXPECT_EQ(tape.Do(board, TAPE_FN_COMPARE, c.flags, TAPE_BUF, c.stored).status, BLOCK_STATUS_OK);
  }
  // Padding fills the record with zeros up to the length given in done.
  board.Put(TAPE_BUF, "pad");
  // On a padded write, done carries the wanted record length going in: 3 bytes from the board,
  // 20000 on the tape.
  auto padded = tape.Do(board, TAPE_FN_WRITE, TAPE_FLAG_PAD, TAPE_BUF, 3, 20000);
  EXPECT_EQ(padded.status, BLOCK_STATUS_OK);
  EXPECT_EQ(padded.done, 20000u);
  ASSERT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
  std::string tap = TempDir::Read(dir.File("P.TAP"));
  EXPECT_TRUE(tap.substr(tap.size() - 20000) == "pad" + std::string(19997, 0));
}

// Every field of a tape packet at its extremes: the unit answers with a
// status, and neither the files nor board memory outside the buffer change.
TEST(TapeHostilePackets, RefusedWithAStatusAndNothingMoves) {
  TempDir dir;
  FakeBoard board;
  TestTape tape(dir.File("H"));
  ASSERT_TRUE(tape.opened) << tape.Error();
  // With one record on the tape and the position in front of it, a write wrongly accepted below
  // would replace it and a read would move past it.
  ASSERT_EQ(tape.Write(board, Pattern(64, 1)), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
  const std::string tap = TempDir::Read(dir.File("H.TAP")), tix = TempDir::Read(dir.File("H.TIX"));
  struct Case {
    const char* what;
    uint16_t function, flags;
    // For reads and writes field10 is the board address, field14 the count, and done the pad
    // length if TAPE_FLAG_PAD is set. Address 0xFFFFFFF0 plus 100 wraps to 0x54 in 32 bits, so the
    // end must not be judged by a wrapped sum. 0x7FFFC1 plus 63 ends at 0x800000, and the odd swap
    // needs a 64th byte.
    uint32_t field10, field14, done;
    uint16_t status;
  } cases[] = {
      {"write count 0", TAPE_FN_WRITE, 0, TAPE_BUF, 0, 0, BLOCK_STATUS_BAD_REQUEST},
      {"write count 65536", TAPE_FN_WRITE, 0, TAPE_BUF, 65536, 0, BLOCK_STATUS_BAD_REQUEST},
      {"write count 0xFFFFFFFF", TAPE_FN_WRITE_2, 0, TAPE_BUF, 0xFFFFFFFF, 0, BLOCK_STATUS_BAD_REQUEST},
      {"nibble packing, odd count", TAPE_FN_WRITE, TAPE_FLAG_NIBBLES, TAPE_BUF, 3, 0, BLOCK_STATUS_BAD_REQUEST},
      {"nibbles and swap, odd count", TAPE_FN_WRITE, TAPE_FLAG_NIBBLES | TAPE_FLAG_SWAP, TAPE_BUF, 5, 0,
       BLOCK_STATUS_BAD_REQUEST},
      {"swap of an odd 65535", TAPE_FN_WRITE, TAPE_FLAG_SWAP, TAPE_BUF, 65535, 0, BLOCK_STATUS_BAD_REQUEST},
      {"pad above 65535", TAPE_FN_WRITE, TAPE_FLAG_PAD, TAPE_BUF, 10, 65536, BLOCK_STATUS_BAD_REQUEST},
      {"pad 0xFFFFFFFF", TAPE_FN_WRITE, TAPE_FLAG_PAD, TAPE_BUF, 10, 0xFFFFFFFF, BLOCK_STATUS_BAD_REQUEST},
      {"buffer past J11 memory", TAPE_FN_WRITE, 0, 0x7FFFF0, 100, 0, BLOCK_STATUS_BAD_REQUEST},
      {"buffer past 4 GiB", TAPE_FN_WRITE, 0, 0xFFFFFFF0, 100, 0, BLOCK_STATUS_BAD_REQUEST},
      {"buffer in the invalid space", TAPE_FN_WRITE, 0, 0xC00000, 100, 0, BLOCK_STATUS_ERROR},
      {"read count 0", TAPE_FN_READ, 0, TAPE_BUF, 0, 0, BLOCK_STATUS_BAD_REQUEST},
      {"read count 65536", TAPE_FN_READ, 0, TAPE_BUF, 65536, 0, BLOCK_STATUS_BAD_REQUEST},
      {"read buffer past 4 GiB", TAPE_FN_READ, 0, 0xFFFFFFF0, 100, 0, BLOCK_STATUS_BAD_REQUEST},
      {"read buffer past J11 memory", TAPE_FN_READ, TAPE_FLAG_SWAP, 0x7FFFC1, 63, 0, BLOCK_STATUS_BAD_REQUEST},
      {"function 6", 6, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, BLOCK_STATUS_ERROR},
      {"function 8", 8, 0, 0, 0, 0, BLOCK_STATUS_ERROR},
      {"function 11", 11, 0, 0, 0, 0, BLOCK_STATUS_ERROR},
      {"function 0xFFFF", 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, BLOCK_STATUS_ERROR},
  };
  for (const Case& c : cases) {
    const std::string memory = board.Get(FakeBoard::J11, FakeBoard::J11_SIZE);
    auto r = tape.Do(board, c.function, c.flags, c.field10, c.field14, c.done);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(tape.m->position, 0u) << c.what;
    EXPECT_TRUE(board.Get(FakeBoard::J11, FakeBoard::J11_SIZE) == memory) << c.what;
    EXPECT_EQ(tape.m->state, 1) << c.what;
  }
  // A read whose buffer the board refuses moves the position past the
  // record but answers 7.
  EXPECT_EQ(tape.Do(board, TAPE_FN_READ, 0, 0xC00000, 100).status, BLOCK_STATUS_ERROR);
  ASSERT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
  EXPECT_TRUE(TempDir::Read(dir.File("H.TAP")) == tap);
  EXPECT_EQ(TempDir::Read(dir.File("H.TIX")), tix);
}

// Write protection, host errors, going offline and online, unloading.
TEST(TapeStates, ProtectionErrorsAndUnload) {
  TempDir dir;
  FakeBoard board;
  TestTape tape(dir.File("S"));
  ASSERT_TRUE(tape.opened) << tape.Error();
  ASSERT_EQ(tape.Write(board, Pattern(10, 1)), BLOCK_STATUS_OK);
  {
    FaultyFiles faults;
    faults.writeError = 19;
    // Host error 19 is answered as write protection and also sets the medium's own flag, which the
    // result reports through flagsChanged.
    auto r = tape.Do(board, TAPE_FN_WRITE, 0, TAPE_BUF, 10);
    EXPECT_EQ(r.status, BLOCK_STATUS_WRITE_PROTECTED);
    EXPECT_TRUE(r.flagsChanged);
    EXPECT_EQ(tape.m->writeProtect, 1u);
    EXPECT_EQ(tape.Mark(board), BLOCK_STATUS_WRITE_PROTECTED);
    faults.writeError = 0;
    faults.readError = 21;
    // The refused write and mark left the position at 1, so one record back gives the read below a
    // record to try.
    ASSERT_EQ(tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_REVERSE, 1, 0).status, BLOCK_STATUS_OK);
    auto notReady = tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 100);
    EXPECT_EQ(notReady.status, BLOCK_STATUS_NOT_READY);
    EXPECT_EQ(tape.m->state, 0);
  }
  // The file faults are gone here, yet requests are still refused: state 0 decides, until the unit
  // is told to go online.
  EXPECT_EQ(tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 100).status, BLOCK_STATUS_NOT_READY);
  EXPECT_EQ(tape.Do(board, TAPE_FN_SPACE, 0, 1, 0).status, BLOCK_STATUS_NOT_READY);
  EXPECT_EQ(tape.Do(board, TAPE_FN_WRITE_MARK).status, BLOCK_STATUS_NOT_READY);
  auto online = tape.Do(board, TAPE_FN_ONLINE);
  EXPECT_EQ(online.status, BLOCK_STATUS_OK);
  EXPECT_TRUE(online.flagsChanged);
  EXPECT_EQ(tape.m->state, 1);
  // Going online rewinds as well, so the read below finds the 10-byte record.
  EXPECT_EQ(tape.m->position, 0u);
  EXPECT_EQ(tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 100).status, BLOCK_STATUS_OK);
  // Going online, a rewind that fails (its index page unreadable, the drive
  // not ready) answers 7 as a rewind does, and the drive is online.
  tape.m->writeProtect = 0;  // the host's protection above stays until a write succeeds
  // One record and 64 marks make 65 entries, more than one 64-entry index page, so the rewind
  // below has to read the first page from the file.
  for (int i = 0; i < 64; i++) ASSERT_EQ(tape.Mark(board), BLOCK_STATUS_OK);
  tape.m->state = 0;
  {
    FaultyFiles faults;
    faults.readError = 21;
    // Host error 21 made a read answer not ready and put the unit offline above; here the answer
    // is an error and the state stays 1.
    EXPECT_EQ(tape.Do(board, TAPE_FN_ONLINE).status, BLOCK_STATUS_ERROR);
    EXPECT_EQ(tape.m->state, 1);
  }

  auto unload = tape.Do(board, TAPE_FN_REWIND, TAPE_FLAG_UNLOAD);
  EXPECT_EQ(unload.status, BLOCK_STATUS_OK);
  EXPECT_TRUE(unload.rewound);
  EXPECT_TRUE(unload.flagsChanged);
  // State 1 is online, 0 offline with the files still mounted, and -1 nothing mounted.
  EXPECT_EQ(tape.m->state, -1);
  EXPECT_EQ(tape.m->tapHandle, nullptr);
  for (uint16_t function : {0, 1, 2, 7, 9, 13}) {
    EXPECT_EQ(tape.Do(board, function).status, BLOCK_STATUS_NOT_READY) << "function " << function;
  }
  // The 10-byte record and the 64 marks, stored as length 0; the refused write and mark added no
  // entry.
  std::vector<uint16_t> lengths(65, 0);
  lengths[0] = 10;
  EXPECT_EQ(TempDir::Read(dir.File("S.TIX")), Index(lengths));
}

// One medium goes through a refused mount, a mount, a state request, a dismount and a remount.
// state goes in as the state wanted and comes back as the one reached, so it is set again before
// each call.
TEST(TapeStatusPair, MountReportAndDismount) {
  TempDir dir;
  FakeBoard board;
  FileTapeMedium* m = NewFileTapeMedium();
  m->state = -1;
  int32_t state = 1;
  bool flagsChanged = false;
  // Writing a file inside it makes folder.TAP a directory. The mount of folder.DAT swaps the
  // extension for .TAP and runs into it.
  dir.Write("folder.TAP/x", "");
  char* error = FileTapeChangeMedium(m, &state, dir.File("folder.DAT").c_str(), 0, 0, 1, &flagsChanged);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error), "Access denied: path specifies a directory, not a file");
  // The caller owns the error text and frees it, after its last use.
  FreeSystemErrorText(error);
  EXPECT_EQ(state, -1);

  state = 1;
  EXPECT_EQ(FileTapeChangeMedium(m, &state, dir.File("new.DAT").c_str(), 0, 2048, 1, &flagsChanged), nullptr);
  EXPECT_EQ(state, 1);
  EXPECT_TRUE(flagsChanged);
  EXPECT_EQ(m->capacityUnits, 2048u);
  int32_t s = 0;
  const char* name = nullptr;
  // The starting values differ from the expected ones, so an output the query leaves unwritten
  // shows up: 9 where 0 is due, 0 where 2048 or 1 is.
  uint32_t wp = 9, size = 0, wb = 9, rx50 = 9, notify = 0;
  EXPECT_EQ(FileTapeQueryMedium(m, &s, &name, &wp, &size, &wb, &rx50, &notify), 0x14u);
  EXPECT_EQ(s, 1);
  EXPECT_STREQ(name, dir.File("new.TAP").c_str());
  EXPECT_EQ(size, 2048u);
  EXPECT_EQ(wp + wb + rx50, 0u);
  EXPECT_EQ(notify, 1u);

  // Mounted and asked for its own state: only notify is taken.
  state = 1;
  // The name, the write protection 1 and the size 5 are ignored, while notify drops from 1 to 0.
  EXPECT_EQ(FileTapeChangeMedium(m, &state, "other", 1, 5, 0, &flagsChanged), nullptr);
  EXPECT_FALSE(flagsChanged);
  EXPECT_EQ(m->notify, 0u);
  EXPECT_EQ(m->writeProtect, 0u);

  state = -1;
  // A dismount still takes the new name and write protection, though nothing is mounted
  // afterwards.
  EXPECT_EQ(FileTapeChangeMedium(m, &state, dir.File("next.DAT").c_str(), 1, 0, 1, &flagsChanged), nullptr);
  EXPECT_EQ(state, -1);
  EXPECT_TRUE(flagsChanged);
  EXPECT_STREQ(m->tixName, dir.File("next.TIX").c_str());
  EXPECT_EQ(m->writeProtect, 1u);
  // Without MAXSIZE the capacity comes from the volume's free space.
  state = 1;
  EXPECT_EQ(FileTapeChangeMedium(m, &state, dir.File("next.DAT").c_str(), 0, 0, 1, &flagsChanged), nullptr);
  EXPECT_GT(m->capacityUnits, 0u);
  EXPECT_GT(m->allocationUnit, 0u);
  FreeFileTapeMedium(m);
}

}  // namespace
