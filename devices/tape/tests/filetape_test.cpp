// The FileTape type on the request road: device lines, requests raised
// through the simulated board on real TAP/TIX pairs, the frame's notices,
// the status pair and the exit.
#include "devices/tape/filetape.h"

#include <gtest/gtest.h>

#include "core/framework/devicetable.h"
#include "core/framework/requests.h"
#include "devices/disk/blockstatus.h"
#include "devices/disk/tests/roadtest.h"
#include "devices/disk/tests/storagetest.h"
#include "devices/tape/tapeprotocol.h"
#include "testsupport/waits.h"

DeviceType* const gDeviceTypeTable[] = {&gFileTapeType, nullptr};

namespace {

BlockPacket Packet(uint16_t function, uint16_t flags, uint32_t field10 = 0, uint32_t field14 = 0,
                   uint32_t done = 0) {
  BlockPacket p{};
  p.function = function;
  p.offset = 0xABCD0000DEADull;  // the position word comes back; the high half stays
  p.buffer = field10;
  p.count = field14;
  p.done = done;
  p.functionWord = flags;
  return p;
}

std::string Index(std::initializer_list<uint16_t> lengths) {
  std::string out;
  for (uint16_t n : lengths) {
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
  }
  return out;
}

struct TapeRoad : RoadTest {
  TapeRoad() { gTapeUnitCounter = 0; }
};

TEST_F(TapeRoad, ConfigurationErrors) {
  struct Case {
    std::string options, message;
  } cases[] = {
      {"", "Must specify /Name option"},
      {"/Name:" + dir.File("t") + " /MaxSize:10 /WriteProtect:ON",
       "Cannot specify both /Maxsize and /Writeprotect:On options"},
      {"/WriteProtect:YES /MaxSize:10 /Name:" + dir.File("t"),
       "Cannot specify both /Maxsize and /Writeprotect:On options"},
      {"/Name:" + dir.File("t") + " /MaxSize:0", "MaxSize must be from 1 to 4194303"},
      {"/Name:" + dir.File("t") + " /Density:1600", "Invalid option"},
  };
  for (const Case& c : cases) {
    HookCall call = ExpectHook([&] { Create(&gFileTapeType, c.options); });
    EXPECT_EQ(call.kind, HookCall::CONFIG) << c.options;
    EXPECT_EQ(call.message, c.message) << c.options;
  }
  dir.Write("dir.TAP/x", "");
  HookCall call = ExpectHook([&] { Create(&gFileTapeType, "/MaxSize:99 /Name:" + dir.File("dir")); });
  EXPECT_EQ(call.message, "Access denied: path specifies a directory, not a file");
  EXPECT_EQ(errorPosition.substr(0, 5), "/Name");
}

TEST_F(TapeRoad, SessionThroughTheBoard) {
  Unit* tape = Line(&gFileTapeType, "/Name:" + dir.File("S.DAT") + " /Notify:ON /Logging:ON");
  Unit* idle = Line(&gFileTapeType, "/Mount:OFF");
  EXPECT_STREQ(tape->name, "Tape#0");
  EXPECT_STREQ(idle->name, "Tape#1");
  EXPECT_EQ(Word(tape, 0), 1u);
  EXPECT_EQ(Word(idle, 0), 0u);

  const std::string a = Pattern(100, 1), b = Pattern(200, 2), c = Pattern(300, 3);
  uint32_t position = 0;
  for (const std::string* record : {&a, &b, &c}) {
    PutJ11(0x1000, *record);
    BlockPacket w = Raise(tape, Packet(9, 0, J11_MEMORY_BASE + 0x1000, static_cast<uint32_t>(record->size())));
    EXPECT_EQ(w.status, BLOCK_STATUS_OK);
    EXPECT_EQ(w.offset, 0xABCD00000000ull | ++position);
  }
  EXPECT_EQ(Raise(tape, Packet(13, 0)).status, BLOCK_STATUS_OK);
  BlockPacket rewind = Raise(tape, Packet(1, 0));
  EXPECT_EQ(rewind.status, BLOCK_STATUS_OK);
  EXPECT_EQ(rewind.offset & 0xFFFFFFFF, 0u);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, FrameNotice::NOTICE_TAPE_DISMOUNT);
  EXPECT_EQ(notices[0].ask, 1u);
  EXPECT_TRUE(TempDir::Read(dir.File("S.TAP")) == a + b + c);
  EXPECT_EQ(TempDir::Read(dir.File("S.TIX")), Index({100, 200, 300, 0}));

