// BLOCK_IO on disk media: the range rule, zero fill, compare, states and
// host errors, the direct path into mapped J11 memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "devices/disk/tests/diskunit.h"

namespace {

constexpr uint32_t BUF = FakeBoard::J11 + 0x1000;  // the PDP-11's buffer

struct Units {
  TempDir dir;
  std::string Image(const std::string& name, const std::string& bytes) { return dir.Write(name, bytes); }
};

// Exactly the medium's size succeeds; one byte more (or a sum that would
// overflow) answers 11 and moves nothing, on file and memory disks alike.
TEST(DiskRange, TheWholeMediumAndNotOneByteMore) {
  struct Case {
    uint64_t offset;
    uint32_t count;
    uint16_t status;
  } cases[] = {
      {0, 4096, BLOCK_STATUS_OK},
      {0, 4097, BLOCK_STATUS_BAD_REQUEST},
      {4095, 1, BLOCK_STATUS_OK},
      {4096, 0, BLOCK_STATUS_OK},
      {4096, 1, BLOCK_STATUS_BAD_REQUEST},
      {4097, 0, BLOCK_STATUS_BAD_REQUEST},
      {UINT64_MAX, 2, BLOCK_STATUS_BAD_REQUEST},
      {UINT64_MAX - 10, 0xFFFFFFFF, BLOCK_STATUS_BAD_REQUEST},
      {512, 0xFFFFFFFF, BLOCK_STATUS_BAD_REQUEST},
  };
  Units u;
  const std::string original = Pattern(4096, 1);
  for (auto kind : {DiskSetup::FILE_DISK, DiskSetup::MEMORY_DISK}) {
    std::string path = u.Image(kind == DiskSetup::FILE_DISK ? "f.dsk" : "m.dsk", original);
    TestDisk disk(path, {kind});
    ASSERT_TRUE(disk.opened) << disk.Error();
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (kind ? "memory" : "file") << " offset " << c.offset << " count " << c.count);
      FakeBoard board;
      const std::string before = board.Get(FakeBoard::J11, FakeBoard::J11_SIZE);
      auto r = disk.Do(board, DISK_READ, c.offset, FakeBoard::J11, c.count);
      EXPECT_EQ(r.status, c.status);
      if (c.status == BLOCK_STATUS_OK) {
        EXPECT_EQ(r.done, c.count);
        EXPECT_TRUE(board.Get(FakeBoard::J11, c.count) == original.substr(c.offset, c.count));
      } else {
        EXPECT_EQ(r.done, 0u);
        EXPECT_TRUE(board.Get(FakeBoard::J11, FakeBoard::J11_SIZE) == before);
        auto w = disk.Do(board, DISK_WRITE, c.offset, FakeBoard::J11, c.count);
        EXPECT_EQ(w.status, c.status);
      }
    }
    if (kind == DiskSetup::FILE_DISK) {
      EXPECT_TRUE(TempDir::Read(path) == original);
    }
  }
}

