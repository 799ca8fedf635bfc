// Scripted tape sessions on real TAP/TIX pairs: each step's status and the
// bytes both files hold afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/tape/tests/tapeunit.h"

namespace {

struct Session : ::testing::Test {
  TempDir dir;
  FakeBoard board;
  std::string tap = dir.File("T.TAP"), tix = dir.File("T.TIX");
  std::string Tap() { return TempDir::Read(tap); }
  std::string Tix() { return TempDir::Read(tix); }
};

TEST_F(Session, WritesRewindsAndOverwritesBothFiles) {
  TestTape tape(dir.File("T.DAT"));
  ASSERT_TRUE(tape.opened) << tape.Error();
  EXPECT_STREQ(tape.m->tapName, tap.c_str());
  const std::string a = Pattern(100, 1), b = Pattern(200, 2), c = Pattern(300, 3);
  EXPECT_EQ(tape.Write(board, a), BLOCK_STATUS_OK);
  EXPECT_EQ(tape.Write(board, b), BLOCK_STATUS_OK);
  EXPECT_EQ(tape.Write(board, c), BLOCK_STATUS_OK);
  EXPECT_EQ(tape.Mark(board), BLOCK_STATUS_OK);
  EXPECT_EQ(tape.m->position, 4u);
  auto rewind = tape.Do(board, TAPE_FN_REWIND);
  EXPECT_EQ(rewind.status, BLOCK_STATUS_OK);
  EXPECT_TRUE(rewind.rewound);
  EXPECT_FALSE(rewind.flagsChanged);  // a rewind keeps the drive online
  EXPECT_EQ(tape.m->state, 1);
  EXPECT_TRUE(Tap() == a + b + c);
  EXPECT_EQ(Tix(), Index({100, 200, 300, 0}));

  // Reading: whole records, a tape mark, then the end of the recorded data.
  for (const std::string* record : {&a, &b, &c}) {
    auto r = tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF + 0x1000, 1000);
    EXPECT_EQ(r.status, BLOCK_STATUS_OK);
    EXPECT_EQ(r.done, record->size());
    EXPECT_TRUE(board.Get(TAPE_BUF + 0x1000, static_cast<uint32_t>(record->size())) == *record);
  }
  EXPECT_EQ(tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 1000).status, BLOCK_STATUS_TAPEMARK);
  EXPECT_EQ(tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 1000).status, BLOCK_STATUS_ERROR);
  EXPECT_EQ(tape.m->position, 4u);

  // Writing after a rewind cuts off everything after the record written.
  EXPECT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
  EXPECT_EQ(tape.Write(board, Pattern(50, 9)), BLOCK_STATUS_OK);
  EXPECT_TRUE(Tap() == Pattern(50, 9));
  EXPECT_EQ(Tix(), Index({50}));  // cut, and the entry written with its record
  EXPECT_EQ(tape.m->recordCount, 1u);
  EXPECT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
  EXPECT_EQ(Tix(), Index({50}));
  EXPECT_EQ(tape.Do(board, TAPE_FN_SPACE, 0, 1, 0).status, BLOCK_STATUS_OK);
  // Overwriting in the middle truncates at the record written.
  EXPECT_EQ(tape.Write(board, a), BLOCK_STATUS_OK);
  EXPECT_EQ(tape.Write(board, b), BLOCK_STATUS_OK);
  EXPECT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
  EXPECT_EQ(tape.Do(board, TAPE_FN_SPACE, 0, 1, 0).status, BLOCK_STATUS_OK);
  EXPECT_EQ(tape.Mark(board), BLOCK_STATUS_OK);
  EXPECT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
  EXPECT_TRUE(Tap() == Pattern(50, 9));
  EXPECT_EQ(Tix(), Index({50, 0}));
}