  BlockPacket longRead = Raise(tape, Packet(2, 0, J11_MEMORY_BASE + 0x4000, 80));
  EXPECT_EQ(longRead.status, BLOCK_STATUS_LONG_RECORD);
  EXPECT_EQ(longRead.done, 100u);
  EXPECT_TRUE(GetJ11(0x4000, 80) == a.substr(0, 80));
  BlockPacket space = Raise(tape, Packet(7, 0, 5, 0));
  EXPECT_EQ(space.status, BLOCK_STATUS_TAPEMARK);
  EXPECT_EQ(space.buffer, 2u);  // records spaced
  EXPECT_EQ(space.offset & 0xFFFFFFFF, 4u);

  // Unload: dismounted, DeviceBlock offline, both notices.
  notices.clear();
  BlockPacket unload = Raise(tape, Packet(1, TAPE_FLAG_UNLOAD));
  EXPECT_EQ(unload.status, BLOCK_STATUS_OK);
  EXPECT_EQ(Word(tape, 0), 0u);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].kind, FrameNotice::NOTICE_UNIT_STATUS);
  EXPECT_EQ(notices[1].kind, FrameNotice::NOTICE_TAPE_DISMOUNT);
  BlockPacket none = Raise(tape, Packet(2, 0, J11_MEMORY_BASE, 10));
  EXPECT_EQ(none.status, BLOCK_STATUS_NOT_READY);
  EXPECT_EQ(none.offset & 0xFFFFFFFF, 0u);

  // The status pair mounts the idle unit and reports it.
  const StorageChangeStatusOp change = gFileTapeType.status->ChangeStatus.storage;
  int32_t state = 1;
  EXPECT_EQ(change(idle, &state, dir.File("S.TAP").c_str(), 0, 4096, 0, 0, 0), nullptr);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(MediaState(), 1u);
  EXPECT_EQ(Word(idle, 0), 1u);
  const char* name = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(gFileTapeType.status->QueryStatus.storage(idle, nullptr, &name, nullptr, &size, nullptr, nullptr,
                                                      nullptr),
            0x14u);
  EXPECT_STREQ(name, dir.File("S.TAP").c_str());
  EXPECT_EQ(size, 4096u);
  BlockPacket read = Raise(idle, Packet(2, 0, J11_MEMORY_BASE + 0x4000, 1000));
  EXPECT_EQ(read.status, BLOCK_STATUS_OK);
  EXPECT_EQ(read.done, 100u);

  // Hostile packets through the road: refused, and the files unchanged.
  for (BlockPacket p : {Packet(9, 0, J11_MEMORY_BASE, 0x10000), Packet(9, TAPE_FLAG_PAD, J11_MEMORY_BASE, 10, 70000),
                        Packet(9, TAPE_FLAG_NIBBLES, J11_MEMORY_BASE, 7), Packet(0xFFFF, 0xFFFF, ~0u, ~0u, ~0u)}) {
    uint16_t status = Raise(idle, p).status;
    EXPECT_TRUE(status == BLOCK_STATUS_BAD_REQUEST || status == BLOCK_STATUS_ERROR) << status;
  }
  EXPECT_TRUE(TempDir::Read(dir.File("S.TAP")) == a + b + c);
}

// A record reported written is in the index at once (a killed program
// keeps it), and exit closes the container. A request that a request thread
// took up before the exit and serves only after the unit was deleted still
// finds the unit and its medium, and answers not ready.
TEST_F(TapeRoad, ExitClosesAndALateRequestFindsTheUnitDismounted) {
  Unit* tape = Line(&gFileTapeType, "/Name:" + dir.File("E") + " /MaxSize:64");
  PutJ11(0, "record");
  EXPECT_EQ(Raise(tape, Packet(10, 0, J11_MEMORY_BASE, 6)).status, BLOCK_STATUS_EOT);
  EXPECT_EQ(TempDir::Read(dir.File("E.TIX")), Index({6}));
  Delete(tape);
  EXPECT_EQ(TempDir::Read(dir.File("E.TIX")), Index({6}));
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(gFileTapeType.controllers, nullptr);

  EXPECT_EQ(Late(tape, Packet(2, 0, J11_MEMORY_BASE, 6)).status, BLOCK_STATUS_NOT_READY);
}

