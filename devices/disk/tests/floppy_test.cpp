// Floppy units on a stand-in drive: the geometry decides size and RX50
// interleave; an empty or changed drive leaves the unit offline.
#include <gtest/gtest.h>

#include "core/util/strings.h"
#include "devices/disk/tests/diskunit.h"
#include "sim/floppy/floppystandin.h"

namespace {

struct FloppyTest : ::testing::Test {
  FloppyTest() {
    m = NewDiskMedium();
    m->isDrive = 1;
    m->name = MakeDevicePath("A:");
    m->buffer = static_cast<uint8_t*>(Allocate(DISK_TRANSFER_BUFFER_SIZE));
    m->bufferSize = DISK_TRANSFER_BUFFER_SIZE;
  }
  ~FloppyTest() override { FreeDiskMedium(m); }
  uint16_t Do(uint16_t function, uint32_t count, bool* flagsChanged = nullptr, bool* sizeChanged = nullptr) {
    bool f = false, s = false;
    done = 0;
    uint16_t status = DiskPerform(m, board.ops(), function, 0, FakeBoard::J11, count, 0, &done, &f, &s);
    if (flagsChanged) *flagsChanged = f;
    if (sizeChanged) *sizeChanged = s;
    return status;
  }
  TempDir dir;
  FakeBoard board;
  FloppyStandIn drives;
  DiskMedium* m;
  uint32_t done = 0;
};

TEST_F(FloppyTest, GeometryGivesSizeAndInterleave) {
  std::string image = Pattern(409600, 3);
  drives.Insert(0, dir.Write("rx50.img", image), FloppyStandIn::Rx50());
  bool sizeChanged = false;
  EXPECT_EQ(RefreshDriveState(m, &sizeChanged), BLOCK_STATUS_OK);
  EXPECT_TRUE(sizeChanged);
  EXPECT_EQ(m->state, DISK_ONLINE_STATE);
  EXPECT_EQ(m->rx50, 1u);
  EXPECT_EQ(m->size, 409600u);
  // Logical block 0 of an RX50 diskette is physical block 10.
  EXPECT_EQ(Do(DISK_READ, 512, nullptr, &sizeChanged), BLOCK_STATUS_OK);
  EXPECT_FALSE(sizeChanged);
  EXPECT_TRUE(board.Get(FakeBoard::J11, 512) == image.substr(5120, 512));
  EXPECT_EQ(drives.opens, 1);

  // The diskette is changed: the drive goes offline and is opened afresh; a
  // 1.44 MB diskette has no interleave.
  drives.Eject(0);
  EXPECT_EQ(Do(DISK_READ, 512), BLOCK_STATUS_ERROR);
  EXPECT_EQ(m->state, DISK_OFFLINE_STATE);
  std::string other = Pattern(1474560, 8);
  drives.Insert(0, dir.Write("hd.img", other), FloppyStandIn::Floppy144());
  EXPECT_EQ(Do(DISK_ONLINE, 0, nullptr, &sizeChanged), BLOCK_STATUS_OK);
  EXPECT_TRUE(sizeChanged);
  EXPECT_EQ(m->rx50, 0u);
  EXPECT_EQ(m->size, 1474560u);
  EXPECT_EQ(Do(DISK_READ, 1024), BLOCK_STATUS_OK);
  EXPECT_TRUE(board.Get(FakeBoard::J11, 1024) == other.substr(0, 1024));
  EXPECT_EQ(drives.opens, 2);
}

TEST_F(FloppyTest, EmptyDriveIsOfflineUnlessForcedOnline) {
  bool sizeChanged = false, flagsChanged = false;
  EXPECT_EQ(RefreshDriveState(m, &sizeChanged), BLOCK_STATUS_ERROR);
  EXPECT_EQ(m->state, DISK_OFFLINE_STATE);
  EXPECT_EQ(Do(DISK_READ, 512), BLOCK_STATUS_ERROR);

  drives.Insert(0, dir.Write("a.img", std::string(409600, 1)), FloppyStandIn::Rx50());
  EXPECT_EQ(Do(DISK_READ, 512, &flagsChanged), BLOCK_STATUS_OK);
  EXPECT_TRUE(flagsChanged);  // offline to online
  drives.Eject(0);
  EXPECT_EQ(Do(DISK_READ, 512, &flagsChanged), BLOCK_STATUS_ERROR);
  EXPECT_TRUE(flagsChanged);
  EXPECT_EQ(m->state, DISK_OFFLINE_STATE);
  EXPECT_EQ(m->handle, nullptr);

  // FORCEONLINE: online without a diskette; transfers fail with 7.
  m->forceOnline = 1;
  EXPECT_EQ(Do(DISK_ONLINE, 0), BLOCK_STATUS_OK);
  EXPECT_EQ(m->state, DISK_ONLINE_STATE);
  EXPECT_EQ(Do(DISK_READ, 0), BLOCK_STATUS_OK);
  m->size = 4096;
  EXPECT_EQ(Do(DISK_READ, 512), BLOCK_STATUS_ERROR);
  EXPECT_EQ(Do(DISK_WRITE, 512), BLOCK_STATUS_ERROR);
}

}  // namespace