TEST_F(Session, ShortReadsLongRecordsAndCompare) {
  TestTape tape(dir.File("T"));
  ASSERT_TRUE(tape.opened) << tape.Error();
  const std::string a = Pattern(100, 4), b = Pattern(40000, 5);
  ASSERT_EQ(tape.Write(board, a), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Write(board, b), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Write(board, a), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
  // Count 80 of a 100-byte record: 80 bytes moved, done 100, status 9, and
  // the next read starts at the following record.
  const std::string before = board.Get(TAPE_BUF + 80, 100);
  auto longRead = tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 80);
  EXPECT_EQ(longRead.status, BLOCK_STATUS_LONG_RECORD);
  EXPECT_EQ(longRead.done, 100u);
  EXPECT_TRUE(board.Get(TAPE_BUF, 80) == a.substr(0, 80));
  EXPECT_TRUE(board.Get(TAPE_BUF + 80, 100) == before);
  // Compare across the 16 KB pieces: the first difference from the start.
  board.Put(TAPE_BUF, b);
  board.At(TAPE_BUF + 20000, 1)[0] ^= 1;
  auto differ = tape.Do(board, TAPE_FN_COMPARE, 0, TAPE_BUF, 65535);
  EXPECT_EQ(differ.status, BLOCK_STATUS_COMPARE);
  EXPECT_EQ(differ.done, 20000u);
  EXPECT_EQ(tape.m->position, 2u);
  auto check = tape.Do(board, TAPE_FN_CHECK, 0, TAPE_BUF, 65535);
  EXPECT_EQ(check.status, BLOCK_STATUS_OK);
  EXPECT_EQ(check.done, 100u);
  // A compare of a record longer than the count answers 2 with its length.
  ASSERT_EQ(tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_REVERSE, 2, 0).status, BLOCK_STATUS_OK);
  board.Put(TAPE_BUF, b);
  auto shortCompare = tape.Do(board, TAPE_FN_COMPARE, 0, TAPE_BUF, 1000);
  EXPECT_EQ(shortCompare.status, BLOCK_STATUS_COMPARE);
  EXPECT_EQ(shortCompare.done, 40000u);
  EXPECT_EQ(tape.m->tapOffset, 40100u);
}

TEST_F(Session, SpacingOverMarksAtBothEnds) {
  TestTape tape(dir.File("T"));
  ASSERT_TRUE(tape.opened) << tape.Error();
  // r r M r M M r : records and marks
  for (int i = 0; i < 2; i++) ASSERT_EQ(tape.Write(board, Pattern(10 + i, 1)), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Mark(board), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Write(board, Pattern(20, 1)), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Mark(board), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Mark(board), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Write(board, Pattern(30, 1)), BLOCK_STATUS_OK);
  struct Step {
    const char* what;
    uint16_t flags;
    uint32_t records, files;
    uint16_t status;
    uint32_t recordsSpaced, filesSpaced, position;
    uint64_t tapOffset;
  } steps[] = {
      {"reverse at the beginning", TAPE_FLAG_SWAP | TAPE_FLAG_REVERSE, 1, 0, BLOCK_STATUS_BOT, 0, 0, 0, 0},
      {"forward into a mark", 0, 5, 0, BLOCK_STATUS_TAPEMARK, 2, 0, 3, 21},
      {"one file", 0, 0, 1, BLOCK_STATUS_OK, 0, 1, 5, 41},
      {"files up to a double mark", TAPE_FLAG_SWAP | TAPE_FLAG_DOUBLE_MARK, 0, 9, BLOCK_STATUS_DOUBLE_MARK, 0, 2, 5, 41},
      {"double mark from between the marks", TAPE_FLAG_DOUBLE_MARK, 0, 9, BLOCK_STATUS_DOUBLE_MARK, 0, 0, 5, 41},
      {"records stop at a mark, also in double-mark mode", TAPE_FLAG_SWAP | TAPE_FLAG_DOUBLE_MARK, 9, 0,
       BLOCK_STATUS_TAPEMARK, 2, 0, 3, 21},
      {"one file again", 0, 0, 1, BLOCK_STATUS_OK, 0, 1, 5, 41},
      {"marks as records", TAPE_FLAG_PAD, 2, 7, BLOCK_STATUS_OK, 2, 0, 7, 71},
      {"end of recorded data", 0, 1, 0, BLOCK_STATUS_EOT, 0, 0, 7, 71},
      {"reverse over a record into a mark", TAPE_FLAG_REVERSE, 3, 0, BLOCK_STATUS_TAPEMARK, 1, 0, 5, 41},
      {"reverse files", TAPE_FLAG_REVERSE, 0, 2, BLOCK_STATUS_OK, 0, 2, 2, 21},
      {"reverse to the beginning", TAPE_FLAG_REVERSE, 5, 0, BLOCK_STATUS_BOT, 2, 0, 0, 0},
      {"nothing to space", 0, 0, 0, BLOCK_STATUS_OK, 0, 0, 0, 0},
  };
  for (const Step& s : steps) {
    auto r = tape.Do(board, TAPE_FN_SPACE, s.flags, s.records, s.files);
    EXPECT_EQ(r.status, s.status) << s.what;
    EXPECT_EQ(r.field10, s.recordsSpaced) << s.what;
    EXPECT_EQ(r.field14, s.filesSpaced) << s.what;
    EXPECT_EQ(tape.m->position, s.position) << s.what;
    EXPECT_EQ(tape.m->tapOffset, s.tapOffset) << s.what;
  }
}

