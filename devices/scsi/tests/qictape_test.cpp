// The QICTAPE type on the request road, against a simulated QIC drive:
// header blocks on the medium, read-ahead, spaces within the ring, voided
// read-ahead, the filemark between writing and reading, hostile packets.
#include "devices/scsi/qictape.h"

#include <gtest/gtest.h>

#include "core/framework/devicetable.h"
#include "devices/disk/blockstatus.h"
#include "devices/scsi/scsicdb.h"
#include "devices/scsi/scsitapeformat.h"
#include "core/framework/requests.h"
#include "devices/scsi/tests/scsiroad.h"
#include "devices/tape/tapeprotocol.h"
#include "testsupport/waits.h"

DeviceType* const gDeviceTypeTable[] = {&gQicTapeType, nullptr};

namespace {

struct QicRoad : ScsiRoad {
  QicRoad() : ScsiRoad({&gQicTapeType}) { gQicTapeUnitCounter = 128; }
  Unit* Online(const std::string& name) {
    Unit* unit = Line(&gQicTapeType, "/Name:" + name);
    EXPECT_EQ(Raise(unit, Packet(0)).status, BLOCK_STATUS_OK);
    return unit;
  }
};

const uint8_t* Bytes(const SimTapeEntry& e) { return reinterpret_cast<const uint8_t*>(e.data.data()); }

TEST_F(QicRoad, RecordsAreHeadersAndBlocksReadBackThroughTheRing) {
  const std::string name = SimUniqueName("QT");
  SimScsiTarget* t = Tape(name, SIM_TAPE_QIC);
  Unit* unit = Online(name);
  EXPECT_EQ(t->TapeBlockSize(), 512u);
  const std::string a = Pattern(1000, 1), b = Pattern(300, 2);
  BlockPacket w = Write(unit, a);
  EXPECT_EQ(w.status, BLOCK_STATUS_OK);
  EXPECT_EQ(w.done, 1000u);
  EXPECT_EQ(Write(unit, b).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Raise(unit, Packet(13)).status, BLOCK_STATUS_OK);
  std::vector<SimTapeEntry> tape = t->TapeEntries();
  ASSERT_EQ(tape.size(), 6u);
  for (const SimTapeEntry& e : tape) EXPECT_EQ(e.data.size(), 512u);
  EXPECT_EQ(Bytes(tape[0])[0], 'b');
  EXPECT_EQ(Bytes(tape[0])[1], 2);
  EXPECT_EQ(QicHeaderLength(Bytes(tape[0])), 1000u);
  EXPECT_TRUE(QicHeaderValid(Bytes(tape[0])));
  EXPECT_TRUE(tape[1].data + tape[2].data.substr(0, 488) == a);
  EXPECT_EQ(Bytes(tape[3])[1], 1);
  EXPECT_EQ(Bytes(tape[5])[0], 'a');
  EXPECT_EQ(Bytes(tape[5])[1], 0);

  // Rewinding after writing closes the data with a filemark.
  EXPECT_EQ(Raise(unit, Packet(1)).status, BLOCK_STATUS_OK);
  tape = t->TapeEntries();
  ASSERT_EQ(tape.size(), 7u);
  EXPECT_TRUE(tape[6].mark);

  const std::string before = Got(1000);
  BlockPacket shortRead = Read(unit, 600);
  EXPECT_EQ(shortRead.status, BLOCK_STATUS_LONG_RECORD);
  EXPECT_EQ(shortRead.done, 1000u);
  EXPECT_TRUE(Got(1000) == a.substr(0, 600) + before.substr(600));
  BlockPacket r = Read(unit, 2000);
  EXPECT_EQ(r.status, BLOCK_STATUS_OK);
  EXPECT_EQ(r.done, 300u);
  EXPECT_TRUE(Got(300) == b);
  EXPECT_EQ(Read(unit, 2000).status, BLOCK_STATUS_TAPEMARK);
  EXPECT_EQ(Read(unit, 2000).status, BLOCK_STATUS_ERROR);  // the filemark passed over, then no more data

  // Back over what the ring still holds, to the beginning of the tape.
  EXPECT_EQ(Raise(unit, Packet(1)).status, BLOCK_STATUS_OK);
  ASSERT_EQ(Read(unit, 2000).status, BLOCK_STATUS_OK);
  BlockPacket back = Space(unit, TAPE_FLAG_REVERSE, 1, 0);
  EXPECT_EQ(back.status, BLOCK_STATUS_OK);
  EXPECT_EQ(back.buffer, 1u);
  EXPECT_EQ(Read(unit, 2000).done, 1000u);
  BlockPacket tooFar = Space(unit, TAPE_FLAG_REVERSE, 2, 0);
  EXPECT_EQ(tooFar.status, BLOCK_STATUS_BOT);
  EXPECT_EQ(tooFar.buffer, 1u);
  // Forward over a file: the mark after the second record; then the end
  // of the data.
  BlockPacket file = Space(unit, 0, 0, 1);
  EXPECT_EQ(file.status, BLOCK_STATUS_OK);
  EXPECT_EQ(file.count, 1u);
  EXPECT_EQ(Read(unit, 2000).status, BLOCK_STATUS_ERROR);
  EXPECT_EQ(Space(unit, 0, 1, 0).status, BLOCK_STATUS_EOT);
}

TEST_F(QicRoad, AWriteAfterReadingVoidsTheReadAheadForLaterReaders) {
  const std::string name = SimUniqueName("QV");
  SimScsiTarget* t = Tape(name, SIM_TAPE_QIC);
  Unit* unit = Online(name);
  const std::string a = Pattern(1000, 1), b = Pattern(300, 2), c = Pattern(200, 3);
  Write(unit, a);
  Write(unit, b);
  Raise(unit, Packet(13));
  ASSERT_EQ(Raise(unit, Packet(1)).status, BLOCK_STATUS_OK);
  ASSERT_EQ(Read(unit, 2000).done, 1000u);  // the drive has read ahead to the end
  EXPECT_EQ(Write(unit, c).status, BLOCK_STATUS_OK);
  std::vector<SimTapeEntry> tape = t->TapeEntries();
  ASSERT_EQ(tape.size(), 9u);
  const uint8_t* header = Bytes(tape[7]);
  EXPECT_EQ(header[0], 'b' | QIC_DISCARD_FLAG);
  EXPECT_EQ(header[15], 2);  // the second record's data block and the mark; its header not counted
  EXPECT_TRUE(QicHeaderValid(header));

  // A new unit on the same tape reads the first record, then the new one.
  const std::string again = SimUniqueName("QW");
  SimScsiSetup setup;
  setup.kind = SIM_SCSI_TAPE;
  setup.mode = SIM_TAPE_QIC;
  setup.file = dir.File(name + ".SIM");
  Raise(unit, Packet(1));  // closes the written data with its filemark
  SimScsiAttach(again, -1, 0, setup);
  Unit* reader = Online(again);
  EXPECT_EQ(Read(reader, 2000).done, 1000u);
  BlockPacket next = Read(reader, 2000);
  EXPECT_EQ(next.status, BLOCK_STATUS_OK);
  EXPECT_EQ(next.done, 200u);
  EXPECT_TRUE(Got(200) == c);
  EXPECT_EQ(Read(reader, 2000).status, BLOCK_STATUS_ERROR);
}

// Writing after reading gives up what the drive read ahead beyond the
// position, however far that went (it stops after a number of blocks, most
// often inside a record) and wherever the position is (a backward space
// moves it back within the ring): a later reader of the tape reads the
// records before the position, then the new one, then nothing more.
TEST_F(QicRoad, AWriteAfterReadingLeavesTheRecordsBeforeThenTheNewOneForLaterReaders) {
  struct Case {
    const char* what;
    uint32_t length, records, read, back;
  } cases[] = {
      {"12 records of 100 bytes, one read", 100, 12, 1, 0},
      {"12 records of 1000 bytes, one read", 1000, 12, 1, 0},
      {"12 records of 1500 bytes, one read", 1500, 12, 1, 0},
      {"the read-ahead reached the end", 1000, 3, 1, 0},
      {"a backward space within the ring", 100, 20, 10, 5},
      {"nothing read", 300, 12, 0, 0},
  };
  const std::string added = Pattern(700, 99);
  for (const Case& c : cases) {
    const std::string name = SimUniqueName("QA");
    Tape(name, SIM_TAPE_QIC);
    Unit* writer = Online(name);
    for (uint32_t i = 0; i < c.records; i++) ASSERT_EQ(Write(writer, Pattern(c.length, i)).status, BLOCK_STATUS_OK);
    ASSERT_EQ(Raise(writer, Packet(1)).status, BLOCK_STATUS_OK);
    for (uint32_t i = 0; i < c.read; i++) ASSERT_EQ(Read(writer, 2000).done, c.length) << c.what;
    if (c.back) {
      ASSERT_EQ(Space(writer, TAPE_FLAG_REVERSE, c.back, 0).status, BLOCK_STATUS_OK) << c.what;
    }
    EXPECT_EQ(Write(writer, added).status, BLOCK_STATUS_OK) << c.what;
    ASSERT_EQ(Raise(writer, Packet(1)).status, BLOCK_STATUS_OK);  // closes the written data with its filemark

    const std::string again = SimUniqueName("QB");
    SimScsiSetup setup;
    setup.kind = SIM_SCSI_TAPE;
    setup.mode = SIM_TAPE_QIC;
    setup.file = dir.File(name + ".SIM");
    SimScsiAttach(again, -1, 0, setup);
    Unit* reader = Online(again);
    for (uint32_t i = 0; i < c.read - c.back; i++) {
      BlockPacket r = Read(reader, 2000);
      EXPECT_EQ(r.status, BLOCK_STATUS_OK) << c.what << ", record " << i;
      EXPECT_TRUE(Got(c.length) == Pattern(c.length, i)) << c.what << ", record " << i;
    }
    BlockPacket r = Read(reader, 2000);
    EXPECT_EQ(r.status, BLOCK_STATUS_OK) << c.what << ", the new record";
    EXPECT_EQ(r.done, added.size()) << c.what << ", the new record";
    EXPECT_TRUE(Got(700) == added) << c.what << ", the new record";
    EXPECT_EQ(Read(reader, 2000).status, BLOCK_STATUS_ERROR) << c.what << ", after the new record";
  }
}

// A write whose place on tape the drive cannot be brought back to is
// refused and writes nothing; the unit then knows no place to write or read
// until a rewind, and writes no filemark where the drive happens to be.
TEST_F(QicRoad, AWriteThatCannotBePlacedIsRefusedAndLeavesTheTape) {
  const std::string name = SimUniqueName("QP");
  SimScsiTarget* t = Tape(name, SIM_TAPE_QIC);
  Unit* unit = Online(name);
  for (uint8_t i = 0; i < 12; i++) ASSERT_EQ(Write(unit, Pattern(100, i)).status, BLOCK_STATUS_OK);
  ASSERT_EQ(Raise(unit, Packet(1)).status, BLOCK_STATUS_OK);
  ASSERT_EQ(Read(unit, 2000).done, 100u);
  const std::vector<SimTapeEntry> before = t->TapeEntries();
  // Refused before it wrote, a write leaves nothing on tape to close.
  EXPECT_EQ(Raise(unit, Packet(9, 0, BUF_OUT, 65536)).status, BLOCK_STATUS_BAD_REQUEST);
  EXPECT_EQ(Read(unit, 2000).done, 100u);
  EXPECT_EQ(t->TapeEntries().size(), before.size());
  SimScsiFault fault;
  fault.kind = SimScsiFault::SENSE;
  fault.opcode = SCSI_READ6;
  fault.senseKey = SENSE_MEDIUM_ERROR;
  t->SetFault(fault);
  EXPECT_EQ(Write(unit, Pattern(300, 50)).status, BLOCK_STATUS_ERROR);
  EXPECT_EQ(Write(unit, Pattern(300, 50)).status, BLOCK_STATUS_ERROR);
  EXPECT_EQ(Read(unit, 2000).status, BLOCK_STATUS_ERROR);
  // Not even a filemark closes the refused writes: the drive's place is unknown.
  const std::vector<SimTapeEntry> after = t->TapeEntries();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); i++) EXPECT_TRUE(after[i].data == before[i].data) << "entry " << i;
  ASSERT_EQ(Raise(unit, Packet(1)).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Read(unit, 2000).done, 100u);
  EXPECT_TRUE(Got(100) == Pattern(100, 0));
}

