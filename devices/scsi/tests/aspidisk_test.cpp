// The AspiDisk type on the request road, against the SCSI target simulator:
// device lines, the online sequence, chunked and partial transfers on the
// simulated disk's image, sense statuses, polls and media changes.
#include "devices/scsi/aspidisk.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "core/framework/devicetable.h"
#include "core/framework/requests.h"
#include "core/framework/timer.h"
#include "devices/disk/blockstatus.h"
#include "devices/scsi/scsitarget.h"
#include "devices/scsi/tests/scsiroad.h"
#include "sim/scsi/simscsiport.h"
#include "testsupport/heapreuse.h"
#include "testsupport/waits.h"

DeviceType* const gDeviceTypeTable[] = {&gAspiDiskType, nullptr};

namespace {

std::vector<uint8_t> Opcodes(SimScsiTarget* t) {
  std::vector<uint8_t> out;
  for (const SimScsiLogEntry& e : t->Log()) out.push_back(e.cdb[0]);
  return out;
}

struct AspiDiskRoad : ScsiRoad {
  AspiDiskRoad() : ScsiRoad({&gAspiDiskType}) { gAspiDiskUnitCounter = 128; }

  // A simulated disk of blocks under a device name of its own.
  SimScsiTarget* Disk(const std::string& name, uint32_t blocks, uint32_t blockSize = 512) {
    SimScsiSetup setup;
    setup.file = dir.Write(name + ".IMG", Pattern(blocks * blockSize, 7));
    setup.blockSize = blockSize;
    image = setup.file;
    return SimScsiAttach(name, -1, 0, setup);
  }
  std::string image;
};

TEST_F(AspiDiskRoad, ConfigurationErrors) {
  const std::string disk = SimUniqueName("SD");
  Disk(disk, 4);
  const std::string tape = SimUniqueName("ST");
  SimScsiSetup tapeSetup;
  tapeSetup.kind = SIM_SCSI_TAPE;
  tapeSetup.file = dir.File("T.SIM");
  SimScsiAttach(tape, -1, 0, tapeSetup);
  const std::string failing = SimUniqueName("SF");
  SimScsiTarget* broken = Disk(failing, 4);
  SimScsiFault fault;
  fault.kind = SimScsiFault::SENSE;
  fault.senseKey = SENSE_HARDWARE_ERROR;
  fault.count = 100;
  broken->SetFault(fault);
  struct Case {
    std::string options, message;
  } cases[] = {
      {"/Unit:1 /Name:" + disk, "Cannot specify both /Name: and /Unit:"},
      {"/Name:" + disk + " /Unit:1", "Cannot specify both /Name: and /Unit:"},
      {"/Name:" + disk + " /Adapter:1", "Cannot specify both /Name: and /Adapter:"},
      {"/Adapter:1", "Must specify either /Name: or /Unit:"},
      {"/Name:" + disk + " /Drive:RA81", "Unknown drive name"},
      {"/Name:" + disk + " /Poll:61", "Poll must be from 0 to 60"},
      {"/Name:" + disk + " /Speed:1", "Invalid option"},
      {"/Name:NoSuchScsiDevice", "Unable to open ASPI \\\\.\\NoSuchScsiDevice"},
      {"/Name:" + tape, "ASPI \\\\.\\" + tape + " not a direct access device: 01"},
      {"/Name:" + failing, "Error getting device type: 04"},
  };
  for (const Case& c : cases) {
    HookCall call = ExpectHook([&] { Create(&gAspiDiskType, c.options); });
    EXPECT_EQ(call.kind, HookCall::CONFIG) << c.options;
    EXPECT_EQ(call.message, c.message) << c.options;
  }
}

TEST_F(AspiDiskRoad, NumbersNamesAndThePortAddress) {
  SimScsiSetup setup;
  setup.file = dir.Write("P.IMG", Pattern(4 * 512, 1));
  SimScsiAttachPort(1, 2, setup);
  Unit* byPort = Line(&gAspiDiskType, "/Adapter:1 /Unit:2 /Poll:0");
  EXPECT_EQ(byPort->number, 18);
  const char* name = nullptr;
  int32_t state = -5;
  EXPECT_EQ(AspiDiskQueryStatus(byPort, &state, &name, nullptr, nullptr, nullptr, nullptr, nullptr), 8u);
  EXPECT_STREQ(name, "Adapter 1, Unit 2");
  EXPECT_EQ(state, 0);
  // The port-addressed target holds its mutex: nobody else opens it.
  char mutexName[64];
  AspiMutexName(1, 2, mutexName, sizeof mutexName);
  EXPECT_STREQ(mutexName, "Pellix_AspiOpen_Adapter1_Unit 2");
  HANDLE other = nullptr;
  std::thread([&] { other = reinterpret_cast<HANDLE>(AspiOpen(1, 2, nullptr, nullptr)); }).join();
  EXPECT_EQ(other, nullptr);

  const std::string disk = SimUniqueName("SN");
  Disk(disk, 4);
  Unit* byName = Line(&gAspiDiskType, "/Name:" + disk + " /UnitName:DU1 /Poll:0");
  EXPECT_EQ(byName->number, 128);
  EXPECT_EQ(gAspiDiskUnitCounter, 129);
}

TEST_F(AspiDiskRoad, OnlineSequenceThenChunkedAndPartialTransfers) {
  const std::string disk = SimUniqueName("SD");
  SimScsiTarget* t = Disk(disk, 64);
  Unit* unit = Line(&gAspiDiskType, "/Name:" + disk + " /Poll:0");
  EXPECT_EQ(Word(unit, 0), 0);  // offline until the first request

  // 10000 bytes from offset 700: the first piece starts inside a block and
  // the last ends inside one; both are read first and merged, and without a
  // fill size zeros follow the data to the end of its last block.
  const std::string data = Pattern(10000, 3);
  PutJ11(BUF_OUT - J11_MEMORY_BASE, data);
  BlockPacket w = Raise(unit, Packet(9, 700, BUF_OUT, 10000));
  EXPECT_EQ(w.status, BLOCK_STATUS_OK);
  EXPECT_EQ(w.done, 10000u);
  EXPECT_EQ(Word(unit, 0), 1);
  EXPECT_EQ(Long(unit, 4), 64u);
  std::vector<uint8_t> expected = {SCSI_TEST_UNIT_READY, SCSI_START_STOP, SCSI_READ_CAPACITY, SCSI_MODE_SENSE6,
                                   SCSI_INQUIRY};
  std::vector<uint8_t> ops = Opcodes(t);
  ASSERT_GE(ops.size(), 5u);
  EXPECT_EQ(std::vector<uint8_t>(ops.begin() + 1, ops.begin() + 5),
            std::vector<uint8_t>(expected.begin(), expected.begin() + 4));
  // Two pieces: read-merge-write of 16 blocks, then of the 5 that remain.
  EXPECT_EQ(std::vector<uint8_t>(ops.begin() + 5, ops.end()),
            (std::vector<uint8_t>{SCSI_READ6, SCSI_WRITE6, SCSI_READ6, SCSI_WRITE6}));
  std::string file = TempDir::Read(image), before = Pattern(64 * 512, 7);
  EXPECT_TRUE(file.substr(0, 700) == before.substr(0, 700));
  EXPECT_TRUE(file.substr(700, 10000) == data);
  EXPECT_TRUE(file.substr(10700, 52) == std::string(52, 0));
  EXPECT_TRUE(file.substr(21 * 512) == before.substr(21 * 512));

  BlockPacket r = Raise(unit, Packet(2, 600, BUF_IN, 10200));
  EXPECT_EQ(r.status, BLOCK_STATUS_OK);
  EXPECT_EQ(r.done, 10200u);
  EXPECT_TRUE(GetJ11(BUF_IN - J11_MEMORY_BASE, 10200) == file.substr(600, 10200));
  // Compare: the first difference's offset within the transfer.
  std::string changed = file.substr(1024, 9000);
  changed[8500] ^= 1;
  PutJ11(BUF_OUT - J11_MEMORY_BASE, changed);
  BlockPacket c = Raise(unit, Packet(4, 1024, BUF_OUT, 9000));
  EXPECT_EQ(c.status, BLOCK_STATUS_COMPARE);
  EXPECT_EQ(c.done, 8500u);

  // 100 bytes with fill size 256: zeros to byte 255, the rest of the block kept.
  PutJ11(BUF_OUT - J11_MEMORY_BASE, Pattern(100, 9));
  EXPECT_EQ(Raise(unit, Packet(9, 0, BUF_OUT, 100, 256)).status, BLOCK_STATUS_OK);
  file = TempDir::Read(image);
  EXPECT_TRUE(file.substr(0, 100) == Pattern(100, 9));
  EXPECT_TRUE(file.substr(100, 156) == std::string(156, 0));
  EXPECT_TRUE(file.substr(256, 256) == before.substr(256, 256));
  // A fill size beyond the block is cut at the blocks written.
  EXPECT_EQ(Raise(unit, Packet(9, 512 * 63, BUF_OUT, 100, 4096)).status, BLOCK_STATUS_OK);
  EXPECT_EQ(TempDir::Read(image).size(), 64u * 512);

  // Past the end: the device's illegal request.
  EXPECT_EQ(Raise(unit, Packet(2, 63 * 512, BUF_IN, 1024)).status, BLOCK_STATUS_BAD_REQUEST);
  EXPECT_EQ(Raise(unit, Packet(6, 0, BUF_IN, 512)).status, BLOCK_STATUS_ERROR);
}

// A drive (or adapter) that answers GOOD to a read without moving the
// data: the board receives zeros, and a write merges its bytes into zeros,
// never into the bytes of the transfer before.
TEST_F(AspiDiskRoad, AReadThatMovesNothingGivesZeros) {
  const std::string disk = SimUniqueName("SZ");
  SimScsiTarget* t = Disk(disk, 16);
  Unit* unit = Line(&gAspiDiskType, "/Name:" + disk + " /Poll:0");
  SimScsiFault fault;
  fault.kind = SimScsiFault::NO_DATA;
  fault.opcode = SCSI_READ6;
  ASSERT_EQ(Raise(unit, Packet(2, 5 * 512, BUF_IN, 512)).status, BLOCK_STATUS_OK);  // block 5 in the buffer
  t->SetFault(fault);
  PutJ11(BUF_IN - J11_MEMORY_BASE, std::string(512, '\xEE'));
  BlockPacket r = Raise(unit, Packet(2, 0, BUF_IN, 512));
  EXPECT_EQ(r.status, BLOCK_STATUS_OK);
  EXPECT_EQ(GetJ11(BUF_IN - J11_MEMORY_BASE, 512).find_first_not_of('\0'), std::string::npos);

  ASSERT_EQ(Raise(unit, Packet(2, 5 * 512, BUF_IN, 512)).status, BLOCK_STATUS_OK);
  t->SetFault(fault);
  PutJ11(BUF_OUT - J11_MEMORY_BASE, Pattern(100, 9));
  // With a fill size the rest of the block is the drive's.
  EXPECT_EQ(Raise(unit, Packet(9, 0, BUF_OUT, 100, 256)).status, BLOCK_STATUS_OK);
  EXPECT_TRUE(TempDir::Read(image).substr(0, 512) == Pattern(100, 9) + std::string(412, 0));
}

TEST_F(AspiDiskRoad, SenseKeysFaultsAndAWrongBlockSize) {
  const std::string disk = SimUniqueName("SD");
  SimScsiTarget* t = Disk(disk, 16);
  Unit* unit = Line(&gAspiDiskType, "/Name:" + disk + " /Poll:0");
  ASSERT_EQ(Raise(unit, Packet(0, 0, 0, 0)).status, BLOCK_STATUS_OK);
  struct Case {
    SimScsiFault::Kind kind;
    uint8_t senseKey;
    uint16_t status;
  } cases[] = {
      {SimScsiFault::SENSE, SENSE_RECOVERED, BLOCK_STATUS_OK},
      {SimScsiFault::SENSE, SENSE_MEDIUM_ERROR, BLOCK_STATUS_ERROR},
      {SimScsiFault::SENSE, SENSE_ILLEGAL_REQUEST, BLOCK_STATUS_BAD_REQUEST},
      {SimScsiFault::BUSY, 0, BLOCK_STATUS_ERROR},
      {SimScsiFault::FAIL_CALL, 0, BLOCK_STATUS_ERROR},
      {SimScsiFault::TIMEOUT, 0, BLOCK_STATUS_ERROR},  // a request that timed out is no success
      {SimScsiFault::SENSE, SENSE_DATA_PROTECT, BLOCK_STATUS_WRITE_PROTECTED},
      {SimScsiFault::SENSE, SENSE_NOT_READY, BLOCK_STATUS_NOT_READY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 100 + c.senseKey);
    SimScsiFault fault;
    fault.kind = c.kind;
    fault.senseKey = c.senseKey;
    fault.opcode = SCSI_WRITE6;
    t->SetFault(fault);
    EXPECT_EQ(Raise(unit, Packet(9, 0, BUF_OUT, 512)).status, c.status);
  }
  // The data-protect answer set the write-protect word; not ready took the unit offline.
  EXPECT_EQ(Word(unit, 2), 1);
  EXPECT_EQ(Word(unit, 0), 0);

  // A device of 1024-byte blocks stays offline: everything but offline answers 8.
  const std::string big = SimUniqueName("SB");
  Disk(big, 8, 1024);
  Unit* wrong = Line(&gAspiDiskType, "/Name:" + big + " /Poll:0");
  for (uint16_t function : {0, 2, 9}) EXPECT_EQ(Raise(wrong, Packet(function, 0, BUF_IN, 512)).status, 8) << function;
  EXPECT_EQ(Raise(wrong, Packet(1, 0, 0, 0)).status, BLOCK_STATUS_OK);
}

TEST_F(AspiDiskRoad, PollsFollowTheLastRequestSkipBusyCommandsAndReportChanges) {
  const std::string disk = SimUniqueName("SP");
  SimScsiTarget* t = Disk(disk, 16);
  Unit* unit = Line(&gAspiDiskType, "/Name:" + disk + " /Poll:1");
  ASSERT_EQ(Raise(unit, Packet(2, 0, BUF_IN, 512)).status, BLOCK_STATUS_OK);
  SimTakeEvents(board());
  auto polls = [&] {
    size_t n = 0;
    for (const SimCall& call : SimCallLog(board())) {
      if (call.code == IOCTL_QUEUEREQUEST && call.args[0] == unit->physicalIndex && call.args[1] == REQUEST_MEDIA_POLL) n++;
    }
    return n;
  };
  // A medium change: the next poll finds the unit attention, the new
  // medium write-protected, and tells the board and the frame.
  SimClearCallLog(board());
  t->ChangeMedium(true);
  EXPECT_EQ(MediaState(), 3u);
  EXPECT_EQ(Word(unit, 2), 1);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().kind, FrameNotice::NOTICE_UNIT_STATUS);
  EXPECT_GE(polls(), 1u);
  int32_t state = 0;
  uint32_t locked = 0;
  AspiDiskQueryStatus(unit, &state, nullptr, &locked, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(locked, 1u);

  // While a command is outstanding no poll is queued.
  SimScsiHold(t, true);
  const FarPointer at = MakeFarPointer(0x3800, 0);
  BlockPacket p = Packet(2, 0, BUF_IN, 512);
  SimWriteMemory(board(), FarToLinear(at), &p, sizeof p);
  const uint32_t sent = SimScsiSent(t);
  ASSERT_TRUE(SimRaiseRequest(board(), UnitRequest{unit->physicalIndex, REQUEST_BLOCK_IO, at}));
  ASSERT_TRUE(SimScsiWaitSent(t, sent + 1, HANG_WAIT_MS));  // the read is outstanding
  SimClearCallLog(board());
  Sleep(2500);  // more than two poll periods
  EXPECT_EQ(polls(), 0u);
  SimScsiHold(t, false);
  ASSERT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS));
  EXPECT_EQ(SimTakeEvents(board())[0].code, EVENT_BLOCK_DONE);
}

// Deleted at exit, the unit keeps its record: a request that a request
// thread took up before the exit and serves after it is still answered.
TEST_F(AspiDiskRoad, ADeletedUnitKeepsItsRecordForALateRequest) {
  const std::string disk = SimUniqueName("SL");
  Disk(disk, 16);
  Unit* unit = Line(&gAspiDiskType, "/Name:" + disk + " /Poll:0");
  EXPECT_FALSE(ReleaseFreesBlock(unit->privateRecord, [&] { Delete(unit); })) << "the record was freed";
  Late(unit, Packet(2, 0, BUF_IN, 512));
}

}  // namespace
