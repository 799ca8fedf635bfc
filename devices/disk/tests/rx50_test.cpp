// The RX50 interleave: the table itself, and where a unit puts each block.
#include <gtest/gtest.h>

#include <set>

#include "devices/disk/tests/diskunit.h"

namespace {

// The RX50 layout stated independently: 80 tracks of 10 sectors, the
// logical tracks starting at physical track 1 (the last one wraps to track
// 0); within a track a 2:1 interleave (even sectors, then odd) turned by a
// skew of two sectors per track.
uint32_t Rx50Layout(uint32_t b) {
  uint32_t track = (b / 10 + 1) % 80, sector = b % 10;
  uint32_t skew = (track + 4) % 5;
  return track * 10 + (2 * sector + 2 * skew) % 10 + (sector >= 5 ? 1 : 0);
}

TEST(Rx50, MapsEveryBlockAsTheLayoutSays) {
  std::set<uint32_t> used;
  for (uint32_t b = 0; b < RX50_BLOCKS; b++) {
    uint32_t p = Rx50PhysicalBlock(b);
    EXPECT_EQ(p, Rx50Layout(b)) << "logical block " << b;
    used.insert(p);
  }
  EXPECT_EQ(used.size(), 800u);  // a permutation of 0-799
  EXPECT_EQ(*used.rbegin(), 799u);
  const uint32_t anchors[][2] = {{0, 10}, {1, 12}, {4, 18}, {5, 11}, {9, 19}, {790, 8}, {799, 7}};
  for (auto& a : anchors) EXPECT_EQ(Rx50PhysicalBlock(a[0]), a[1]) << "logical block " << a[0];
  for (uint32_t b : {800u, 801u, 65535u, 0xFFFFFFFFu}) EXPECT_EQ(Rx50PhysicalBlock(b), b);
}

// Each of the 800 logical blocks written through a unit lands in its
// physical block of the image, and reads back in logical order.
TEST(Rx50, UnitsPlaceEveryLogicalBlockInItsPhysicalBlock) {
  TempDir dir;
  FakeBoard board;
  std::string logical;
  for (uint32_t b = 0; b < RX50_BLOCKS; b++) logical += Pattern(512, static_cast<uint8_t>(b * 3 + b / 256));
  board.Put(FakeBoard::J11, logical);
  for (auto kind : {DiskSetup::FILE_DISK, DiskSetup::MEMORY_DISK}) {
    SCOPED_TRACE(kind == DiskSetup::FILE_DISK ? "file disk" : "memory disk");
    std::string path = dir.File(kind == DiskSetup::FILE_DISK ? "rx50.dsk" : "rx50mem.dsk");
    TestDisk disk(path, {kind, RX50_BLOCKS, 0, kind == DiskSetup::MEMORY_DISK, 1});
    ASSERT_TRUE(disk.opened) << disk.Error();
    auto w = disk.Do(board, DISK_WRITE, 0, FakeBoard::J11, RX50_BLOCKS * 512);
    ASSERT_EQ(w.status, BLOCK_STATUS_OK);
    EXPECT_EQ(w.done, RX50_BLOCKS * 512);
    std::string image = kind == DiskSetup::FILE_DISK
                            ? TempDir::Read(path)
                            : std::string(reinterpret_cast<char*>(disk.m->buffer), disk.m->bufferSize);
    ASSERT_EQ(image.size(), 409600u);
    for (uint32_t b = 0; b < RX50_BLOCKS; b++) {
      ASSERT_TRUE(image.substr(Rx50PhysicalBlock(b) * 512, 512) == logical.substr(b * 512, 512)) << "block " << b;
    }
    board.Put(FakeBoard::J11, std::string(logical.size(), 0));
    auto r = disk.Do(board, DISK_READ, 0, FakeBoard::J11, RX50_BLOCKS * 512);
    ASSERT_EQ(r.status, BLOCK_STATUS_OK);
    EXPECT_TRUE(board.Get(FakeBoard::J11, RX50_BLOCKS * 512) == logical);
    // A read of logical block 0 reads byte offset 5120 of the image.
    auto one = disk.Do(board, DISK_READ, 0, FakeBoard::J11 + 0x7F000, 512);
    ASSERT_EQ(one.status, BLOCK_STATUS_OK);
    EXPECT_EQ(board.Get(FakeBoard::J11 + 0x7F000, 512), image.substr(5120, 512));
  }
}

}  // namespace