TEST_F(QicRoad, ABadHeaderStopsTheReadAheadAndHostilePacketsAreRefused) {
  const std::string name = SimUniqueName("QB");
  SimScsiSetup setup;
  setup.kind = SIM_SCSI_TAPE;
  setup.mode = SIM_TAPE_QIC;
  setup.file = dir.File(name + ".SIM");
  std::string header(512, 0), bad(512, 0);
  QicBuildHeader(reinterpret_cast<uint8_t*>(header.data()), 100, 0, 0);
  bad = header;
  bad[17] ^= 1;
  std::FILE* f = std::fopen(setup.file.c_str(), "wb");
  const std::string bytes = SimTapeFileBytes({{false, header}, {false, Pattern(512, 1)}, {false, bad},
                                              {false, Pattern(512, 2)}});
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  SimScsiAttach(name, -1, 0, setup);
  Unit* unit = Online(name);
  EXPECT_EQ(Read(unit, 100).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Read(unit, 100).status, BLOCK_STATUS_ERROR);

  struct Case {
    const char* what;
    BlockPacket packet;
    uint16_t status;
  } cases[] = {
      {"a record over 65535 bytes", Packet(9, 0, BUF_OUT, 65536), BLOCK_STATUS_BAD_REQUEST},
      {"a read over 65535 bytes", Packet(2, 0, BUF_IN, 70000), BLOCK_STATUS_BAD_REQUEST},
      {"a buffer outside board memory", Packet(9, 0, 0xFFFFFF00, 512), BLOCK_STATUS_BAD_REQUEST},
      {"function 6", Packet(6), BLOCK_STATUS_ERROR},
      {"function 12", Packet(12), BLOCK_STATUS_ERROR},
  };
  for (const Case& c : cases) EXPECT_EQ(Raise(unit, c.packet).status, c.status) << c.what;
}