// Zero fill after written data: up to the next multiple of the fill size
// counted from the block's start, never past the last block written (file
// and RX50 units) or the end of the image (memory disks); fill 0 zeroes the
// rest of the block except on memory disks without RX50.
TEST(DiskZeroFill, OnFileMemoryAndRx50Units) {
  struct Case {
    const char* name;
    DiskSetup::Kind kind;
    uint32_t rx50;
    uint32_t offset, count;
    uint16_t fill;
    uint32_t zeroTo;  // data then zeros up to here (logical offsets); the rest kept
  } cases[] = {
      {"file fill 128", DiskSetup::FILE_DISK, 0, 0, 100, 128, 128},
      {"file fill 0", DiskSetup::FILE_DISK, 0, 0, 100, 0, 512},
      {"file fill 0xFFFF", DiskSetup::FILE_DISK, 0, 0, 100, 0xFFFF, 512},
      {"file fill 0xFFFF, 9000 bytes", DiskSetup::FILE_DISK, 0, 0, 9000, 0xFFFF, 9216},
      {"file fill 128 mid-block", DiskSetup::FILE_DISK, 0, 300, 100, 128, 512},
      {"file fill 3000", DiskSetup::FILE_DISK, 0, 0, 100, 3000, 512},
      {"memory fill 128", DiskSetup::MEMORY_DISK, 0, 0, 100, 128, 128},
      {"memory fill 0", DiskSetup::MEMORY_DISK, 0, 0, 100, 0, 100},
      {"memory fill 1024", DiskSetup::MEMORY_DISK, 0, 0, 100, 1024, 1024},
      {"memory fill 0xFFFF at the image end", DiskSetup::MEMORY_DISK, 0, 16000, 100, 0xFFFF, 16384},
      {"rx50 file fill 0", DiskSetup::FILE_DISK, 1, 0, 100, 0, 512},
      {"rx50 file fill 0xFFFF", DiskSetup::FILE_DISK, 1, 0, 100, 0xFFFF, 512},
      {"rx50 memory fill 128", DiskSetup::MEMORY_DISK, 1, 0, 100, 128, 128},
      {"rx50 memory fill 0xFFFF", DiskSetup::MEMORY_DISK, 1, 0, 100, 0xFFFF, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Units u;
    const uint32_t blocks = c.rx50 ? RX50_BLOCKS : 32;
    const std::string original(blocks * 512, '\xAA');
    std::string path = u.Image("z.dsk", original);
    TestDisk disk(path, {c.kind, blocks, 0, 0, c.rx50});
    ASSERT_TRUE(disk.opened) << disk.Error();
    FakeBoard board;
    const std::string data = Pattern(c.count, 5);
    board.Put(BUF, data);
    auto r = disk.Do(board, DISK_WRITE, c.offset, BUF, c.count, c.fill);
    ASSERT_EQ(r.status, BLOCK_STATUS_OK);
    EXPECT_EQ(r.done, c.count);
    // Read the whole medium back in logical order and compare.
    ASSERT_EQ(disk.Do(board, DISK_READ, 0, FakeBoard::J11 + 0x10000, blocks * 512).status, BLOCK_STATUS_OK);
    std::string expected = original;
    expected.replace(c.offset, c.count, data);
    const uint32_t end = c.offset + c.count;
    if (c.zeroTo > end) expected.replace(end, c.zeroTo - end, std::string(c.zeroTo - end, 0));
    EXPECT_TRUE(board.Get(FakeBoard::J11 + 0x10000, blocks * 512) == expected);
  }
}

// Compare reports the first difference from the start of the transfer,
// across the 8 KB chunks of a file disk and in the one piece of a memory disk.
TEST(DiskCompare, FirstDifferenceCountsFromTheTransferStart) {
  Units u;
  const std::string image = Pattern(64 * 512, 9);
  for (auto kind : {DiskSetup::FILE_DISK, DiskSetup::MEMORY_DISK}) {
    for (uint32_t rx50 : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << (kind ? "memory" : "file") << " rx50 " << rx50);
      std::string full = rx50 ? Pattern(RX50_BLOCKS * 512, 9) : image;
      std::string path = u.Image("c.dsk", full);
      TestDisk disk(path, {kind, rx50 ? RX50_BLOCKS : 0u, 0, 0, rx50});
      ASSERT_TRUE(disk.opened) << disk.Error();
      FakeBoard board;
      ASSERT_EQ(disk.Do(board, DISK_READ, 512, BUF, 16384).status, BLOCK_STATUS_OK);
      auto same = disk.Do(board, DISK_COMPARE, 512, BUF, 16384);
      EXPECT_EQ(same.status, BLOCK_STATUS_OK);
      EXPECT_EQ(same.done, 16384u);
      board.At(BUF + 9000, 1)[0] ^= 0x40;
      board.At(BUF + 12000, 1)[0] ^= 0x40;
      const std::string compared = board.Get(BUF, 16384);
      auto differ = disk.Do(board, DISK_COMPARE, 512, BUF, 16384);
      EXPECT_EQ(differ.status, BLOCK_STATUS_COMPARE);
      EXPECT_EQ(differ.done, 9000u);
      // A check reads the medium and moves nothing.
      auto check = disk.Do(board, DISK_CHECK, 0, BUF, 16384);
      EXPECT_EQ(check.status, BLOCK_STATUS_OK);
      EXPECT_EQ(check.done, 16384u);
      EXPECT_TRUE(board.Get(BUF, 16384) == compared);
    }
  }
}