// End of medium with MAXSIZE: reported once per pass, the record written.
TEST_F(Session, EndOfTapeWithMaxsize) {
  {
    TestTape tape(dir.File("T"), 1024);
    ASSERT_TRUE(tape.opened) << tape.Error();
    const std::string record = Pattern(65535, 3);
    for (int i = 0; i < 14; i++) ASSERT_EQ(tape.Write(board, record), BLOCK_STATUS_OK) << "record " << i;
    EXPECT_EQ(tape.Write(board, record), BLOCK_STATUS_EOT);  // 983025 bytes >= 980994
    EXPECT_EQ(tape.m->recordCount, 15u);
    EXPECT_EQ(tape.Write(board, record), BLOCK_STATUS_OK);
    EXPECT_EQ(tape.Mark(board), BLOCK_STATUS_OK);
    EXPECT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
    EXPECT_EQ(Tap().size(), 16u * 65535);
    EXPECT_EQ(tape.Do(board, TAPE_FN_SPACE, 0, 14, 0).status, BLOCK_STATUS_OK);
    EXPECT_EQ(tape.Write(board, record), BLOCK_STATUS_EOT);  // again after the rewind
  }
  std::remove(tap.c_str());
  std::remove(tix.c_str());
  TestTape small(dir.File("T"), 64);
  ASSERT_TRUE(small.opened) << small.Error();
  EXPECT_EQ(small.Write(board, "x"), BLOCK_STATUS_EOT);
  EXPECT_EQ(Tix(), Index({1}));  // the record stays written
}

// The index page cache over more than 64 records: entries written with
// their records; what was written reads back after mounting again, across
// page boundaries in both directions.
TEST_F(Session, IndexPagesSurviveUnmountAndMount) {
  std::vector<uint16_t> lengths;
  std::string data;
  {
    TestTape tape(dir.File("T"));
    ASSERT_TRUE(tape.opened) << tape.Error();
    for (uint32_t i = 0; i < 150; i++) {
      if (i % 37 == 36) {
        ASSERT_EQ(tape.Mark(board), BLOCK_STATUS_OK);
        lengths.push_back(0);
        continue;
      }
      std::string record = Pattern(1 + i * 3, static_cast<uint8_t>(i));
      ASSERT_EQ(tape.Write(board, record), BLOCK_STATUS_OK);
      lengths.push_back(static_cast<uint16_t>(record.size()));
      data += record;
    }
    EXPECT_EQ(Tix(), Index(lengths));  // every entry went to the file with its record
    int32_t state = -1;
    bool flagsChanged = false;
    EXPECT_EQ(FileTapeChangeMedium(tape.m, &state, dir.File("T").c_str(), 0, 0, 0, &flagsChanged), nullptr);
    EXPECT_TRUE(flagsChanged);
  }
  EXPECT_EQ(Tix(), Index(lengths));
  EXPECT_TRUE(Tap() == data);
  TestTape tape(dir.File("T.TAP"));
  ASSERT_TRUE(tape.opened) << tape.Error();
  EXPECT_EQ(tape.m->recordCount, 150u);
  auto forward = tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_PAD, 130, 0);
  EXPECT_EQ(forward.status, BLOCK_STATUS_OK);
  for (uint32_t back : {1u, 2u, 3u}) {  // 129, 127, 124
    ASSERT_EQ(tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_REVERSE | TAPE_FLAG_PAD, back, 0).status, BLOCK_STATUS_OK);
  }
  EXPECT_EQ(tape.m->position, 124u);
  uint64_t offset = 0;
  for (uint32_t i = 0; i < 124; i++) offset += lengths[i];
  EXPECT_EQ(tape.m->tapOffset, offset);
  for (uint32_t target : {63u, 64u, 127u, 128u}) {
    ASSERT_EQ(tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_SWAP | TAPE_FLAG_PAD, target, 0).status, BLOCK_STATUS_OK);
    auto r = tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 65535);
    ASSERT_EQ(r.status, BLOCK_STATUS_OK) << "record " << target;
    EXPECT_TRUE(board.Get(TAPE_BUF, r.done) == Pattern(1 + target * 3, static_cast<uint8_t>(target)));
  }
  // Overwriting record 70 cuts both files there.
  ASSERT_EQ(tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_SWAP | TAPE_FLAG_PAD, 70, 0).status, BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Write(board, "abc"), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
  lengths.resize(70);
  lengths.push_back(3);
  EXPECT_EQ(Tix(), Index(lengths));
  EXPECT_EQ(Tap().size(), offset - [&] {
    uint64_t cut = 0;
    for (uint32_t i = 70; i < 124; i++) cut += i % 37 == 36 ? 0 : 1 + i * 3;
    return cut;
  }() + 3);
}

}  // namespace

