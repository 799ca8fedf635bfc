// The disk types on the request road: device lines, DeviceBlock words,
// BLOCK_IO requests raised through the simulated board on real image files,
// events, the status pair and the exit.
#include "devices/disk/disktypes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/framework/devicetable.h"
#include "core/framework/requests.h"
#include "core/log/syserror.h"
#include "devices/disk/blockstatus.h"
#include "devices/disk/tests/roadtest.h"
#include "devices/disk/tests/storagetest.h"
#include "sim/floppy/floppystandin.h"

DeviceType* const gDeviceTypeTable[] = {&gFileDiskType, &gClusterDiskType, &gFloppyDiskType, &gMemDiskType,
                                        &gXmsDiskType,  &gEmmDiskType,     nullptr};

namespace {

BlockPacket Packet(uint16_t function, uint64_t offset, uint32_t buffer, uint32_t count, uint16_t fill = 0) {
  BlockPacket p{};
  p.function = function;
  p.offset = offset;
  p.buffer = buffer;
  p.count = count;
  p.functionWord = fill;
  p.done = 0xD0D0D0D0;
  return p;
}

std::string SystemText(uint32_t error) {
  char text[512];
  HostErrorText(error, text, sizeof text);
  return text;
}

struct DiskRoad : RoadTest {
  DiskRoad() { gDiskUnitCounter = 0; }
};

// Every configuration error of the disk types, with the option it marks.
TEST_F(DiskRoad, ConfigurationErrors) {
  std::string image = dir.Write("img.dsk", std::string(4096, 1));
  struct Case {
    DeviceType* type;
    std::string options, message, marked;
  } cases[] = {
      {&gFileDiskType, "/Size:10", "Must specify /Name option", ""},
      {&gFileDiskType, "/Name:" + image + " /Colour:red", "Invalid option", ""},
      {&gFileDiskType, "/Name:" + image + " /Mount:maybe", "Option value must be ON, OFF, YES or NO", ""},
      {&gFileDiskType, "/Name:" + image + " /RX50:ON /Size:801", "RX50 disk size must be 800 blocks", "/RX50"},
      {&gFileDiskType, "/Size:801 /Name:" + image + " /RX50:ON", "RX50 disk size must be 800 blocks", "/Size"},
      {&gFileDiskType, "/Name:" + dir.File("none.dsk"), SystemText(2), "/Name"},
      {&gFileDiskType, "/Name:" + image + " /Size:4", "Cannot specify a size smaller than the actual file size",
       "/Size"},
      {&gClusterDiskType, "/WriteProtect:ON /Size:9 /Name:" + image,
       "Cannot specify a size larger than the actual size of a write protected file", "/Size"},
      {&gFileDiskType, "/Name:" + dir.path(), "Access denied: path specifies a directory, not a file", "/Name"},
      // Refused after the open made the file: none is left behind.
      {&gFileDiskType, "/WriteProtect:ON /Size:9 /Name:" + dir.File("new.dsk"),
       "Cannot specify a size larger than the actual size of a write protected file", "/Size"},
      {&gMemDiskType, "/WriteProtect:ON /Size:9 /Name:" + dir.File("new.dsk"),
       "Cannot specify a size larger than the actual size of a write protected file", "/Size"},
      {&gMemDiskType, "", "Must specify either /Name or /Size option", ""},
      {&gMemDiskType, "/Size:8388608", "Size must be from 0 to 8388607", ""},
      {&gXmsDiskType, "/WriteProtect:ON /WriteBack:ON /Name:" + image,
       "Cannot specify writeback to a write protected file", ""},
      {&gEmmDiskType, "/WriteBack:YES /WriteProtect:YES /Name:" + image,
       "Cannot specify writeback to a write protected file", ""},
      {&gMemDiskType, "/WriteBack:ON /Size:10", "Must specify a file name if writeback is specified", "/WriteBack"},
      {&gMemDiskType, "/Name:" + image + " /Size:7",
       "Cannot specify a size smaller than the actual file size", "/Size"},
      {&gFloppyDiskType, "", "Must specify either /Name or /Drive option", ""},
      {&gFloppyDiskType, "/Name:C:", "Illegal floppy drive name", ""},
      {&gFloppyDiskType, "/Name:AB", "Illegal floppy drive name", ""},
      {&gFloppyDiskType, "/Name:a /Drive:1", "Cannot specify both /Name and /Drive options", ""},
      {&gFloppyDiskType, "/Drive:2", "Drive must be from 0 to 1", ""},
  };
  for (const Case& c : cases) {
    errorPosition.clear();
    HookCall call = ExpectHook([&] { Create(c.type, c.options); });
    EXPECT_EQ(call.kind, HookCall::CONFIG) << c.options;
    EXPECT_EQ(call.message, c.message) << c.options;
    if (!c.marked.empty()) {
      EXPECT_EQ(errorPosition.substr(0, c.marked.size()), c.marked) << c.options;
    }
  }
  EXPECT_EQ(TempDir::Read(image).size(), 4096u);
  EXPECT_EQ(GetFileAttributesA(dir.File("new.dsk").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A /Size whose digits run past 32 bits, in any radix, is refused as any
// size out of range is, and neither grows an image nor makes one.
TEST_F(DiskRoad, ASizePastThirtyTwoBitsIsRefusedAndChangesNoFile) {
  const std::string image = dir.Write("img.dsk", std::string(4096, 1));
  const std::string missing = dir.File("new.dsk");
  for (const char* size : {"4294967295", "4294967296", "4294967306", "4294967306.", "0x10000000A", "040000000012",
                           "99999999999999999999"}) {
    for (const std::string& name : {image, missing}) {
      HookCall call = ExpectHook([&] { Line(&gFileDiskType, "/Name:" + name + " /Size:" + size); });
      EXPECT_EQ(call.kind, HookCall::CONFIG) << size << " " << name;
      EXPECT_EQ(call.message, "Size must be from 0 to 4294967294") << size << " " << name;
    }
  }
  EXPECT_EQ(TempDir::Read(image), std::string(4096, 1));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Units are numbered by the shared counter in configuration order; floppy
// units by their drive.
TEST_F(DiskRoad, UnitNumbersAndNames) {
  std::string a = dir.Write("a.dsk", std::string(1024, 0)), b = dir.Write("b.dsk", std::string(1024, 0));
  Unit* first = Line(&gFileDiskType, "/Name:" + a);
  Unit* second = Line(&gClusterDiskType, "/Name:" + b);
  Unit* memory = Line(&gMemDiskType, "/Size:4");
  Unit* named = Line(&gFileDiskType, "/Mount:OFF /UnitName:SYS");
  Unit* floppy = Line(&gFloppyDiskType, "/Name:b: /Mount:OFF");
  EXPECT_EQ(first->number, 0u);
  EXPECT_STREQ(first->name, "Disk#0");
  EXPECT_EQ(second->number, 1u);
  EXPECT_STREQ(second->name, "Disk#1");
  EXPECT_EQ(memory->number, 2u);
  EXPECT_STREQ(memory->name, "Disk#2");
  EXPECT_EQ(named->number, 3u);
  EXPECT_STREQ(named->name, "SYS");
  EXPECT_EQ(floppy->number, 1u);
  EXPECT_STREQ(floppy->name, "B:");
  const char* drive = nullptr;
  int32_t state = 0;
  EXPECT_EQ(gFloppyDiskType.status->QueryStatus.storage(floppy, &state, &drive, nullptr, nullptr, nullptr, nullptr,
                                                        nullptr),
            0x0Du);
  EXPECT_STREQ(drive, "\\\\.\\B:");
  EXPECT_EQ(state, -1);
  EXPECT_EQ(gMemDiskType.status->QueryStatus.storage(memory, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr),
            0x0Eu);
}

// Requests raised through the simulated board read and write the image
// files; each ends with the packet written back and BLOCK_DONE.
TEST_F(DiskRoad, RequestsReadAndWriteTheImages) {
  std::string file = dir.Write("file.dsk", std::string(16 * 512, 'f'));
  std::string rx50 = dir.Write("rx50.dsk", std::string(800 * 512, 'r'));
  std::string mem = dir.Write("mem.dsk", std::string(8 * 512, 'm'));
  Unit* f = Line(&gFileDiskType, "/Name:" + file + " /Flush:ON");
  Unit* r = Line(&gFileDiskType, "/Name:" + rx50 + " /RX50:ON /Logging:ON");
  Unit* m = Line(&gMemDiskType, "/Name:" + mem + " /WriteBack:ON /Size:16");
  EXPECT_EQ(Word(f, 0), 1u);
  EXPECT_EQ(Word(f, 2), 0u);
  EXPECT_EQ(Long(f, 4), 16u);
  EXPECT_EQ(Long(r, 4), 800u);
  EXPECT_EQ(Long(m, 4), 16u);
  EXPECT_EQ(TempDir::Read(mem).size(), 16u * 512);  // written back at mount: full size at once

  const std::string data = Pattern(1000, 4);
  PutJ11(0x1000, data);
  for (Unit* unit : {f, r, m}) {
    BlockPacket w = Raise(unit, Packet(9, 512, J11_MEMORY_BASE + 0x1000, 1000, 128));
    EXPECT_EQ(w.status, BLOCK_STATUS_OK);
    EXPECT_EQ(w.done, 1000u);
    BlockPacket back = Raise(unit, Packet(2, 512, J11_MEMORY_BASE + 0x8000, 1024));
    EXPECT_EQ(back.status, BLOCK_STATUS_OK);
    EXPECT_TRUE(GetJ11(0x8000, 1024) == data + std::string(24, 0));
  }
  EXPECT_TRUE(TempDir::Read(file).substr(512, 1024) == data + std::string(24, 0));
  // Logical block 1 of the RX50 image is physical block 12.
  EXPECT_TRUE(TempDir::Read(rx50).substr(12 * 512, 512) == data.substr(0, 512));
  // The memory disk's file changes only when it is written back.
  EXPECT_EQ(TempDir::Read(mem).substr(512, 4), std::string(4, 'm'));
  Delete(m);
  EXPECT_TRUE(TempDir::Read(mem).substr(512, 1024) == data + std::string(24, 0));

  // A range one byte past the medium moves nothing and answers 11.
  BlockPacket past = Raise(f, Packet(2, 0, J11_MEMORY_BASE + 0x8000, 16 * 512 + 1));
  EXPECT_EQ(past.status, BLOCK_STATUS_BAD_REQUEST);
  EXPECT_EQ(past.done, 0u);
  EXPECT_TRUE(notices.empty());
}

// Write protection, going offline and dismounted units: statuses,
// DeviceBlock words, WM_UNITSTATUS and MEDIA_STATE.
TEST_F(DiskRoad, StatesAndTheStatusPair) {
  std::string image = dir.Write("s.dsk", std::string(4096, 's'));
  Unit* locked = Line(&gFileDiskType, "/Name:" + image + " /WriteProtect:ON");
  Unit* spare = Line(&gFileDiskType, "/Mount:OFF");
  EXPECT_EQ(Word(locked, 2), 1u);
  EXPECT_EQ(Raise(locked, Packet(9, 0, J11_MEMORY_BASE, 512)).status, BLOCK_STATUS_WRITE_PROTECTED);
  EXPECT_TRUE(notices.empty());  // already write-protected: nothing changed

  BlockPacket offline = Raise(locked, Packet(1, 0, 0, 0));
  EXPECT_EQ(offline.status, BLOCK_STATUS_OK);
  EXPECT_EQ(Word(locked, 0), 0u);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, FrameNotice::NOTICE_UNIT_STATUS);
  EXPECT_EQ(notices[0].unit, locked);
  EXPECT_EQ(Raise(locked, Packet(2, 0, J11_MEMORY_BASE, 512)).status, BLOCK_STATUS_NOT_READY);
  EXPECT_EQ(Raise(locked, Packet(0, 0, 0, 0)).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Word(locked, 0), 1u);

  // A dismounted unit answers 8 and leaves its DeviceBlock alone.
  EXPECT_EQ(Word(spare, 0), 0u);
  notices.clear();
  BlockPacket none = Raise(spare, Packet(2, 0, J11_MEMORY_BASE, 512));
  EXPECT_EQ(none.status, BLOCK_STATUS_NOT_READY);
  EXPECT_EQ(none.done, 0xD0D0D0D0u);
  EXPECT_TRUE(notices.empty());

  // Mounting through the status pair posts MEDIA_STATE and writes the block.
  const StorageChangeStatusOp change = gFileDiskType.status->ChangeStatus.storage;
  int32_t state = 1;
  EXPECT_EQ(change(spare, &state, image.c_str(), 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(MediaState(), 1u);
  EXPECT_EQ(Word(spare, 0), 1u);
  EXPECT_EQ(Long(spare, 4), 8u);
  PutJ11(0, Pattern(512, 1));
  EXPECT_EQ(Raise(spare, Packet(9, 512, J11_MEMORY_BASE, 512)).status, BLOCK_STATUS_OK);
  state = -1;
  EXPECT_EQ(change(spare, &state, image.c_str(), 1, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(MediaState(), 2u);  // offline, write-protected
  EXPECT_EQ(Word(spare, 0), 0u);
  EXPECT_TRUE(TempDir::Read(image).substr(512, 512) == Pattern(512, 1));
}

// The unit dialogs ask for the status while a request holds the unit (a
// slow file or drive): they are answered at once, with the state that the
// last request or change left, not once the request is done.
TEST_F(DiskRoad, TheStatusQueryDoesNotWaitForARequestUnderWay) {
  std::string image = dir.Write("q.dsk", Pattern(8 * 512, 4));
  Unit* disk = Line(&gFileDiskType, "/Mount:OFF");
  int32_t state = 1;
  ASSERT_EQ(gFileDiskType.status->ChangeStatus.storage(disk, &state, image.c_str(), 1, 8, 0, 0, 0), nullptr);
  SimTakeEvents(board());

  HeldReads reads;
  const FarPointer at = Post(disk, Packet(2, 512, J11_MEMORY_BASE, 512));
  ASSERT_TRUE(reads.WaitHeld());
  const char* name = nullptr;
  uint32_t writeProtect = 2, size = 0, writeBack = 2, rx50 = 2;
  state = -2;
  EXPECT_TRUE(reads.ReturnsWhileHeld([&] {
    EXPECT_EQ(DiskQueryStatus(disk, &state, &name, &writeProtect, &size, &writeBack, &rx50, nullptr), 12u);
  })) << "the query waited for the request";
  EXPECT_EQ(Answer(disk, at).status, BLOCK_STATUS_OK);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(name, image);
  EXPECT_EQ(writeProtect, 1u);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(writeBack, 0u);
  EXPECT_EQ(rx50, 0u);
  EXPECT_TRUE(GetJ11(0, 512) == Pattern(8 * 512, 4).substr(512, 512));
}

// A write-back that fails at exit is shown with the image's name as title;
// the old image stays whole where nothing could be written.
TEST_F(DiskRoad, WriteBackFailureAtExit) {
  std::string image = dir.Write("wb.dsk", std::string(4096, 'w'));
  Unit* m = Line(&gEmmDiskType, "/Name:" + image + " /WriteBack:ON");
  PutJ11(0, Pattern(512, 2));
  EXPECT_EQ(Raise(m, Packet(9, 0, J11_MEMORY_BASE, 512)).status, BLOCK_STATUS_OK);
  {
    FaultyFiles faults;
    faults.writeError = 1117;
    Delete(m);
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, FrameNotice::NOTICE_EXIT_FAILURE);
  EXPECT_EQ(notices[0].text, SystemText(1117));
  EXPECT_EQ(notices[0].title, image);
  EXPECT_EQ(TempDir::Read(image), std::string(4096, 'w'));
  EXPECT_EQ(gEmmDiskType.controllers, nullptr);
}

// Hostile packets through the road: each answered with a status and
// BLOCK_DONE; board memory outside the buffer stays as it was.
TEST_F(DiskRoad, HostilePacketsAreAnswered) {
  std::string image = dir.Write("h.dsk", std::string(4096, 'h'));
  Unit* f = Line(&gFileDiskType, "/Name:" + image);
  const std::string guard = GetJ11(0, 0x10000);
  struct Case {
    BlockPacket packet;
    uint16_t status;
  } cases[] = {
      {Packet(0xFFFF, UINT64_MAX, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF), BLOCK_STATUS_OK},
      {Packet(2, UINT64_MAX, J11_MEMORY_BASE, 0xFFFFFFFF), BLOCK_STATUS_BAD_REQUEST},
      {Packet(2, 0, 0xFFFFFFFF, 16), BLOCK_STATUS_BAD_REQUEST},
      {Packet(2, 0, 0xC00000, 16), BLOCK_STATUS_ERROR},
      {Packet(9, 0, 0xC00000, 16), BLOCK_STATUS_ERROR},
      {Packet(4, 0, J11_MEMORY_BASE + 0x3FFFF0, 0x20), BLOCK_STATUS_BAD_REQUEST},
      {Packet(9, 4000, J11_MEMORY_BASE, 96, 0xFFFF), BLOCK_STATUS_OK},
  };
  for (const Case& c : cases) {
    BlockPacket back = Raise(f, c.packet);
    EXPECT_EQ(back.status, c.status) << "function " << c.packet.function;
  }
  EXPECT_TRUE(GetJ11(0, 0x10000) == guard);
  std::string after = TempDir::Read(image);
  EXPECT_EQ(after.size(), 4096u);
  EXPECT_EQ(after.substr(0, 4000), std::string(4000, 'h'));
}

// A Floppy unit on a stand-in drive: size and interleave from the geometry,
// offline with its DeviceBlock words when the diskette goes.
TEST_F(DiskRoad, FloppyDrive) {
  FloppyStandIn drives;
  const std::string image = Pattern(409600, 5);
  drives.Insert(1, dir.Write("rx50.img", image), FloppyStandIn::Rx50());
  Unit* floppy = Line(&gFloppyDiskType, "/Drive:1");
  EXPECT_EQ(floppy->number, 1u);
  EXPECT_EQ(Word(floppy, 0), 1u);
  EXPECT_EQ(Long(floppy, 4), 800u);
  BlockPacket r = Raise(floppy, Packet(2, 0, J11_MEMORY_BASE, 512));
  EXPECT_EQ(r.status, BLOCK_STATUS_OK);
  EXPECT_TRUE(GetJ11(0, 512) == image.substr(5120, 512));  // logical 0 is physical 10
  drives.Eject(1);
  EXPECT_EQ(Raise(floppy, Packet(2, 0, J11_MEMORY_BASE, 512)).status, BLOCK_STATUS_ERROR);
  EXPECT_EQ(Word(floppy, 0), 0u);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, FrameNotice::NOTICE_UNIT_STATUS);
  drives.Insert(1, dir.Write("hd.img", std::string(1474560, 0)), FloppyStandIn::Floppy144());
  EXPECT_EQ(Raise(floppy, Packet(0, 0, 0, 0)).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Word(floppy, 0), 1u);
  EXPECT_EQ(Long(floppy, 4), 2880u);
}

// On a board kind whose J11 memory is mapped, whole blocks go straight
// between the file and PDP-11 memory.
struct MappedDiskRoad : RoadTest {
  MappedDiskRoad() : RoadTest(6) { gDiskUnitCounter = 0; }
};

TEST_F(MappedDiskRoad, DirectTransfers) {
  const std::string image = Pattern(64 * 512, 6);
  std::string path = dir.Write("d.dsk", image);
  Unit* f = Line(&gFileDiskType, "/Name:" + path);
  BlockPacket r = Raise(f, Packet(2, 1024, J11_MEMORY_BASE + 0x20000, 20 * 512));
  EXPECT_EQ(r.status, BLOCK_STATUS_OK);
  EXPECT_TRUE(GetJ11(0x20000, 20 * 512) == image.substr(1024, 20 * 512));
  PutJ11(0x30000, Pattern(4096, 33));
  EXPECT_EQ(Raise(f, Packet(10, 8192, J11_MEMORY_BASE + 0x30000, 4096)).status, BLOCK_STATUS_OK);
  EXPECT_TRUE(TempDir::Read(path).substr(8192, 4096) == Pattern(4096, 33));
}

// A request that a request thread took up before the exit and serves only
// after the unit was deleted still finds the unit and its medium, and
// answers not ready.
TEST_F(DiskRoad, ALateRequestFindsADeletedUnitDismounted) {
  std::string file = dir.Write("late.dsk", std::string(8 * 512, 'l'));
  Unit* disk = Line(&gFileDiskType, "/Name:" + file);
  Delete(disk);
  EXPECT_EQ(Late(disk, Packet(2, 0, J11_MEMORY_BASE, 512)).status, BLOCK_STATUS_NOT_READY);
}

}  // namespace