// Dismounted units answer 8 and keep their flags; offline and
// write-protected units refuse transfers; the other functions as listed.
TEST(DiskStates, FunctionsByUnitState) {
  Units u;
  std::string path = u.Image("s.dsk", std::string(4096, 1));
  FakeBoard board;
  {
    TestDisk disk(path, {});
    disk.m->state = DISK_DISMOUNTED;
    for (uint16_t function : {0, 1, 2, 4, 5, 9, 11, 13}) {
      auto r = disk.Do(board, function, 0, BUF, 512);
      EXPECT_EQ(r.status, BLOCK_STATUS_NOT_READY) << "function " << function;
      EXPECT_EQ(r.done, 0xD0D0D0D0u);
      EXPECT_FALSE(r.flagsChanged);
      EXPECT_EQ(disk.m->state, DISK_DISMOUNTED);
    }
  }
  TestDisk disk(path, {});
  ASSERT_TRUE(disk.opened);
  struct Step {
    uint16_t function;
    uint16_t status;
    int32_t state;
    bool flagsChanged;
    bool doneKept;
  } steps[] = {
      {6, BLOCK_STATUS_OK, 1, false, true},
      {8, BLOCK_STATUS_OK, 1, false, true},
      {13, BLOCK_STATUS_OK, 1, false, true},
      {255, BLOCK_STATUS_OK, 1, false, true},
      {11, BLOCK_STATUS_ERROR, 1, false, true},
      {12, BLOCK_STATUS_ERROR, 1, false, true},
      {DISK_OFFLINE, BLOCK_STATUS_OK, 0, true, true},
      {DISK_READ, BLOCK_STATUS_NOT_READY, 0, false, true},
      {DISK_WRITE, BLOCK_STATUS_NOT_READY, 0, false, true},
      {DISK_ONLINE, BLOCK_STATUS_OK, 1, true, true},
      {DISK_READ, BLOCK_STATUS_OK, 1, false, false},
  };
  for (const Step& s : steps) {
    auto r = disk.Do(board, s.function, 0, BUF, 512);
    EXPECT_EQ(r.status, s.status) << "function " << s.function;
    EXPECT_EQ(disk.m->state, s.state) << "function " << s.function;
    EXPECT_EQ(r.flagsChanged, s.flagsChanged) << "function " << s.function;
    if (s.doneKept) {
      EXPECT_EQ(r.done, 0xD0D0D0D0u) << "function " << s.function;
    }
  }
  TestDisk locked(path, {DiskSetup::FILE_DISK, 0, 1});
  ASSERT_TRUE(locked.opened);
  auto w = locked.Do(board, DISK_WRITE, 0, BUF, 512);
  EXPECT_EQ(w.status, BLOCK_STATUS_WRITE_PROTECTED);
  EXPECT_EQ(w.done, 0u);
  EXPECT_EQ(locked.Do(board, DISK_READ, 0, BUF, 512).status, BLOCK_STATUS_OK);
  EXPECT_TRUE(TempDir::Read(path) == std::string(4096, 1));
}

// The operator's write protection (a device line's or the dialog's) stays
// through requests that end well: no-op functions of 13 and above tell
// nothing about the medium.
TEST(DiskStates, TheOperatorsWriteProtectionStays) {
  Units u;
  std::string path = u.Image("p.dsk", std::string(4096, 1));
  FakeBoard board;
  for (DiskSetup::Kind kind : {DiskSetup::MEMORY_DISK, DiskSetup::FILE_DISK}) {
    TestDisk disk(path, {kind, 0, 1});
    ASSERT_TRUE(disk.opened);
    for (uint16_t function : {13, 14, 255, 0xFFFF}) {
      auto r = disk.Do(board, function, 0, BUF, 512);
      EXPECT_EQ(r.status, BLOCK_STATUS_OK) << "function " << function;
      EXPECT_FALSE(r.flagsChanged) << "function " << function;
      EXPECT_EQ(disk.m->writeProtect, 1u) << "function " << function;
    }
    EXPECT_EQ(disk.Do(board, DISK_WRITE, 0, BUF, 512).status, BLOCK_STATUS_WRITE_PROTECTED);
  }
  // Set through the dialog, the same.
  TestDisk disk(path, {DiskSetup::MEMORY_DISK});
  int32_t state = DISK_DISMOUNTED;
  bool flagsChanged = false;
  ASSERT_EQ(DiskChangeMedium(disk.m, &state, path.c_str(), 0, 0, 0, 0, &flagsChanged), nullptr);
  state = DISK_ONLINE_STATE;
  ASSERT_EQ(DiskChangeMedium(disk.m, &state, path.c_str(), 1, 0, 0, 0, &flagsChanged), nullptr);
  EXPECT_FALSE(disk.Do(board, 13, 0, BUF, 512).flagsChanged);
  EXPECT_EQ(disk.m->writeProtect, 1u);
}