namespace {

// Each entry reaches the TIX file with its record: a program killed before
// the next rewind leaves a whole tape behind.
TEST_F(Session, RecordsReportedWrittenAreIndexedAtOnce) {
  TestTape tape(dir.File("T"));
  ASSERT_TRUE(tape.opened) << tape.Error();
  ASSERT_EQ(tape.Write(board, Pattern(100, 1)), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Write(board, Pattern(200, 2)), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Mark(board), BLOCK_STATUS_OK);
  EXPECT_EQ(Tix(), Index({100, 200, 0}));
  EXPECT_TRUE(Tap() == Pattern(100, 1) + Pattern(200, 2));
}

// After any failure part way through a record, the TAP offset agrees with
// the position: the next operations find their records, spacing back never
// passes the beginning of the file, and a partial record is never indexed.
TEST_F(Session, FailuresLeaveOffsetAndPositionInStep) {
  const std::string a = Pattern(100, 1), b = Pattern(20000, 2), c = Pattern(300, 3);
  struct Case {
    const char* what;
    uint32_t writeError;
    bool shortWrite;
  } writes[] = {{"failing write", 29, false}, {"short write", 0, true}};
  for (const Case& w : writes) {
    SCOPED_TRACE(w.what);
    std::remove(tap.c_str());
    std::remove(tix.c_str());
    TestTape tape(dir.File("T"));
    ASSERT_TRUE(tape.opened) << tape.Error();
    ASSERT_EQ(tape.Write(board, a), BLOCK_STATUS_OK);
    ASSERT_EQ(tape.Write(board, c), BLOCK_STATUS_OK);
    ASSERT_EQ(tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_REVERSE, 1, 0).status, BLOCK_STATUS_OK);
    {
      FaultyFiles faults;
      faults.writeError = w.writeError;
      faults.shortWrite = w.shortWrite;
      faults.writesBeforeFault = 1;  // the first 16 KB of b reach the file
      EXPECT_EQ(tape.Write(board, b), BLOCK_STATUS_ERROR);
    }
    // b is not on the tape, nor c that it was written over.
    EXPECT_EQ(tape.m->position, 1u);
    EXPECT_EQ(tape.m->recordCount, 1u);
    EXPECT_EQ(tape.m->tapOffset, 100u);
    EXPECT_EQ(Tix(), Index({100}));
    EXPECT_EQ(Tap().size(), 100u);
    ASSERT_EQ(tape.Write(board, c), BLOCK_STATUS_OK);
    ASSERT_EQ(tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_REVERSE, 2, 0).status, BLOCK_STATUS_OK);
    for (const std::string* record : {&a, &c}) {
      auto r = tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 1000);
      EXPECT_EQ(r.status, BLOCK_STATUS_OK);
      EXPECT_TRUE(board.Get(TAPE_BUF, r.done) == *record);
    }
  }

  // A read whose board write fails in its second 16 KB piece passes the
  // record whole.
  std::remove(tap.c_str());
  std::remove(tix.c_str());
  TestTape tape(dir.File("T"));
  ASSERT_TRUE(tape.opened) << tape.Error();
  for (const std::string* record : {&a, &b, &c}) ASSERT_EQ(tape.Write(board, *record), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_REVERSE, 2, 0).status, BLOCK_STATUS_OK);
  const uint32_t nearEnd = FakeBoard::J11 + FakeBoard::J11_SIZE - 16384 - 100;
  EXPECT_EQ(tape.Do(board, TAPE_FN_READ, 0, nearEnd, 65535).status, BLOCK_STATUS_ERROR);
  EXPECT_EQ(tape.m->position, 2u);
  EXPECT_EQ(tape.m->tapOffset, 20100u);
  auto next = tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 1000);
  EXPECT_EQ(next.status, BLOCK_STATUS_OK);
  EXPECT_TRUE(board.Get(TAPE_BUF, next.done) == c);

  // A file that lacks the bytes its index promises: the read passes the
  // record, so does spacing back over it, and spacing back reaches offset
  // 0, not below it.
  ASSERT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
  uint32_t error = 0;
  ASSERT_TRUE(gImageFiles->SetLength(tape.m->tapHandle, 150, &error));
  ASSERT_EQ(tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 1000).status, BLOCK_STATUS_OK);
  EXPECT_EQ(tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 65535).status, BLOCK_STATUS_ERROR);
  EXPECT_EQ(tape.m->tapOffset, 20100u);
  EXPECT_EQ(tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_REVERSE, 2, 0).status, BLOCK_STATUS_ERROR);
  EXPECT_EQ(tape.m->tapOffset, 100u);
  ASSERT_EQ(tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_REVERSE, 1, 0).status, BLOCK_STATUS_OK);
  EXPECT_EQ(tape.m->tapOffset, 0u);
  auto first = tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 1000);
  EXPECT_EQ(first.status, BLOCK_STATUS_OK);
  EXPECT_TRUE(board.Get(TAPE_BUF, first.done) == a);
}

