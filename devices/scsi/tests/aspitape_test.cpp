// The AspiTape type on the request road, against simulated tape drives:
// variable and fixed block sessions checked against the medium, spaces at
// both ends, the TZ30 position, end of medium, write protection, polls, the
// rewind that does not wait, hostile packets and the device lines.
#include "devices/scsi/aspitape.h"

#include <gtest/gtest.h>

#include "core/framework/devicetable.h"
#include "core/framework/requests.h"
#include "devices/disk/blockstatus.h"
#include "devices/scsi/scsicdb.h"
#include "devices/scsi/scsitapeformat.h"
#include "devices/scsi/tests/scsiroad.h"
#include "devices/tape/tapeprotocol.h"
#include "testsupport/waits.h"

DeviceType* const gDeviceTypeTable[] = {&gAspiTapeType, nullptr};

namespace {

struct AspiTapeRoad : ScsiRoad {
  AspiTapeRoad() : ScsiRoad({&gAspiTapeType}) { gAspiTapeUnitCounter = 128; }
};

std::vector<std::string> Records(SimScsiTarget* t) {
  std::vector<std::string> out;
  for (const SimTapeEntry& e : t->TapeEntries()) out.push_back(e.mark ? "*" : e.data);
  return out;
}

TEST_F(AspiTapeRoad, VariableBlocksOneRecordEachAndTheDrivesSpaces) {
  const std::string name = SimUniqueName("AV");
  SimScsiTarget* t = Tape(name, SIM_TAPE_GENERIC);
  Unit* unit = Line(&gAspiTapeType, "/Name:" + name + " /Poll:0");
  EXPECT_EQ(t->TapeBlockSize(), 0u);
  const std::string a = Pattern(100, 1), b = Pattern(1000, 2), c = Pattern(50, 3);
  BlockPacket w = Write(unit, a);
  EXPECT_EQ(w.status, BLOCK_STATUS_OK);
  EXPECT_EQ(w.done, 100u);
  EXPECT_EQ(Word(unit, 0), 1);  // brought online by the first request
  EXPECT_EQ(Write(unit, b).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Raise(unit, Packet(13)).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Write(unit, c).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Records(t), (std::vector<std::string>{a, b, "*", c}));

  BlockPacket rewind = Raise(unit, Packet(1, 0xFFFF));
  EXPECT_EQ(rewind.status, BLOCK_STATUS_OK);
  EXPECT_EQ(rewind.offset, 0u);  // no position from a generic drive
  BlockPacket shortRead = Read(unit, 60);
  EXPECT_EQ(shortRead.status, BLOCK_STATUS_LONG_RECORD);
  EXPECT_EQ(shortRead.done, 100u);
  EXPECT_TRUE(Got(60) == a.substr(0, 60));
  BlockPacket r = Read(unit, 2000);
  EXPECT_EQ(r.status, BLOCK_STATUS_OK);
  EXPECT_EQ(r.done, 1000u);
  EXPECT_TRUE(Got(1000) == b);
  EXPECT_EQ(Read(unit, 2000).status, BLOCK_STATUS_TAPEMARK);
  EXPECT_EQ(Read(unit, 2000).done, 50u);
  EXPECT_EQ(Read(unit, 2000).status, BLOCK_STATUS_ERROR);  // end of data

  BlockPacket back = Space(unit, TAPE_FLAG_REVERSE, 1, 0);
  EXPECT_EQ(back.status, BLOCK_STATUS_OK);
  EXPECT_EQ(t->TapePosition(), 3u);
  BlockPacket file = Space(unit, TAPE_FLAG_REVERSE, 0, 1);
  EXPECT_EQ(file.status, BLOCK_STATUS_OK);
  EXPECT_EQ(file.count, 1u);
  EXPECT_EQ(t->TapePosition(), 2u);
  BlockPacket bot = Space(unit, TAPE_FLAG_REVERSE, 5, 0);
  EXPECT_EQ(bot.status, BLOCK_STATUS_BOT);
  EXPECT_EQ(bot.buffer, 2u);
  EXPECT_EQ(Space(unit, 0, 0, 1).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Read(unit, 2000).done, 50u);

  // Writing in the middle cuts off what followed.
  EXPECT_EQ(Raise(unit, Packet(1)).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Space(unit, 0, 1, 0).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Write(unit, c).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Records(t), (std::vector<std::string>{a, c}));
}

TEST_F(AspiTapeRoad, FixedBlocksWithHeadersMarksAndBackwardSpaces) {
  const std::string name = SimUniqueName("AF");
  SimScsiTarget* t = Tape(name, SIM_TAPE_GENERIC);
  Unit* unit = Line(&gAspiTapeType, "/Name:" + name + " /BlockSize:512 /Poll:0");
  EXPECT_EQ(t->TapeBlockSize(), 512u);
  const std::string a = Pattern(1000, 1), b = Pattern(100, 2);
  EXPECT_EQ(Write(unit, a).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Write(unit, b).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Raise(unit, Packet(13)).status, BLOCK_STATUS_OK);
  std::vector<SimTapeEntry> tape = t->TapeEntries();
  ASSERT_EQ(tape.size(), 8u);
  TapeHeader h;
  ASSERT_TRUE(TapeReadHeader(reinterpret_cast<const uint8_t*>(tape[0].data.data()), &h));
  EXPECT_EQ(h.blocks, 2u);
  EXPECT_EQ(h.length, 1000u);
  EXPECT_EQ(h.previous, 0u);
  EXPECT_TRUE(tape[1].data + tape[2].data.substr(0, 488) == a);
  EXPECT_EQ(tape[2].data.substr(488), std::string(24, 0));
  ASSERT_TRUE(TapeReadHeader(reinterpret_cast<const uint8_t*>(tape[3].data.data()), &h));
  EXPECT_EQ(h.previous, 3u);
  ASSERT_TRUE(TapeReadHeader(reinterpret_cast<const uint8_t*>(tape[5].data.data()), &h));
  EXPECT_EQ(h.length, 0u);  // the mark: a header alone, then two filemarks
  EXPECT_TRUE(tape[6].mark && tape[7].mark);
  EXPECT_EQ(t->TapePosition(), 6u);  // the next write goes over the filemarks

  EXPECT_EQ(Raise(unit, Packet(1)).status, BLOCK_STATUS_OK);
  BlockPacket shortRead = Read(unit, 600);
  EXPECT_EQ(shortRead.status, BLOCK_STATUS_LONG_RECORD);
  EXPECT_EQ(shortRead.done, 1000u);
  EXPECT_TRUE(Got(600) == a.substr(0, 600));
  EXPECT_EQ(Read(unit, 2000).done, 100u);
  EXPECT_EQ(Read(unit, 2000).status, BLOCK_STATUS_TAPEMARK);
  EXPECT_EQ(Space(unit, TAPE_FLAG_REVERSE, 1, 0).status, BLOCK_STATUS_TAPEMARK);
  EXPECT_EQ(Space(unit, TAPE_FLAG_REVERSE, 1, 0).status, BLOCK_STATUS_OK);
  BlockPacket bot = Space(unit, TAPE_FLAG_REVERSE, 2, 0);
  EXPECT_EQ(bot.status, BLOCK_STATUS_BOT);
  EXPECT_EQ(bot.buffer, 1u);
  BlockPacket full = Read(unit, 2000);
  EXPECT_EQ(full.status, BLOCK_STATUS_OK);
  EXPECT_EQ(full.done, 1000u);
  EXPECT_TRUE(Got(1000) == a);
  // Forward over the file, then a double mark stops between the two marks.
  EXPECT_EQ(Space(unit, 0, 0, 1).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Write(unit, b).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Raise(unit, Packet(13)).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Raise(unit, Packet(13)).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Raise(unit, Packet(1)).status, BLOCK_STATUS_OK);
  BlockPacket logicalEnd = Space(unit, TAPE_FLAG_DOUBLE_MARK, 0, 10);
  EXPECT_EQ(logicalEnd.status, BLOCK_STATUS_DOUBLE_MARK);
  EXPECT_EQ(logicalEnd.count, 2u);
  EXPECT_EQ(Read(unit, 2000).status, BLOCK_STATUS_TAPEMARK);
}

TEST_F(AspiTapeRoad, Tz30PositionEndOfMediumAndWriteProtection) {
  const std::string name = SimUniqueName("AZ");
  SimScsiTarget* t = Tape(name, SIM_TAPE_TZ30, 1500);
  Unit* unit = Line(&gAspiTapeType, "/Name:" + name + " /Drive:TZ30 /Poll:0");
  BlockPacket first = Write(unit, Pattern(1000, 1));
  EXPECT_EQ(first.status, BLOCK_STATUS_OK);
  EXPECT_EQ(first.offset, 1u);  // the drive's position from REQUEST SENSE
  BlockPacket warned = Write(unit, Pattern(1000, 2));
  EXPECT_EQ(warned.status, BLOCK_STATUS_EOT);  // past the early warning, still written
  EXPECT_EQ(warned.done, 1000u);
  EXPECT_EQ(t->TapeEntries().size(), 2u);
  EXPECT_EQ(warned.offset, 2u);

  // A write-protected cartridge: the change is reported as not ready, the
  // next request brings the unit back and the write is refused.
  t->ChangeMedium(true);
  EXPECT_EQ(Write(unit, Pattern(10, 3)).status, BLOCK_STATUS_NOT_READY);
  EXPECT_EQ(Word(unit, 0), 0);
  EXPECT_EQ(Write(unit, Pattern(10, 3)).status, BLOCK_STATUS_WRITE_PROTECTED);
  EXPECT_EQ(Word(unit, 0), 1);
  EXPECT_EQ(Word(unit, 2), 1);
}

TEST_F(AspiTapeRoad, PollsReportChangesAndPauseWhileARewindRunsOn) {
  const std::string name = SimUniqueName("AP");
  SimScsiTarget* t = Tape(name, SIM_TAPE_GENERIC);
  Unit* unit = Line(&gAspiTapeType, "/Name:" + name + " /Poll:1");
  ASSERT_EQ(Write(unit, Pattern(100, 1)).status, BLOCK_STATUS_OK);
  SimTakeEvents(board());
  t->ChangeMedium(true);
  EXPECT_EQ(MediaState(), 3u);

  SimScsiHold(t, true);
  EXPECT_EQ(Raise(unit, Packet(1, 0, 0, 0, TAPE_FLAG_NO_WAIT)).status, BLOCK_STATUS_OK);
  SimClearCallLog(board());
  Sleep(2500);  // more than two poll periods
  for (const SimCall& call : SimCallLog(board())) EXPECT_NE(call.code, IOCTL_QUEUEREQUEST);
  SimScsiHold(t, false);
  EXPECT_EQ(Read(unit, 200).done, 100u);
}

// A rewind that does not wait, refused by the port before it started,
// leaves no command to wait for: the next command is waited for as any
// other and its own outcome counts (here a drive without medium, where a
// rewind must not pass for done). The refused rewind leaves the place
// unknown, so a read answers 7 without asking the drive.
TEST_F(AspiTapeRoad, ARefusedRewindThatDoesNotWaitLeavesTheNextCommandItsOutcome) {
  const std::string name = SimUniqueName("AR");
  SimScsiTarget* t = Tape(name, SIM_TAPE_GENERIC);
  Unit* unit = Line(&gAspiTapeType, "/Name:" + name + " /Poll:0");
  ASSERT_EQ(Write(unit, Pattern(100, 1)).status, BLOCK_STATUS_OK);
  struct Case {
    const char* what;
    BlockPacket packet;
  } cases[] = {
      {"rewind", Packet(1, 0, 0, 0, TAPE_FLAG_NO_WAIT)},
      {"unload", Packet(1, 0, 0, 0, TAPE_FLAG_NO_WAIT | TAPE_FLAG_UNLOAD)},
      {"rewinding space", Packet(7, 0, 0, 0, TAPE_FLAG_SWAP | TAPE_FLAG_NO_WAIT)},
  };
  for (const Case& c : cases) {
    SimScsiFault fault;
    fault.kind = SimScsiFault::FAIL_CALL;
    fault.opcode = (c.packet.functionWord & TAPE_FLAG_UNLOAD) ? SCSI_START_STOP : SCSI_REWIND;
    t->SetFault(fault);
    EXPECT_EQ(Raise(unit, c.packet).status, BLOCK_STATUS_ERROR) << c.what;
    const uint32_t sent = SimScsiSent(t);
    BlockPacket r = Read(unit, 100);
    EXPECT_EQ(r.status, BLOCK_STATUS_ERROR) << c.what;
    EXPECT_EQ(r.done, 0u) << c.what;
    EXPECT_EQ(SimScsiSent(t), sent) << c.what;
    t->RemoveMedium();
    EXPECT_EQ(Raise(unit, Packet(1)).status, BLOCK_STATUS_NOT_READY) << c.what;
    t->ChangeMedium(false);
    EXPECT_EQ(Raise(unit, Packet(0)).status, BLOCK_STATUS_OK) << c.what << ": back online";
  }
}

TEST_F(AspiTapeRoad, HostilePacketsAreRefusedBeforeTheBuffer) {
  const std::string name = SimUniqueName("AH");
  SimScsiTarget* t = Tape(name, SIM_TAPE_GENERIC);
  Unit* unit = Line(&gAspiTapeType, "/Name:" + name + " /Poll:0");
  struct Case {
    const char* what;
    BlockPacket packet;
    uint16_t status;
  } cases[] = {
      {"a read over the buffer", Packet(2, 0, BUF_IN, 64513), BLOCK_STATUS_ERROR},
      {"a write over the buffer", Packet(9, 0, BUF_OUT, 64513), BLOCK_STATUS_ERROR},
      {"a padded write whose count overruns the buffer", Packet(9, 0, BUF_OUT, 200000, TAPE_FLAG_PAD, 100),
       BLOCK_STATUS_ERROR},
      {"a padded length over the buffer", Packet(9, 0, BUF_OUT, 100, TAPE_FLAG_PAD, 70000), BLOCK_STATUS_ERROR},
      {"a buffer outside board memory", Packet(9, 0, 0xFFFFFF00, 512), BLOCK_STATUS_BAD_REQUEST},
      {"function 6", Packet(6), BLOCK_STATUS_ERROR},
  };
  for (const Case& c : cases) EXPECT_EQ(Raise(unit, c.packet).status, c.status) << c.what;
  EXPECT_TRUE(t->TapeEntries().empty());
  // A padded record within bounds: zeros to its padded length.
  Put(Pattern(10, 4));
  EXPECT_EQ(Raise(unit, Packet(9, 0, BUF_OUT, 10, TAPE_FLAG_PAD, 64)).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Records(t), (std::vector<std::string>{Pattern(10, 4) + std::string(54, 0)}));
}

TEST_F(AspiTapeRoad, DeviceLinesBlockSizesAndNumbers) {
  const std::string tape = SimUniqueName("AL"), qic = SimUniqueName("AQ"), tz30 = SimUniqueName("AT"),
                    disk = SimUniqueName("AD");
  Tape(tape, SIM_TAPE_GENERIC);
  SimScsiTarget* q = Tape(qic, SIM_TAPE_QIC);
  Tape(tz30, SIM_TAPE_TZ30);
  Disk(disk, 4);
  struct Case {
    std::string options, message;
  } cases[] = {
      {"/Name:" + tape + " /BlockSize:100", "Blocksize must be 0, 512, or 1024"},
      {"/Name:" + tape + " /BlockSize:2048", "BlockSize must be from 0 to 1024"},
      {"/Name:" + tape + " /Drive:TK50", "Unknown drive name"},
      {"/Unit:3 /Name:" + tape, "Cannot specify both /Name: and /Unit:"},
      {"", "Must specify either /Name: or /Unit:"},
      {"/Name:" + disk, "ASPI \\\\.\\" + disk + " not a sequential access device: 00"},
      {"/Name:" + tz30 + " /Drive:TZ30 /BlockSize:1024", "Unable to set ASPI \\\\.\\" + tz30 + " to block size 1024"},
  };
  for (const Case& c : cases) {
    HookCall call = ExpectHook([&] { Create(&gAspiTapeType, c.options); });
    EXPECT_EQ(call.kind, HookCall::CONFIG) << c.options;
    EXPECT_EQ(call.message, c.message) << c.options;
  }
  gAspiTapeType.controllers = nullptr;
  gAspiTapeUnitCounter = 128;
  // A drive that refuses variable blocks runs with 512.
  Unit* first = Line(&gAspiTapeType, "/Name:" + qic + " /Poll:0");
  EXPECT_EQ(q->TapeBlockSize(), 512u);
  Unit* second = Line(&gAspiTapeType, "/Name:" + tape + " /Poll:0 /UnitName:MT1");
  EXPECT_EQ(first->number, 128);
  EXPECT_EQ(second->number, 129);
  const char* shown = nullptr;
  EXPECT_EQ(AspiTapeQueryStatus(first, nullptr, &shown, nullptr, nullptr, nullptr, nullptr, nullptr), 16u);
  EXPECT_EQ(std::string(shown), "\\\\.\\" + qic);
}

// A recovered error is success on the commands that set the block size
// too: the device line is taken, with the size asked for.
TEST_F(AspiTapeRoad, ARecoveredModeSenseOrSelectSetsTheBlockSize) {
  for (uint8_t opcode : {SCSI_MODE_SENSE6, SCSI_MODE_SELECT6}) {
    const std::string name = SimUniqueName("AM");
    SimScsiTarget* t = Tape(name, SIM_TAPE_GENERIC);
    SimScsiFault fault;
    fault.kind = SimScsiFault::SENSE;
    fault.opcode = opcode;
    fault.senseKey = SENSE_RECOVERED;
    fault.done = true;
    t->SetFault(fault);
    Unit* unit = Line(&gAspiTapeType, "/Name:" + name + " /BlockSize:1024 /Poll:0");
    EXPECT_EQ(t->TapeBlockSize(), 1024u) << int(opcode);
    EXPECT_EQ(Write(unit, Pattern(100, 1)).status, BLOCK_STATUS_OK) << int(opcode);
  }
}

// Deleted at exit, the unit keeps its record and the exit rewinds the tape:
// a request that a request thread took up before the exit and serves after
// it is answered not ready and sends nothing to the drive (a write would
// land at the tape's beginning).
TEST_F(AspiTapeRoad, ADeletedUnitKeepsItsRecordForALateRequest) {
  const std::string name = SimUniqueName("AL");
  SimScsiTarget* t = Tape(name, SIM_TAPE_GENERIC);
  Unit* unit = Line(&gAspiTapeType, "/Name:" + name + " /Poll:0");
  ASSERT_EQ(Write(unit, Pattern(100, 1)).status, BLOCK_STATUS_OK);
  ASSERT_EQ(Write(unit, Pattern(100, 2)).status, BLOCK_STATUS_OK);
  ExpectLateWriteRefused(unit, t);
  EXPECT_EQ(Records(t), (std::vector<std::string>{Pattern(100, 1), Pattern(100, 2)}));
}

// The exit neither waits for a request under way nor sends its rewind into
// it: the request is answered, the tape rewound after it, and what follows
// leaves the drive alone.
TEST_F(AspiTapeRoad, TheExitRewindsAfterARequestUnderWay) {
  const std::string name = SimUniqueName("AW");
  SimScsiTarget* t = Tape(name, SIM_TAPE_GENERIC);
  Unit* unit = Line(&gAspiTapeType, "/Name:" + name + " /Poll:0");
  ASSERT_EQ(Write(unit, Pattern(100, 1)).status, BLOCK_STATUS_OK);
  SimScsiHold(t, true);
  const uint32_t sent = SimScsiSent(t);
  Put(Pattern(100, 2));
  const FarPointer at = Post(unit, Packet(9, 0, BUF_OUT, 100));
  ASSERT_TRUE(SimScsiWaitSent(t, sent + 1, HANG_WAIT_MS));
  Delete(unit);
  EXPECT_EQ(SimScsiSent(t), sent + 1) << "the exit sent its rewind into the request";
  SimScsiHold(t, false);
  EXPECT_EQ(Answer(unit, at).status, BLOCK_STATUS_OK);
  EXPECT_EQ(Late(unit, Packet(2, 0, BUF_IN, 100)).status, BLOCK_STATUS_NOT_READY);
  EXPECT_EQ(SimScsiSent(t), sent + 2) << "the write, then the rewind";
  EXPECT_EQ(t->TapePosition(), 0u);
  EXPECT_EQ(Records(t), (std::vector<std::string>{Pattern(100, 1), Pattern(100, 2)}));
}

}  // namespace