// Host errors become statuses and keep the flags: 19 write-protects the
// unit, 21 takes it offline, others answer 7; a later write-class function
// ending well clears the write protection again.
TEST(DiskStates, HostErrorsBecomeStatuses) {
  Units u;
  std::string path = u.Image("h.dsk", std::string(8192, 1));
  FakeBoard board;
  TestDisk disk(path, {});
  ASSERT_TRUE(disk.opened);
  {
    FaultyFiles faults;
    faults.writeError = 19;
    auto r = disk.Do(board, DISK_WRITE, 0, BUF, 512);
    EXPECT_EQ(r.status, BLOCK_STATUS_WRITE_PROTECTED);
    EXPECT_TRUE(r.flagsChanged);
    EXPECT_EQ(disk.m->writeProtect, 1u);
  }
  EXPECT_EQ(disk.Do(board, DISK_WRITE, 0, BUF, 512).status, BLOCK_STATUS_WRITE_PROTECTED);
  auto cleared = disk.Do(board, 13, 0, BUF, 512);
  EXPECT_EQ(cleared.status, BLOCK_STATUS_OK);
  EXPECT_TRUE(cleared.flagsChanged);
  EXPECT_EQ(disk.m->writeProtect, 0u);
  {
    FaultyFiles faults;
    faults.readError = 5;
    EXPECT_EQ(disk.Do(board, DISK_READ, 0, BUF, 512).status, BLOCK_STATUS_ERROR);
    faults.readError = 21;
    auto r = disk.Do(board, DISK_READ, 0, BUF, 512);
    EXPECT_EQ(r.status, BLOCK_STATUS_NOT_READY);
    EXPECT_TRUE(r.flagsChanged);
    EXPECT_EQ(disk.m->state, DISK_OFFLINE_STATE);
  }
  EXPECT_TRUE(TempDir::Read(path) == std::string(8192, 1));
}

// With J11 memory mapped, whole-block transfers go straight between the file
// and board memory; a buffer that runs past the window or out of its space
// never does.
TEST(DiskDirect, WholeRangeMustLieInTheWindow) {
  Units u;
  const std::string image = Pattern(64 * 512, 3);
  std::string path = u.Image("d.dsk", image);
  TestDisk disk(path, {});
  ASSERT_TRUE(disk.opened);
  FakeBoard board;
  board.mapped = true;
  auto r = disk.Do(board, DISK_READ, 1024, BUF, 20000);
  EXPECT_EQ(r.status, BLOCK_STATUS_OK);
  EXPECT_TRUE(board.Get(BUF, 20000) == image.substr(1024, 20000));
  EXPECT_GT(board.pointerCalls, 0);
  board.Put(BUF, Pattern(4096, 77));
  ASSERT_EQ(disk.Do(board, DISK_WRITE, 4096, BUF, 4096).status, BLOCK_STATUS_OK);
  EXPECT_TRUE(TempDir::Read(path).substr(4096, 4096) == Pattern(4096, 77));

  // The window ends 256 bytes into the buffer: the chunk path takes over and
  // the board refuses the piece beyond its memory.
  const uint32_t nearEnd = FakeBoard::J11 + FakeBoard::J11_SIZE - 256;
  const std::string before = board.Get(FakeBoard::J11, FakeBoard::J11_SIZE);
  EXPECT_EQ(disk.Do(board, DISK_READ, 0, nearEnd, 512).status, BLOCK_STATUS_ERROR);
  EXPECT_TRUE(board.Get(FakeBoard::J11, FakeBoard::J11_SIZE) == before);
  // A buffer that leaves J11 memory for the next space is a bad request.
  EXPECT_EQ(disk.Do(board, DISK_READ, 0, 0x7FFF00, 512).status, BLOCK_STATUS_BAD_REQUEST);
  EXPECT_EQ(disk.Do(board, DISK_WRITE, 0, 0xFFFFFF00, 512).status, BLOCK_STATUS_BAD_REQUEST);
  EXPECT_TRUE(TempDir::Read(path).substr(0, 4096) == image.substr(0, 4096));
}