// The real image files until a given number of changes (writes, lengths
// set) have reached them; after that nothing more does, as when the
// program is killed there, though the calls still report success.
class KilledAfter {
 public:
  explicit KilledAfter(int changes) : table_(kImageFiles), saved_(gImageFiles) {
    left = changes;
    table_.WriteAt = WriteAt;
    table_.SetLength = SetLength;
    gImageFiles = &table_;
  }
  ~KilledAfter() { gImageFiles = saved_; }
  KilledAfter(const KilledAfter&) = delete;
  KilledAfter& operator=(const KilledAfter&) = delete;
  static bool Killed() { return left < 0; }

 private:
  static inline int left = 0;
  static bool WriteAt(ImageFile* f, uint64_t o, const void* d, uint32_t n, uint32_t* moved, uint32_t* error) {
    if (--left >= 0) return kImageFiles.WriteAt(f, o, d, n, moved, error);
    *moved = n;
    return true;
  }
  static bool SetLength(ImageFile* f, uint64_t n, uint32_t* error) {
    return --left >= 0 ? kImageFiles.SetLength(f, n, error) : true;
  }
  ImageFileOps table_;
  const ImageFileOps* saved_;
};

// Writing in the middle of a tape, killed after any number of its file
// changes: mounted again, the tape holds the old records up to some point
// or the new one in their place, and every record it indexes reads back
// as written.
TEST_F(Session, AKillDuringAnOverwriteLeavesOnlyWholeRecords) {
  const std::string r0 = Pattern(100, 1), r1 = Pattern(200, 2), r2 = Pattern(300, 3), fresh = Pattern(250, 4);
  struct Case {
    const char* what;
    bool mark;  // a tape mark written in place of the record
  } cases[] = {{"record", false}, {"tape mark", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> old = {r0, r1, r2}, written = {r0, c.mark ? std::string() : fresh};
    for (int changes = 0;; changes++) {
      SCOPED_TRACE("changes before the kill: " + std::to_string(changes));
      std::remove(tap.c_str());
      std::remove(tix.c_str());
      bool killed = false;
      {
        TestTape tape(dir.File("T"));
        ASSERT_TRUE(tape.opened) << tape.Error();
        for (const std::string* record : {&r0, &r1, &r2}) ASSERT_EQ(tape.Write(board, *record), BLOCK_STATUS_OK);
        ASSERT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
        ASSERT_EQ(tape.Do(board, TAPE_FN_SPACE, 0, 1, 0).status, BLOCK_STATUS_OK);
        KilledAfter kill(changes);
        ASSERT_EQ(c.mark ? tape.Mark(board) : tape.Write(board, fresh), BLOCK_STATUS_OK);
        killed = KilledAfter::Killed();
      }
      // Mounted again: the records read back are those of the old tape or
      // of the new one, whole, in order.
      TestTape again(dir.File("T"));
      ASSERT_TRUE(again.opened) << again.Error();
      std::vector<std::string> records;
      while (again.m->position < again.m->recordCount) {
        auto r = again.Do(board, TAPE_FN_READ, 0, TAPE_BUF, 1000);
        ASSERT_TRUE(r.status == BLOCK_STATUS_OK || r.status == BLOCK_STATUS_TAPEMARK) << r.status;
        records.push_back(r.status == BLOCK_STATUS_TAPEMARK ? std::string() : board.Get(TAPE_BUF, r.done));
      }
      const bool oldPrefix = records.size() <= old.size() && std::equal(records.begin(), records.end(), old.begin());
      const bool newTape = records == written;
      EXPECT_TRUE(oldPrefix || newTape) << records.size() << " records";
      if (!killed) {  // every change made: the new tape, exactly
        EXPECT_TRUE(newTape);
        EXPECT_TRUE(TempDir::Read(tap) == r0 + (c.mark ? "" : fresh));
        break;
      }
      ASSERT_LT(changes, 20) << "the write never ends";
    }
  }
}

// Deleting the unit tells a spacing under way to stop: an index of billions
// of marks does not hold the exit.
TEST_F(Session, SpacingEndsWhenTheUnitCloses) {
  TestTape tape(dir.File("T"));
  ASSERT_TRUE(tape.opened) << tape.Error();
  ASSERT_EQ(tape.Mark(board), BLOCK_STATUS_OK);
  ASSERT_EQ(tape.Rewind(board), BLOCK_STATUS_OK);
  tape.m->closing.store(true);
  auto r = tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_PAD, 0xFFFFFFFF, 0);
  EXPECT_EQ(r.status, BLOCK_STATUS_NOT_READY);
  EXPECT_EQ(r.field10, 0u);
  EXPECT_EQ(tape.m->position, 0u);
}

}  // namespace