TEST_F(QicRoad, ARewindThatDoesNotWaitIsWaitedForByTheNextRequest) {
  const std::string name = SimUniqueName("QD");
  SimScsiTarget* t = Tape(name, SIM_TAPE_QIC);
  Unit* unit = Online(name);
  Write(unit, Pattern(100, 1));
  Raise(unit, Packet(1));
  SimScsiHold(t, true);
  EXPECT_EQ(Space(unit, TAPE_FLAG_SWAP | TAPE_FLAG_NO_WAIT, 0, 0).status, BLOCK_STATUS_OK);
  const FarPointer at = MakeFarPointer(0x3800, 0);
  BlockPacket p = Packet(2, 0, BUF_IN, 100);
  SimWriteMemory(board(), FarToLinear(at), &p, sizeof p);
  ASSERT_TRUE(SimRaiseRequest(board(), UnitRequest{unit->physicalIndex, REQUEST_BLOCK_IO, at}));
  EXPECT_FALSE(SimWaitEvents(board(), 1, 300));  // the read waits for the rewind
  SimScsiHold(t, false);
  ASSERT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS));
  SimTakeEvents(board());
  SimReadMemory(board(), FarToLinear(at), &p, sizeof p);
  EXPECT_EQ(p.status, BLOCK_STATUS_OK);
  EXPECT_EQ(p.done, 100u);

  // A deferred rewind that fails makes the next request fail.
  SimScsiFault fault;
  fault.kind = SimScsiFault::TIMEOUT;
  fault.opcode = SCSI_REWIND;
  t->SetFault(fault);
  EXPECT_EQ(Space(unit, TAPE_FLAG_SWAP | TAPE_FLAG_NO_WAIT, 0, 0).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Read(unit, 100).status, BLOCK_STATUS_ERROR);
}