// True when memory based at base changed nowhere outside [address, address + count).
bool SameOutside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, uint32_t base,
                 uint32_t address, uint32_t count) {
  const uint64_t size = before.size();
  uint64_t from = address < base ? 0 : std::min<uint64_t>(address - base, size);
  uint64_t to = std::min<uint64_t>(std::max<uint64_t>(static_cast<uint64_t>(address) + count, base) - base, size);
  if (to < from) to = from;
  return memcmp(before.data(), after.data(), from) == 0 &&
         memcmp(before.data() + to, after.data() + to, size - to) == 0;
}

// Every field of a disk packet at its extremes, on each kind of unit: the
// unit answers with a status; board memory outside the packet's buffer and
// the image's size never change (and the sanitizers see no stray access).
TEST(DiskHostilePackets, EveryFieldAtItsExtremes) {
  struct Unit {
    const char* name;
    DiskSetup::Kind kind;
    uint32_t rx50;
  } units[] = {{"file", DiskSetup::FILE_DISK, 0},
               {"memory", DiskSetup::MEMORY_DISK, 0},
               {"rx50 file", DiskSetup::FILE_DISK, 1},
               {"rx50 memory", DiskSetup::MEMORY_DISK, 1}};
  const uint16_t functions[] = {DISK_READ, DISK_COMPARE, DISK_CHECK, DISK_WRITE, 0xFFFF};
  const uint32_t addresses[] = {FakeBoard::J11 + 0x100, FakeBoard::J11 + FakeBoard::J11_SIZE - 1, 0x7FFFFF,
                                0xFFFFFFFF, 0xC00000, 0};
  const uint32_t counts[] = {0, 1, 513, 0xFFFFFFFF};
  const uint16_t fills[] = {0, 0xFFFF};
  for (const Unit& u : units) {
    SCOPED_TRACE(u.name);
    Units dir;
    const uint32_t blocks = u.rx50 ? RX50_BLOCKS : 16;
    std::string path = dir.Image("x.dsk", std::string(blocks * 512, 1));
    TestDisk disk(path, {u.kind, blocks, 0, 0, u.rx50});
    ASSERT_TRUE(disk.opened) << disk.Error();
    const uint64_t offsets[] = {0, blocks * 512ull - 1, UINT64_MAX};
    for (bool mapped : {false, true}) {
      FakeBoard board;
      std::vector<uint8_t> x86, j11;
      board.mapped = mapped;
      for (uint16_t function : functions) {
        for (uint64_t offset : offsets) {
          for (uint32_t address : addresses) {
            for (uint32_t count : counts) {
              for (uint16_t fill : fills) {
                x86 = board.x86;
                j11 = board.j11;
                auto r = disk.Do(board, function, offset, address, count, fill);
                ASSERT_TRUE(r.status == BLOCK_STATUS_OK || r.status == BLOCK_STATUS_ERROR ||
                            r.status == BLOCK_STATUS_BAD_REQUEST || r.status == BLOCK_STATUS_COMPARE)
                    << "status " << r.status;
                ASSERT_TRUE(SameOutside(x86, board.x86, 0, address, count) &&
                            SameOutside(j11, board.j11, FakeBoard::J11, address, count))
                    << "function " << function << " offset " << offset << " address " << address << " count " << count
                    << " fill " << fill;
              }
            }
          }
        }
      }
    }
    EXPECT_EQ(disk.m->size, blocks * 512ull);
    if (u.kind == DiskSetup::FILE_DISK) {
      EXPECT_EQ(TempDir::Read(path).size(), blocks * 512ull);
    }
  }
}

}  // namespace