namespace {

// A mount refused after it made the TAP or TIX file leaves no file behind
// that was not there, and an existing file as it was.
const ImageFileOps* gFilesBelow;
bool gTixHeld;
ImageFile* OpenUnlessHeld(const char* path, ImageAccess access, ImageShare share, ImageDisposition disposition,
                          ImageHint hint, uint32_t* error) {
  std::string p(path);
  if (gTixHeld && p.size() > 4 && p.substr(p.size() - 4) == ".TIX") {
    *error = 32;  // another program holds it
    return nullptr;
  }
  return gFilesBelow->Open(path, access, share, disposition, hint, error);
}
bool NoVolumeSpace(const char*, uint32_t*, uint64_t*, uint32_t* error) {
  *error = 21;
  return false;
}

TEST_F(Session, RefusedMountsLeaveThePairAsFound) {
  struct Case {
    const char* what;
    bool tapExists, tixExists, tixHeld;
  } cases[] = {
      {"TIX held open, a new pair", false, false, true},
      {"TIX held open, an existing TAP", true, false, true},
      {"no volume space, a new pair", false, false, false},
      {"no volume space, a new TIX", true, false, false},
      {"no volume space, a new TAP", false, true, false},
      {"no volume space, an existing pair", true, true, false},
  };
  const std::string tapBytes = Pattern(300, 1), tixBytes = Index({100, 0, 200});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(tap.c_str());
    std::remove(tix.c_str());
    if (c.tapExists) dir.Write("T.TAP", tapBytes);
    if (c.tixExists) dir.Write("T.TIX", tixBytes);
    ImageFileOps files = *gImageFiles;
    files.Open = OpenUnlessHeld;
    if (!c.tixHeld) files.VolumeSpace = NoVolumeSpace;  // asked last, once both files are open
    gFilesBelow = gImageFiles;
    gTixHeld = c.tixHeld;
    gImageFiles = &files;
    TestTape tape(dir.File("T"));
    gImageFiles = gFilesBelow;
    EXPECT_FALSE(tape.opened);
    EXPECT_NE(tape.Error(), "");
    EXPECT_EQ(tape.m->state, -1);
    EXPECT_EQ(std::filesystem::exists(tap), c.tapExists);
    EXPECT_EQ(std::filesystem::exists(tix), c.tixExists);
    EXPECT_TRUE(!c.tapExists || Tap() == tapBytes);
    EXPECT_TRUE(!c.tixExists || Tix() == tixBytes);
  }
}

// Containers damaged outside the program (the TAP file cut inside a record
// or at a record boundary, longer than its index, an index with an odd
// byte over) driven from every position by every pair of operations, each
// step checked against a plain model of the tape: a read gives a record's
// bytes only when the TAP file holds them whole and answers 7 for one it
// does not; a write or tape mark whose place lies past the TAP file's end
// answers 7 and changes neither file; spacing over a record that is not
// there answers 7.
struct TapeModel {
  std::vector<uint16_t> lengths;  // as the index lists them; 0 a tape mark
  std::string tap, tix;
  uint32_t position = 0;