// Index page reads tell the test that a spacing has begun.
HANDLE gSpacingBegun;
bool SignallingRead(ImageFile* file, uint64_t offset, void* buffer, uint32_t count, uint32_t* moved,
                    uint32_t* error) {
  SetEvent(gSpacingBegun);
  return kImageFiles.ReadAt(file, offset, buffer, count, moved, error);
}

// Spacing over the marks of a sparse index of 2^31 entries would hold the
// unit's lock for a minute: deleting the unit at exit ends it at once.
TEST_F(TapeRoad, ExitEndsALongSpacing) {
  uint32_t error = 0;
  ImageFile* tix = kImageFiles.Open(dir.File("L.TIX").c_str(), IMAGE_READ_WRITE, IMAGE_SHARE_READ,
                                    IMAGE_OPEN_ALWAYS, IMAGE_RANDOM_ACCESS, &error);
  ASSERT_NE(tix, nullptr) << error;
  ASSERT_TRUE(kImageFiles.SetLength(tix, 1ull << 32, &error)) << error;
  kImageFiles.Close(tix);
  Unit* tape = Line(&gFileTapeType, "/Name:" + dir.File("L"));

  ImageFileOps files = kImageFiles;
  files.ReadAt = SignallingRead;
  gSpacingBegun = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const FarPointer at = MakeFarPointer(0x3000, 0x800);
  BlockPacket space = Packet(7, TAPE_FLAG_PAD, 0xFFFFFFFF, 0);
  ASSERT_TRUE(SimWriteMemory(board(), FarToLinear(at), &space, sizeof space));
  gImageFiles = &files;
  ASSERT_TRUE(SimRaiseRequest(board(), UnitRequest{tape->physicalIndex, REQUEST_BLOCK_IO, at}));
  EXPECT_EQ(WaitForSingleObject(gSpacingBegun, HANG_WAIT_MS), WAIT_OBJECT_0);
  Delete(tape);
  gImageFiles = &kImageFiles;
  EXPECT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS));
  BlockPacket back{};
  SimReadMemory(board(), FarToLinear(at), &back, sizeof back);
  EXPECT_EQ(back.status, BLOCK_STATUS_NOT_READY);
  EXPECT_LT(back.buffer, 0xFFFFFFFFu);  // records spaced before the end
  CloseHandle(gSpacingBegun);
}

// The unit dialogs ask for the status while a request holds the unit (a
// slow file, a spacing over a long tape): they are answered at once, with
// the state the last request left, not once the request is done.
TEST_F(TapeRoad, TheStatusQueryDoesNotWaitForARequestUnderWay) {
  Unit* tape = Line(&gFileTapeType, "/Name:" + dir.File("Q") + " /MaxSize:4096");
  PutJ11(0, "record");
  ASSERT_EQ(Raise(tape, Packet(9, 0, J11_MEMORY_BASE, 6)).status, BLOCK_STATUS_OK);
  ASSERT_EQ(Raise(tape, Packet(1, 0)).status, BLOCK_STATUS_OK);

  HeldReads reads;
  const FarPointer at = Post(tape, Packet(2, 0, J11_MEMORY_BASE + 0x100, 6));
  ASSERT_TRUE(reads.WaitHeld());

  int32_t state = -2;
  const char* name = nullptr;
  uint32_t writeProtect = 2, size = 0;
  EXPECT_TRUE(reads.ReturnsWhileHeld(
      [&] { FileTapeQueryStatus(tape, &state, &name, &writeProtect, &size, nullptr, nullptr, nullptr); }))
      << "the query waited for the request";
  EXPECT_EQ(Answer(tape, at).status, BLOCK_STATUS_OK);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(name, dir.File("Q.TAP"));
  EXPECT_EQ(writeProtect, 0u);
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(GetJ11(0x100, 6), "record");
}

}  // namespace