// A rewinding space that does not wait, refused by the port before it
// started, leaves no command to wait for: the next command is waited for
// as any other and its own outcome counts (here a drive without medium).
TEST_F(QicRoad, ARefusedRewindThatDoesNotWaitLeavesTheNextCommandItsOutcome) {
  const std::string name = SimUniqueName("QR");
  SimScsiTarget* t = Tape(name, SIM_TAPE_QIC);
  Unit* unit = Online(name);
  SimScsiFault fault;
  fault.kind = SimScsiFault::FAIL_CALL;
  fault.opcode = SCSI_REWIND;
  t->SetFault(fault);
  EXPECT_EQ(Space(unit, TAPE_FLAG_SWAP | TAPE_FLAG_NO_WAIT, 0, 0).status, BLOCK_STATUS_ERROR);
  t->RemoveMedium();
  EXPECT_EQ(Raise(unit, Packet(1)).status, BLOCK_STATUS_ERROR);
  t->ChangeMedium(false);
  EXPECT_EQ(Raise(unit, Packet(0)).status, BLOCK_STATUS_OK);
}

// Deleted at exit, the unit keeps its record and the exit rewinds the tape:
// a request that a request thread took up before the exit and serves after
// it is answered not ready and sends nothing to the drive (a write would
// land at the tape's beginning).
TEST_F(QicRoad, ADeletedUnitKeepsItsRecordForALateRequest) {
  const std::string name = SimUniqueName("QL");
  SimScsiTarget* t = Tape(name, SIM_TAPE_QIC);
  Unit* unit = Online(name);
  ASSERT_EQ(Write(unit, Pattern(100, 1)).status, BLOCK_STATUS_OK);
  const std::vector<SimTapeEntry> written = t->TapeEntries();
  ExpectLateWriteRefused(unit, t);
  const std::vector<SimTapeEntry> after = t->TapeEntries();
  ASSERT_EQ(after.size(), written.size());
  for (size_t i = 0; i < after.size(); i++) EXPECT_TRUE(after[i].data == written[i].data) << "entry " << i;
}

}  // namespace