  uint64_t Offset(uint32_t p) const {
    uint64_t at = 0;
    for (uint32_t i = 0; i < p; i++) at += lengths[i];
    return at;
  }
  uint32_t Count() const { return static_cast<uint32_t>(lengths.size()); }
  // A record whose bytes the TAP file holds; a tape mark has none.
  bool Whole(uint32_t p) const { return lengths[p] == 0 || Offset(p) + lengths[p] <= tap.size(); }
  // A record or tape mark written at the position.
  uint16_t Write(const std::string& bytes) {
    const uint64_t at = Offset(position);
    if (at > tap.size()) return BLOCK_STATUS_ERROR;
    if (position < Count()) tap.resize(at);
    if (tap.size() < at + bytes.size()) tap.resize(at + bytes.size());
    tap.replace(at, bytes.size(), bytes);
    lengths.resize(position);
    lengths.push_back(static_cast<uint16_t>(bytes.size()));
    tix = tix.substr(0, 2 * position) + Index({lengths.back()});
    position++;
    return BLOCK_STATUS_OK;
  }
};

// A remount rewinds as a rewind does, and opens the files afresh.
enum SweepOp { OP_READ, OP_READ_50, OP_WRITE, OP_MARK, OP_SPACE, OP_SPACE_BACK, OP_REMOUNT, OP_COUNT };
const char* const kSweepOpNames[] = {"read",          "read 50",       "write 5 bytes", "tape mark",
                                     "space forward", "space reverse", "remount"};

// The bytes of a file the unit holds open (read through its handle: opening
// the file again for every step is slow under Wine).
std::string HeldBytes(ImageFile* file) {
  uint64_t length = 0;
  uint32_t error = 0, moved = 0;
  EXPECT_TRUE(gImageFiles->Length(file, &length, &error)) << error;
  std::string bytes(static_cast<size_t>(length), '\0');
  EXPECT_TRUE(gImageFiles->ReadAt(file, 0, bytes.data(), static_cast<uint32_t>(length), &moved, &error)) << error;
  bytes.resize(moved);
  return bytes;
}

