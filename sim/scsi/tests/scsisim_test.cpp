// The target simulator answers as a SCSI disk and tape do: what the SCSI
// types' tests rely on.
#include <gtest/gtest.h>

#include <string>

#include "devices/scsi/scsicdb.h"
#include "devices/scsi/scsisense.h"
#include "sim/scsi/scsisim.h"
#include "testsupport/testing.h"

namespace {

struct Reply {
  SimScsiResult result;
  SenseSummary sense;
};

Reply Do(SimScsiTarget& t, const ScsiCommand& c, void* data = nullptr) {
  uint8_t sense[32] = {};
  Reply r;
  r.result = t.Execute(c.cdb, c.cdbLength, static_cast<uint8_t*>(data), c.dataLength, c.dataIn, sense, sizeof sense);
  ParseSenseBytes(sense, false, &r.sense);
  return r;
}

TEST(ScsiSimDisk, BlocksRangeProtectionAndMediumChange) {
  TempDir dir;
  std::string image(8 * 512, 0);
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<char>(i / 512);
  SimScsiSetup setup;
  setup.file = dir.Write("D.IMG", image);
  SimScsiTarget disk(setup);
  uint8_t buffer[1024] = {};
  EXPECT_EQ(Do(disk, CdbReadCapacity(), buffer).result.status, SIM_STATUS_GOOD);
  EXPECT_EQ(buffer[3], 7);        // last block
  EXPECT_EQ(buffer[6], 2);        // 512 bytes
  ASSERT_EQ(Do(disk, CdbReadBlocks(2, 6), buffer).result.transferred, 1024u);
  EXPECT_EQ(buffer[0], 6);
  EXPECT_EQ(buffer[600], 7);
  Reply past = Do(disk, CdbReadBlocks(2, 7), buffer);
  EXPECT_EQ(past.result.status, SIM_STATUS_CHECK);
  EXPECT_EQ(past.sense.senseKey, SENSE_ILLEGAL_REQUEST);
  memset(buffer, 0xAB, 512);
  EXPECT_EQ(Do(disk, CdbWriteBlocks(1, 3), buffer).result.status, SIM_STATUS_GOOD);
  EXPECT_EQ(TempDir::Read(setup.file).substr(3 * 512, 512), std::string(512, '\xAB'));

  disk.ChangeMedium(true);
  EXPECT_EQ(Do(disk, CdbTestUnitReady()).sense.senseKey, SENSE_UNIT_ATTENTION);
  EXPECT_EQ(Do(disk, CdbTestUnitReady()).result.status, SIM_STATUS_GOOD);  // once only
  Do(disk, CdbModeSense(12), buffer);
  EXPECT_EQ(buffer[2] & 0x80, 0x80);
  EXPECT_EQ(Do(disk, CdbWriteBlocks(1, 3), buffer).sense.senseKey, SENSE_DATA_PROTECT);
  disk.RemoveMedium();
  EXPECT_EQ(Do(disk, CdbTestUnitReady()).sense.senseKey, SENSE_NOT_READY);

  SimScsiFault busy;
  busy.kind = SimScsiFault::BUSY;
  disk.SetFault(busy);
  EXPECT_EQ(Do(disk, CdbInquiry(96), buffer).result.status, SIM_STATUS_BUSY);
  EXPECT_EQ(Do(disk, CdbInquiry(96), buffer).result.status, SIM_STATUS_GOOD);
  EXPECT_EQ(disk.Log().size(), 11u);
}

// A target that serves a unit for long keeps a log of its newest commands.
TEST(ScsiSimDisk, TheLogKeepsTheNewestCommands) {
  TempDir dir;
  SimScsiSetup setup;
  setup.file = dir.Write("D.DSK", std::string(512, 0));
  SimScsiTarget disk(setup);
  uint8_t buffer[96];
  Do(disk, CdbInquiry(96), buffer);
  for (size_t i = 0; i < SIM_SCSI_LOG_MAX; i++) Do(disk, CdbTestUnitReady());
  Do(disk, CdbInquiry(96), buffer);
  std::vector<SimScsiLogEntry> log = disk.Log();
  ASSERT_EQ(log.size(), SIM_SCSI_LOG_MAX);
  EXPECT_EQ(log.front().cdb[0], CdbTestUnitReady().cdb[0]) << "the first command went";
  EXPECT_EQ(log.back().cdb[0], CdbInquiry(96).cdb[0]);
}

TEST(ScsiSimTape, RecordsMarksSpacingAndTheFileBehind) {
  TempDir dir;
  SimScsiSetup setup;
  setup.kind = SIM_SCSI_TAPE;
  setup.file = dir.File("T.SIM");
  setup.capacity = 3000;
  setup.earlyWarning = 2000;
  SimScsiTarget tape(setup);
  std::string a(100, 'a'), b(1000, 'b');
  EXPECT_EQ(Do(tape, CdbWriteVariable(100), a.data()).result.status, SIM_STATUS_GOOD);
  EXPECT_EQ(Do(tape, CdbWriteFilemarks(1)).result.status, SIM_STATUS_GOOD);
  EXPECT_EQ(Do(tape, CdbWriteVariable(1000), b.data()).result.status, SIM_STATUS_GOOD);
  // Past the early warning: written, with end of medium; past the end: refused.
  Reply warned = Do(tape, CdbWriteVariable(1000), b.data());
  EXPECT_EQ(warned.result.status, SIM_STATUS_CHECK);
  EXPECT_EQ(warned.sense.senseKey, SENSE_NO_SENSE);
  EXPECT_EQ(warned.sense.endOfMedium, 1);
  Reply full = Do(tape, CdbWriteVariable(1000), b.data());
  EXPECT_EQ(full.sense.senseKey, SENSE_VOLUME_OVERFLOW);
  EXPECT_EQ(tape.TapeEntries().size(), 4u);

  EXPECT_EQ(Do(tape, CdbRewind(false)).result.status, SIM_STATUS_GOOD);
  char buffer[2000];
  Reply shortRead = Do(tape, CdbReadVariable(50), buffer);  // a longer record: ILI, negative residue
  EXPECT_EQ(shortRead.sense.illegalLength, 1);
  EXPECT_EQ(static_cast<int32_t>(shortRead.sense.information), -50);
  Reply mark = Do(tape, CdbReadVariable(2000), buffer);
  EXPECT_EQ(mark.sense.filemark, 1);
  Reply longRead = Do(tape, CdbReadVariable(2000), buffer);  // a shorter record: positive residue
  EXPECT_EQ(longRead.result.transferred, 1000u);
  EXPECT_EQ(static_cast<int32_t>(longRead.sense.information), 1000);
  EXPECT_EQ(Do(tape, CdbSpaceBlocks(1)).result.status, SIM_STATUS_GOOD);
  EXPECT_EQ(Do(tape, CdbReadVariable(10), buffer).sense.senseKey, SENSE_BLANK_CHECK);
  // Back over two records and into the mark: stops before it.
  Reply back = Do(tape, CdbSpaceBlocks(-3));
  EXPECT_EQ(back.sense.filemark, 1);
  EXPECT_EQ(static_cast<int32_t>(back.sense.information), 1);
  EXPECT_EQ(tape.TapePosition(), 1u);
  Reply bot = Do(tape, CdbSpaceFilemarks(-1));
  EXPECT_EQ(bot.sense.endOfMedium, 1);
  EXPECT_EQ(tape.TapePosition(), 0u);

  // The medium survives a new simulator on the same file; a write truncates.
  SimScsiTarget again(setup);
  EXPECT_EQ(again.TapeEntries().size(), 4u);
  EXPECT_EQ(Do(again, CdbSpaceFilemarks(1)).result.status, SIM_STATUS_GOOD);
  EXPECT_EQ(Do(again, CdbWriteVariable(100), a.data()).result.status, SIM_STATUS_GOOD);
  ASSERT_EQ(again.TapeEntries().size(), 3u);
  EXPECT_EQ(again.TapeEntries()[2].data, a);
}

TEST(ScsiSimTape, ModesTz30PositionAndQicLimits) {
  TempDir dir;
  SimScsiSetup setup;
  setup.kind = SIM_SCSI_TAPE;
  setup.mode = SIM_TAPE_TZ30;
  setup.file = dir.File("Z.SIM");
  SimScsiTarget tz30(setup);
  std::string a(512, 'z');
  uint8_t params[14] = {};
  params[10] = 2;  // block length 512
  EXPECT_EQ(Do(tz30, CdbModeSelect(12), params).result.status, SIM_STATUS_GOOD);
  EXPECT_EQ(Do(tz30, CdbWriteFixed(1, 512), a.data()).result.status, SIM_STATUS_GOOD);
  EXPECT_EQ(Do(tz30, CdbWriteFixed(1, 512), a.data()).result.status, SIM_STATUS_GOOD);
  uint8_t sense[14] = {};
  EXPECT_EQ(Do(tz30, CdbRequestSense(), sense).result.transferred, 14u);
  SenseSummary s;
  ParseSenseBytes(sense, true, &s);
  EXPECT_EQ(s.drivePosition, 2u);
  params[9] = 4;  // 1024: refused by a TZ30
  params[10] = 0;
  EXPECT_EQ(Do(tz30, CdbModeSelect(12), params).sense.senseKey, SENSE_ILLEGAL_REQUEST);

  setup.mode = SIM_TAPE_QIC;
  setup.file = dir.File("Q.SIM");
  SimScsiTarget qic(setup);
  memset(params, 0, sizeof params);
  EXPECT_EQ(Do(qic, CdbModeSelect(12), params).sense.senseKey, SENSE_ILLEGAL_REQUEST);  // no variable mode
  EXPECT_EQ(Do(qic, CdbWriteFixed(1, 512), a.data()).result.status, SIM_STATUS_GOOD);
  EXPECT_EQ(Do(qic, CdbSpaceBlocks(-1)).sense.senseKey, SENSE_ILLEGAL_REQUEST);
}

// Injected failures: which command they hit, and what the drive did before
// it failed the command (nothing, all of it, or all but a residue).
TEST(ScsiSimTape, FaultsSkipCarryOutAndStopShort) {
  TempDir dir;
  SimScsiSetup setup;
  setup.kind = SIM_SCSI_TAPE;
  setup.mode = SIM_TAPE_TZ30;
  setup.file = dir.File("F.SIM");
  SimScsiTarget tape(setup);
  uint8_t params[14] = {};
  params[10] = 2;  // block length 512
  ASSERT_EQ(Do(tape, CdbModeSelect(12), params).result.status, SIM_STATUS_GOOD);
  std::string blocks(4 * 512, 'b');
  for (int i = 0; i < 3; i++) ASSERT_EQ(Do(tape, CdbWriteFixed(4, 512), blocks.data()).result.status, SIM_STATUS_GOOD);
  ASSERT_EQ(Do(tape, CdbRewind(false)).result.status, SIM_STATUS_GOOD);

  // The second space is hit, and the drive moves nowhere.
  SimScsiFault fault;
  fault.kind = SimScsiFault::SENSE;
  fault.senseKey = SENSE_MEDIUM_ERROR;
  fault.opcode = CdbSpaceBlocks(1).cdb[0];
  fault.skip = 1;
  tape.SetFault(fault);
  EXPECT_EQ(Do(tape, CdbSpaceBlocks(2)).result.status, SIM_STATUS_GOOD);
  EXPECT_EQ(Do(tape, CdbReadFixed(1, 512), blocks.data()).result.status, SIM_STATUS_GOOD) << "a read passes";
  Reply failed = Do(tape, CdbSpaceBlocks(3));
  EXPECT_EQ(failed.sense.senseKey, SENSE_MEDIUM_ERROR);
  EXPECT_EQ(tape.TapePosition(), 3u);
  EXPECT_EQ(Do(tape, CdbSpaceBlocks(1)).result.status, SIM_STATUS_GOOD) << "one hit only";
  EXPECT_EQ(tape.TapePosition(), 4u);

  // Carried out whole, then failed: a recovered error.
  fault = SimScsiFault{};
  fault.kind = SimScsiFault::SENSE;
  fault.senseKey = SENSE_RECOVERED;
  fault.done = true;
  tape.SetFault(fault);
  Reply recovered = Do(tape, CdbSpaceBlocks(2));
  EXPECT_EQ(recovered.sense.senseKey, SENSE_RECOVERED);
  EXPECT_EQ(tape.TapePosition(), 6u);

  // Stopped short: 3 of 5 blocks back, the residue of 2 reported.
  fault.senseKey = SENSE_MEDIUM_ERROR;
  fault.residue = 2;
  tape.SetFault(fault);
  Reply partial = Do(tape, CdbSpaceBlocks(-5));
  EXPECT_EQ(static_cast<int32_t>(partial.sense.information), 2);
  EXPECT_EQ(tape.TapePosition(), 3u);

  // A fixed write of 4 blocks that stops 1 short writes 3; one not carried
  // out reports its whole count and writes nothing.
  fault.residue = 1;
  tape.SetFault(fault);
  Reply shortWrite = Do(tape, CdbWriteFixed(4, 512), blocks.data());
  EXPECT_EQ(static_cast<int32_t>(shortWrite.sense.information), 1);
  EXPECT_EQ(tape.TapeEntries().size(), 6u);
  fault.done = false;
  tape.SetFault(fault);
  Reply none = Do(tape, CdbWriteFixed(4, 512), blocks.data());
  EXPECT_EQ(static_cast<int32_t>(none.sense.information), 4);
  EXPECT_EQ(tape.TapeEntries().size(), 6u);

  // Stopped short, and at the end of the data besides: 1 of 3 blocks
  // forward, the residue of both reported.
  ASSERT_EQ(Do(tape, CdbRewind(false)).result.status, SIM_STATUS_GOOD);
  ASSERT_EQ(Do(tape, CdbSpaceBlocks(5)).result.status, SIM_STATUS_GOOD);
  fault.done = true;
  fault.residue = 1;
  tape.SetFault(fault);
  Reply ended = Do(tape, CdbSpaceBlocks(3));
  EXPECT_EQ(static_cast<int32_t>(ended.sense.information), 2);
  EXPECT_EQ(tape.TapePosition(), 6u);

  // A time-out after the drive moved.
  fault = SimScsiFault{};
  fault.kind = SimScsiFault::TIMEOUT;
  fault.done = true;
  tape.SetFault(fault);
  EXPECT_TRUE(Do(tape, CdbRewind(false)).result.timedOut);
  EXPECT_EQ(tape.TapePosition(), 0u);
}

}  // namespace