// One operation on the unit and on the model; the step's failures name it.
void Step(FakeBoard& board, TestTape& tape, TapeModel& model, int op) {
  SCOPED_TRACE(kSweepOpNames[op]);
  const uint32_t p = model.position, n = model.Count();
  const std::string written = Pattern(5, 77);
  uint16_t expected = BLOCK_STATUS_OK;
  std::string expectRead;  // board bytes a read must give
  uint32_t expectDone = 0;
  TestTape::Result r{};
  switch (op) {
    case OP_READ:
    case OP_READ_50: {
      const uint32_t count = op == OP_READ ? 1000 : 50;
      board.Put(TAPE_BUF, std::string(1000, '\xEE'));
      r = tape.Do(board, TAPE_FN_READ, 0, TAPE_BUF, count);
      if (p == n) {
        expected = BLOCK_STATUS_ERROR;
        break;
      }
      model.position++;
      if (model.lengths[p] == 0) {
        expected = BLOCK_STATUS_TAPEMARK;
      } else if (!model.Whole(p)) {
        expected = BLOCK_STATUS_ERROR;
      } else {
        const std::string record = model.tap.substr(model.Offset(p), model.lengths[p]);
        expected = record.size() > count ? BLOCK_STATUS_LONG_RECORD : BLOCK_STATUS_OK;
        expectRead = record.substr(0, count);
        expectDone = static_cast<uint32_t>(record.size());
      }
      break;
    }
    case OP_WRITE:
      r.status = tape.Write(board, written);
      expected = model.Write(written);
      break;
    case OP_MARK:
      r.status = tape.Mark(board);
      expected = model.Write("");
      break;
    case OP_SPACE:
      r = tape.Do(board, TAPE_FN_SPACE, 0, 1, 0);
      if (p == n) {
        expected = BLOCK_STATUS_EOT;
      } else {
        model.position++;
        expected = model.lengths[p] == 0 ? BLOCK_STATUS_TAPEMARK
                   : model.Whole(p)      ? BLOCK_STATUS_OK
                                         : BLOCK_STATUS_ERROR;
        EXPECT_EQ(r.field10, expected == BLOCK_STATUS_OK ? 1u : 0u);
      }
      break;
    case OP_SPACE_BACK:
      r = tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_REVERSE, 1, 0);
      if (p == 0) {
        expected = BLOCK_STATUS_BOT;
      } else {
        model.position--;
        expected = model.lengths[p - 1] == 0 ? BLOCK_STATUS_TAPEMARK
                   : model.Whole(p - 1)      ? BLOCK_STATUS_OK
                                             : BLOCK_STATUS_ERROR;
        EXPECT_EQ(r.field10, expected == BLOCK_STATUS_OK ? 1u : 0u);
      }
      break;
    case OP_REMOUNT: {
      int32_t state = -1;
      bool flagsChanged = false;
      char* error = FileTapeChangeMedium(tape.m, &state, tape.m->tapName, 0, tape.m->maxSizeKB, 0, &flagsChanged);
      EXPECT_EQ(error, nullptr);
      state = 1;
      error = FileTapeChangeMedium(tape.m, &state, tape.m->tapName, 0, tape.m->maxSizeKB, 0, &flagsChanged);
      EXPECT_EQ(error, nullptr);
      r.status = state == 1 ? BLOCK_STATUS_OK : BLOCK_STATUS_NOT_READY;
      model.position = 0;
      break;
    }
  }
  EXPECT_EQ(r.status, expected);
  if (expected == BLOCK_STATUS_OK || expected == BLOCK_STATUS_LONG_RECORD) {
    if (op == OP_READ || op == OP_READ_50) {
      EXPECT_EQ(r.done, expectDone);
      EXPECT_TRUE(board.Get(TAPE_BUF, static_cast<uint32_t>(expectRead.size())) == expectRead);
    }
  } else if (op == OP_READ || op == OP_READ_50) {
    EXPECT_TRUE(board.Get(TAPE_BUF, 1000) == std::string(1000, '\xEE')) << "bytes handed over";
  }
  EXPECT_EQ(tape.m->position, model.position);
  EXPECT_EQ(tape.m->tapOffset, model.Offset(model.position));
  const std::string tapBytes = HeldBytes(tape.m->tapHandle);
  EXPECT_TRUE(tapBytes == model.tap) << tapBytes.size() << " TAP bytes";
  EXPECT_TRUE(HeldBytes(tape.m->tixHandle) == model.tix);
}

TEST_F(Session, DamagedContainersAgainstAModel) {
  // r0 (100 bytes), a tape mark, r2 (37 bytes, odd), r3 (200 bytes):
  // record bytes at 0-99, 100-136 and 137-336.
  const std::vector<uint16_t> lengths = {100, 0, 37, 200};
  const std::string whole = Pattern(337, 3);
  struct Damage {
    const char* what;
    size_t tapLength;
    bool oddIndexByte;
  } damages[] = {
      {"whole", 337, false},
      {"cut inside the last record", 250, false},
      {"cut inside a record, an odd index byte over", 120, true},
      {"cut at a record boundary", 100, false},
      {"empty TAP file", 0, false},
      {"longer than its index, an odd index byte over", 387, true},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    for (uint32_t start = 0; start <= lengths.size(); start++) {
      for (int first = 0; first < OP_COUNT; first++) {
        for (int second = 0; second < OP_COUNT; second++) {
          SCOPED_TRACE("from position " + std::to_string(start) + ": " + kSweepOpNames[first] + ", then " +
                       kSweepOpNames[second]);
          TapeModel model;
          model.lengths = lengths;
          model.tap = (whole + Pattern(50, 9)).substr(0, d.tapLength);
          model.tix = Index(lengths) + (d.oddIndexByte ? "\x07" : "");
          dir.Write("T.TAP", model.tap);
          dir.Write("T.TIX", model.tix);
          TestTape tape(dir.File("T"), 4194303);
          ASSERT_TRUE(tape.opened) << tape.Error();
          // To the start position, over whatever lies there.
          for (uint32_t i = 0; i < start; i++) {
            const bool there = model.Whole(i);
            auto r = tape.Do(board, TAPE_FN_SPACE, TAPE_FLAG_PAD, 1, 0);
            model.position++;
            ASSERT_EQ(r.status, there ? BLOCK_STATUS_OK : BLOCK_STATUS_ERROR) << "spacing to the start";
          }
          Step(board, tape, model, first);
          Step(board, tape, model, second);
          if (HasFailure()) return;
        }
      }
    }
  }
}

}  // namespace
