// The SCSI tape types' drive logic on a simulated tape, and on drives that
// lie: what the PDP-11 is told, and what lands on tape.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devices/scsi/scsicdb.h"
#include "devices/scsi/scsitapeformat.h"
#include "devices/scsi/tests/tapedrive.h"
#include "devices/tape/tapeprotocol.h"

namespace {

std::string Bytes(size_t size, uint8_t seed) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

// Variable blocks: one SCSI record per record, its length told by the
// residue of the drive's sense data.
TEST(AspiTapeDrive, VariableRecordsReadBackWithTheirLengths) {
  AspiBench bench;
  const std::string a = Bytes(100, 1), b = Bytes(300, 2);
  DriveResult w = bench.Write(a);
  EXPECT_EQ(w.status, BLOCK_STATUS_OK);
  EXPECT_EQ(w.done, 100u);
  EXPECT_EQ(bench.Write(b).status, BLOCK_STATUS_OK);
  EXPECT_EQ(bench.Do(DrivePacket(TAPE_FN_REWIND)).status, BLOCK_STATUS_OK);
  DriveResult whole = bench.Read(200);
  EXPECT_EQ(whole.status, BLOCK_STATUS_OK);
  EXPECT_EQ(whole.done, 100u);
  EXPECT_EQ(bench.Got(100), a);
  DriveResult part = bench.Read(120);
  EXPECT_EQ(part.status, BLOCK_STATUS_LONG_RECORD);
  EXPECT_EQ(part.done, 300u);
  EXPECT_EQ(bench.Got(120), b.substr(0, 120));
  EXPECT_EQ(SimDriveMisuses(bench.scsi), 0u);
}

// done tells the PDP-11 of bytes moved, or of a record's length with 9: a
// transfer the board refuses moves none, and a write has no longer record.
TEST(AspiTapeDrive, DoneTellsOfNoBytesThatWereNotMoved) {
  const uint32_t outside = FakeBoard::J11 + FakeBoard::J11_SIZE - 50;  // in J11 space, past the board's memory
  for (uint32_t blockSize : {0u, 512u}) {
    for (uint16_t function : {TAPE_FN_READ, TAPE_FN_COMPARE}) {
      AspiBench bench(blockSize);
      ASSERT_EQ(bench.Write(Bytes(300, 1)).status, BLOCK_STATUS_OK);
      ASSERT_EQ(bench.Do(DrivePacket(TAPE_FN_REWIND)).status, BLOCK_STATUS_OK);
      const DriveResult r = bench.Do(DrivePacket(function, outside, 100));
      EXPECT_EQ(r.status, BLOCK_STATUS_ERROR) << blockSize << " " << function;
      EXPECT_EQ(r.done, 0u) << blockSize << " " << function;
    }
  }

  AspiBench bench;
  bench.lie = [&bench](const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer) {
    bench.Pass(command, data, answer);
    if (command.cdb[0] != SCSI_WRITE6) return;
    *answer = {};
    answer->status = SIM_STATUS_CHECK;
    answer->sense[0] = 0xF0;  // valid information
    answer->sense[2] = 0x20;  // illegal length
    answer->sense[6] = 0xCE;  // information -50
    answer->sense[3] = answer->sense[4] = answer->sense[5] = 0xFF;
  };
  const DriveResult w = bench.Write(Bytes(100, 1));
  EXPECT_EQ(w.status, BLOCK_STATUS_ERROR);
  EXPECT_EQ(w.done, 0u);
}

// Fills the stack below the caller with a pattern: bytes a unit hands on
// without setting them show it.
[[gnu::noinline]] void PaintStack() {
  volatile uint8_t area[64 * 1024];
  for (size_t i = 0; i < sizeof area; i++) area[i] = 0xA5;
}

// A drive (or adapter) that answers GOOD to a read without moving the data:
// the board receives zeros, never what the unit's memory held before (its
// stack, an earlier record, a header). Fixed blocks: the header is read
// truly, its data blocks not. QICTAPE tells such a read by its block left
// as it was, and answers 7 with nothing moved.
TEST(ScsiTapeDrives, AReadThatMovesNothingGivesTheBoardZeros) {
  const size_t NONE = std::string::npos;
  auto movingNothing = [](DriveBench& bench, uint32_t truthful) {
    return [&bench, truthful, reads = 0u](const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer) mutable {
      if (command.cdb[0] == SCSI_READ6 && reads++ >= truthful) return;
      bench.Pass(command, data, answer);
    };
  };
  for (uint32_t blockSize : {0u, 512u}) {
    AspiBench bench(blockSize);
    ASSERT_EQ(bench.Write(Bytes(1000, 1)).status, BLOCK_STATUS_OK);
    ASSERT_EQ(bench.Do(DrivePacket(TAPE_FN_REWIND)).status, BLOCK_STATUS_OK);
    bench.lie = movingNothing(bench, blockSize ? 1 : 0);
    const DriveResult r = bench.Read(1000);
    EXPECT_EQ(r.status, BLOCK_STATUS_OK) << blockSize;
    EXPECT_EQ(r.done, 1000u) << blockSize;
    EXPECT_EQ(bench.Got(1000).find_first_not_of('\0'), NONE) << "AspiTape, block size " << blockSize;
  }
  QicBench bench;
  ASSERT_EQ(bench.Write(Bytes(1000, 1)).status, BLOCK_STATUS_OK);
  ASSERT_EQ(bench.Do(DrivePacket(TAPE_FN_REWIND)).status, BLOCK_STATUS_OK);
  bench.lie = movingNothing(bench, 1);
  bench.board.Put(DRIVE_BUF, std::string(1000, '\xEE'));
  PaintStack();
  const DriveResult r = bench.Read(1000);
  EXPECT_EQ(r.status, BLOCK_STATUS_ERROR);
  EXPECT_EQ(r.done, 0u);
  EXPECT_EQ(bench.Got(1000), std::string(1000, '\xEE')) << "QICTAPE";
}

// Puts a tape of these entries in the drive, as a cartridge change.
void Load(DriveBench& bench, const std::vector<SimTapeEntry>& entries) {
  const std::string bytes = SimTapeFileBytes(entries);
  std::FILE* f = std::fopen(bench.dir.File("TAPE.SIM").c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  bench.device.ChangeMedium(false);
}

SimTapeEntry HeaderBlock(uint32_t length, uint32_t previous) {
  std::string block(512, 0);
  TapeBuildHeader(reinterpret_cast<uint8_t*>(block.data()), 512, length, previous, 0);
  return {false, block};
}

// Fixed blocks: a header's count of the blocks before it says where a
// reverse space goes. One that no record of the unit's can have is a bad
// header, whatever its check: a multiple of 2^24 would send SPACE 0 and
// find the same header again for ever, 0x80000000 has no negation, and
// 0x800000 and up would space forward in the 24 bits of the CDB.
TEST(AspiTapeDrive, AHeaderClaimingMoreBlocksBeforeItThanARecordHasIsRefused) {
  const uint32_t lies[] = {0x1000000, 0x80000000, 0x800000, 0xFFFFFF, 128};
  for (uint32_t previous : lies) {
    for (bool files : {false, true}) {
      AspiBench bench(512);
      Load(bench, {HeaderBlock(100, 0), {false, Bytes(512, 1)}, HeaderBlock(100, previous), {false, Bytes(512, 2)}});
      // A drive that the unit keeps going at is stopped after many commands.
      bench.lie = [&bench](const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer) {
        if (SimDriveCommands(bench.scsi) > 200) {
          answer->refused = true;
          return;
        }
        bench.Pass(command, data, answer);
      };
      ASSERT_EQ(bench.Read(100).status, BLOCK_STATUS_OK);
      ASSERT_EQ(bench.Read(100).status, BLOCK_STATUS_OK);
      const DriveResult back = bench.Space(TAPE_FLAG_REVERSE, files ? 0 : 2, files ? 1 : 0);
      EXPECT_EQ(back.status, BLOCK_STATUS_ERROR) << previous << (files ? " files" : " records");
      EXPECT_LT(SimDriveCommands(bench.scsi), 200u) << previous << (files ? " files" : " records");
    }
  }
}

// The drive's own spaces (variable mode) carry a signed 24-bit count: a
// count beyond it is refused, not cut to its low bits; a residue of
// INT32_MIN in the sense data is no count spaced, and no place known.
TEST(AspiTapeDrive, DriveSpacesTakeOnlyCountsTheirCdbCarries) {
  struct Case {
    const char* what;
    uint16_t flags;
    uint32_t records, files;
    bool sent;
  } cases[] = {
      {"records forward, 2^23", 0, 0x800000, 0, false},
      {"files forward, 2^24 + 1", 0, 0, 0x1000001, false},
      {"records back, 2^23 + 1", TAPE_FLAG_REVERSE, 0x800001, 0, false},
      {"files back, 2^31", TAPE_FLAG_REVERSE, 0, 0x80000000, false},
      {"records back, 2^23", TAPE_FLAG_REVERSE, 0x800000, 0, true},
  };
  for (const Case& c : cases) {
    AspiBench bench;
    ASSERT_EQ(bench.Write(Bytes(100, 1)).status, BLOCK_STATUS_OK);
    ASSERT_EQ(bench.Write(Bytes(100, 2)).status, BLOCK_STATUS_OK);
    const uint32_t before = SimDriveCommands(bench.scsi);
    const DriveResult r = bench.Space(c.flags, c.records, c.files);
    if (c.sent) {
      EXPECT_EQ(r.status, BLOCK_STATUS_BOT) << c.what;
      EXPECT_EQ(r.records, 2u) << c.what;
    } else {
      EXPECT_EQ(r.status, BLOCK_STATUS_BAD_REQUEST) << c.what;
      EXPECT_EQ(r.records + r.files, 0u) << c.what;
      EXPECT_EQ(SimDriveCommands(bench.scsi), before) << c.what << ": nothing reaches the drive";
    }
  }

  AspiBench bench;
  ASSERT_EQ(bench.Write(Bytes(100, 1)).status, BLOCK_STATUS_OK);
  bench.lie = [&bench](const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer) {
    bench.Pass(command, data, answer);
    if (command.cdb[0] != SCSI_SPACE) return;
    *answer = {};
    answer->status = SIM_STATUS_CHECK;
    answer->sense[0] = 0xF0;  // valid information
    answer->sense[2] = 0x80;  // a filemark
    answer->sense[3] = 0x80;  // information 0x80000000
  };
  const DriveResult r = bench.Space(TAPE_FLAG_REVERSE, 5, 0);
  EXPECT_EQ(r.status, BLOCK_STATUS_ERROR);
  EXPECT_EQ(r.records, 0u);
}

// AspiTape under a drive that fails a command: a fault the simulator puts
// on the next command of an opcode (after `skip` of them pass).
SimScsiFault Fault(SimScsiFault::Kind kind, uint8_t opcode, uint8_t senseKey = 0, uint32_t skip = 0, bool done = false,
                   uint32_t residue = 0) {
  SimScsiFault f;
  f.kind = kind;
  f.opcode = opcode;
  f.senseKey = senseKey;
  f.skip = skip;
  f.done = done;
  f.residue = residue;
  return f;
}

// A record of Bytes(length, seed) by its length and seed; any other bytes
// as garbled.
std::string Label(const std::string& bytes) {
  if (bytes.empty()) return "empty";
  const uint8_t seed = static_cast<uint8_t>(bytes[0]);
  const std::string length = std::to_string(bytes.size());
  return bytes == Bytes(bytes.size(), seed) ? length + "/" + std::to_string(seed) : "garbled " + length;
}
std::vector<std::string> Labels(const std::vector<std::string>& records) {
  std::vector<std::string> out;
  for (const std::string& r : records) out.push_back(r == "*" ? r : Label(r));
  return out;
}

// Records (labelled) and marks ("*") as a reader from the beginning finds
// them, until the first answer that is neither 1 nor 4.
std::vector<std::string> ReadBack(AspiBench& bench) {
  std::vector<std::string> found;
  EXPECT_EQ(bench.Do(DrivePacket(TAPE_FN_REWIND)).status, BLOCK_STATUS_OK);
  for (int i = 0; i < 20; i++) {
    const DriveResult r = bench.Read(4000);
    if (r.status == BLOCK_STATUS_TAPEMARK) {
      found.push_back("*");
    } else if (r.status == BLOCK_STATUS_OK) {
      found.push_back(Label(bench.Got(r.done)));
    } else {
      break;
    }
  }
  return found;
}

// Writes the records (a mark for "*") through the unit, then rewinds.
void WriteTape(AspiBench& bench, const std::vector<std::string>& entries) {
  for (const std::string& e : entries) {
    const DriveResult r = e == "*" ? bench.Do(DrivePacket(TAPE_FN_WRITE_MARK)) : bench.Write(e);
    ASSERT_EQ(r.status, BLOCK_STATUS_OK);
  }
  ASSERT_EQ(bench.Do(DrivePacket(TAPE_FN_REWIND)).status, BLOCK_STATUS_OK);
}

// A rewind-first space whose REWIND the drive did but answered with a
// recovered error goes on and spaces: a recovered error is success. The
// same holds for a rewind that does not wait, found recovered by the next
// request, and for the commands that bring the unit online.
TEST(AspiTapeDrive, ARecoveredErrorIsSuccess) {
  const std::string a = Bytes(100, 1), b = Bytes(513, 2), c = Bytes(40, 3);
  for (uint32_t blockSize : {0u, 512u, 1024u}) {
    const std::string mode = "block size " + std::to_string(blockSize);
    {
      AspiBench bench(blockSize);
      WriteTape(bench, {a, b, "*"});
      ASSERT_EQ(bench.Do(DrivePacket(TAPE_FN_ONLINE)).status, BLOCK_STATUS_OK);
      bench.device.SetFault(Fault(SimScsiFault::SENSE, SCSI_REWIND, SENSE_RECOVERED, 0, true));
      const DriveResult r = bench.Space(TAPE_FLAG_SWAP, 2, 0);
      EXPECT_EQ(r.status, BLOCK_STATUS_OK) << mode;
      EXPECT_EQ(r.records, 2u) << mode;
      EXPECT_EQ(bench.Write(c).status, BLOCK_STATUS_OK) << mode;
      EXPECT_EQ(ReadBack(bench), Labels({a, b, c})) << mode;
    }
    {
      AspiBench bench(blockSize);
      WriteTape(bench, {a, b});
      ASSERT_EQ(bench.Do(DrivePacket(TAPE_FN_ONLINE)).status, BLOCK_STATUS_OK);
      bench.device.SetFault(Fault(SimScsiFault::SENSE, SCSI_REWIND, SENSE_RECOVERED, 0, true));
      EXPECT_EQ(bench.Do(DrivePacket(TAPE_FN_REWIND, 0, 0, TAPE_FLAG_NO_WAIT)).status, BLOCK_STATUS_OK) << mode;
      const DriveResult r = bench.Read(4000);
      EXPECT_EQ(r.status, BLOCK_STATUS_OK) << mode << ", after a rewind that did not wait";
      EXPECT_EQ(Label(bench.Got(100)), Label(a)) << mode;
    }
    for (uint8_t opcode : {SCSI_TEST_UNIT_READY, SCSI_START_STOP}) {
      AspiBench bench(blockSize);
      WriteTape(bench, {a});
      bench.device.SetFault(Fault(SimScsiFault::SENSE, opcode, SENSE_RECOVERED, 0, true));
      const DriveResult r = bench.Read(4000);
      EXPECT_EQ(r.status, BLOCK_STATUS_OK) << mode << ", opcode " << int(opcode) << " recovered while going online";
    }
  }
}

// The device type every SCSI unit asks for when its line is read: a
// recovered INQUIRY answers it, a failed one does not.
TEST(ScsiTapeDrives, ARecoveredInquiryGivesTheDeviceType) {
  struct Case {
    SimScsiFault::Kind kind;
    uint8_t senseKey;
    uint32_t outcome;
    uint8_t type;
  } cases[] = {
      {SimScsiFault::NONE, 0, SCSI_OUTCOME_GOOD, SEQUENTIAL_DEVICE_TYPE},
      {SimScsiFault::SENSE, SENSE_RECOVERED, SCSI_OUTCOME_GOOD, SEQUENTIAL_DEVICE_TYPE},
      {SimScsiFault::SENSE, SENSE_HARDWARE_ERROR, SCSI_OUTCOME_CHECK, 0xFF},
  };
  for (const Case& c : cases) {
    AspiBench bench;
    bench.device.SetFault(Fault(c.kind, SCSI_INQUIRY, c.senseKey, 0, true));
    uint8_t type = 0;
    EXPECT_EQ(ScsiDeviceType(bench.scsi, &type), c.outcome) << int(c.senseKey);
    EXPECT_EQ(type, c.type) << int(c.senseKey);
  }
}

// A command that fails leaves the drive where the unit cannot tell: inside
// a record (a failed or timed-out READ of a record's data, a reverse
// SPACE that stopped part way), past a header whose data never followed
// (a failed data WRITE), or wherever a failed REWIND left it. Reads,
// spaces and writes then answer 7 until a good rewind, and the tape keeps
// what was on it.
TEST(AspiTapeDrive, AFailedCommandLeavesThePlaceUnknownUntilAGoodRewind) {
  const std::string r0 = Bytes(100, 10), r1 = Bytes(100, 11), r2 = Bytes(100, 12), w = Bytes(513, 13);
  struct Case {
    const char* what;
    uint32_t blockSize;
    int reads;  // records read before the failing request
    BlockPacket request;
    SimScsiFault fault;
  } cases[] = {
      {"a data READ failing, medium error", 512, 1, DrivePacket(TAPE_FN_READ, DRIVE_BUF, 4000),
       Fault(SimScsiFault::SENSE, SCSI_READ6, SENSE_MEDIUM_ERROR, 1)},
      {"a data READ timing out", 1024, 1, DrivePacket(TAPE_FN_READ, DRIVE_BUF, 4000),
       Fault(SimScsiFault::TIMEOUT, SCSI_READ6, 0, 1, true)},
      {"a data READ refused", 512, 1, DrivePacket(TAPE_FN_READ, DRIVE_BUF, 4000),
       Fault(SimScsiFault::FAIL_CALL, SCSI_READ6, 0, 1)},
      {"a READ failing in variable mode, done", 0, 1, DrivePacket(TAPE_FN_READ, DRIVE_BUF, 4000),
       Fault(SimScsiFault::SENSE, SCSI_READ6, SENSE_HARDWARE_ERROR, 0, true)},
      {"a reverse SPACE stopping part way", 512, 2, DrivePacket(TAPE_FN_SPACE, 1, 0, TAPE_FLAG_REVERSE),
       Fault(SimScsiFault::SENSE, SCSI_SPACE, SENSE_MEDIUM_ERROR, 0, true, 1)},
      {"a REWIND failing, nothing done", 512, 2, DrivePacket(TAPE_FN_REWIND),
       Fault(SimScsiFault::SENSE, SCSI_REWIND, SENSE_HARDWARE_ERROR)},
      {"a REWIND failing in a rewind-first space", 1024, 2, DrivePacket(TAPE_FN_SPACE, 1, 0, TAPE_FLAG_SWAP),
       Fault(SimScsiFault::SENSE, SCSI_REWIND, SENSE_HARDWARE_ERROR)},
      {"a REWIND failing in variable mode", 0, 2, DrivePacket(TAPE_FN_REWIND),
       Fault(SimScsiFault::SENSE, SCSI_REWIND, SENSE_HARDWARE_ERROR)},
  };
  for (const Case& c : cases) {
    AspiBench bench(c.blockSize);
    WriteTape(bench, {r0, r1, r2});
    for (int i = 0; i < c.reads; i++) ASSERT_EQ(bench.Read(4000).status, BLOCK_STATUS_OK) << c.what;
    bench.device.SetFault(c.fault);
    EXPECT_EQ(bench.Do(c.request).status, BLOCK_STATUS_ERROR) << c.what;
    EXPECT_EQ(bench.Space(TAPE_FLAG_REVERSE, 1, 0).status, BLOCK_STATUS_ERROR) << c.what << ": a reverse space";
    EXPECT_EQ(bench.Read(4000).status, BLOCK_STATUS_ERROR) << c.what << ": a read";
    EXPECT_EQ(bench.Write(w).status, BLOCK_STATUS_ERROR) << c.what << ": a write";
    EXPECT_EQ(bench.Do(DrivePacket(TAPE_FN_WRITE_MARK)).status, BLOCK_STATUS_ERROR) << c.what << ": a mark";
    EXPECT_EQ(ReadBack(bench), Labels({r0, r1, r2})) << c.what;
    EXPECT_EQ(SimDriveMisuses(bench.scsi), 0u) << c.what;
  }
}

// A blank check is the end of the data only when the drive passed nothing
// else: one that also reports the mark it read leaves the drive past the
// mark, where a write would cut off what follows it.
TEST(AspiTapeDrive, ABlankCheckThatPassedAMarkIsNotTheEndOfTheData) {
  const std::string a = Bytes(100, 30), b = Bytes(100, 31);
  for (uint32_t blockSize : {0u, 512u}) {
    const std::string mode = "block size " + std::to_string(blockSize);
    AspiBench bench(blockSize);
    WriteTape(bench, {a, "*", b});
    ASSERT_EQ(bench.Read(4000).status, BLOCK_STATUS_OK);
    bench.device.SetFault(Fault(SimScsiFault::SENSE, SCSI_READ6, SENSE_BLANK_CHECK, 0, true));
    EXPECT_EQ(bench.Read(4000).status, BLOCK_STATUS_ERROR) << mode;
    EXPECT_EQ(bench.Write(Bytes(50, 32)).status, BLOCK_STATUS_ERROR) << mode;
    EXPECT_EQ(ReadBack(bench), Labels({a, "*", b})) << mode;
  }
}

// A drive that was not ready may have been given another tape: a poll that
// finds it ready again brings the unit online, but its place is found only
// by a rewind. A poll after a good rewind leaves the place known.
TEST(AspiTapeDrive, APollAfterNotReadyLeavesThePlaceToARewind) {
  const std::string a = Bytes(100, 40), b = Bytes(100, 41);
  for (uint32_t blockSize : {0u, 512u}) {
    const std::string mode = "block size " + std::to_string(blockSize);
    AspiBench bench(blockSize);
    WriteTape(bench, {a, b});
    EXPECT_TRUE(AspiTapePoll(&bench.drive)) << mode << ": online after the rewind";
    EXPECT_EQ(Label(bench.Got(bench.Read(4000).done)), Label(a)) << mode;
    bench.device.SetFault(Fault(SimScsiFault::SENSE, SCSI_READ6, SENSE_NOT_READY));
    EXPECT_EQ(bench.Read(4000).status, BLOCK_STATUS_NOT_READY) << mode;
    EXPECT_TRUE(AspiTapePoll(&bench.drive)) << mode << ": online again";
    EXPECT_EQ(bench.Read(4000).status, BLOCK_STATUS_ERROR) << mode;
    EXPECT_EQ(bench.Write(Bytes(50, 42)).status, BLOCK_STATUS_ERROR) << mode;
    EXPECT_EQ(ReadBack(bench), Labels({a, b})) << mode;
  }
}

// Fixed blocks: a write whose data WRITE fails leaves a header that claims
// blocks the tape does not hold. The unit writes nothing after it until a
// good rewind, and the header never reads back as a record.
TEST(AspiTapeDrive, AFailedDataWriteIsNotFollowedByAnotherRecord) {
  const std::string r0 = Bytes(100, 20), r1 = Bytes(100, 21), r2 = Bytes(100, 22);
  for (uint32_t blockSize : {512u, 1024u}) {
    for (bool done : {false, true}) {
      const std::string what = "block size " + std::to_string(blockSize) + (done ? ", done" : ", not done");
      AspiBench bench(blockSize);
      WriteTape(bench, {r0, r1, r2});
      ASSERT_EQ(bench.Space(0, 3, 0).status, BLOCK_STATUS_OK);
      bench.device.SetFault(Fault(SimScsiFault::SENSE, SCSI_WRITE6, SENSE_MEDIUM_ERROR, 1, done, done ? 1 : 0));
      EXPECT_EQ(bench.Write(Bytes(1300, 23)).status, BLOCK_STATUS_ERROR) << what;
      EXPECT_EQ(bench.Write(Bytes(1300, 24)).status, BLOCK_STATUS_ERROR) << what << ": the next write";
      EXPECT_EQ(ReadBack(bench), Labels({r0, r1, r2})) << what;
    }
  }
}

// Variable blocks: a forward space that runs off the end of the data
// counts what it passed (the residue of the blank check), not what it was
// asked for.
TEST(AspiTapeDrive, ASpaceOffTheEndCountsWhatItPassed) {
  struct Case {
    const char* what;
    std::vector<std::string> tape;
    uint32_t records, files;
    uint32_t recordsPassed, filesPassed;
  } cases[] = {
      {"1 record on an empty tape", {}, 1, 0, 0, 0},
      {"3 records over 1", {Bytes(100, 1)}, 3, 0, 1, 0},
      {"2 files over a record, a mark, a record", {Bytes(100, 1), "*", Bytes(100, 2)}, 0, 2, 0, 1},
      {"2 files on an empty tape", {}, 0, 2, 0, 0},
  };
  for (uint32_t blockSize : {0u, 512u}) {
    for (const Case& c : cases) {
      AspiBench bench(blockSize);
      WriteTape(bench, c.tape);
      const DriveResult r = bench.Space(0, c.records, c.files);
      EXPECT_EQ(r.status, BLOCK_STATUS_ERROR) << c.what << ", block size " << blockSize;
      EXPECT_EQ(r.records, c.recordsPassed) << c.what << ", block size " << blockSize;
      EXPECT_EQ(r.files, c.filesPassed) << c.what << ", block size " << blockSize;
      // At the end of the data the unit knows its place: a write appends.
      EXPECT_EQ(bench.Write(Bytes(30, 9)).status, BLOCK_STATUS_OK) << c.what << ", block size " << blockSize;
    }
  }
}

// A double-mark space stops where the mark it passes lies right after
// another on the tape, not where the unit last passed a mark: here the
// mark before was passed in reverse, and a record lies before this one.
TEST(AspiTapeDrive, ADoubleMarkIsTwoMarksInARowOnTheTape) {
  const std::string a = Bytes(100, 1), b = Bytes(100, 2);
  for (uint32_t blockSize : {0u, 512u, 1024u}) {
    const std::string mode = "block size " + std::to_string(blockSize);
    AspiBench bench(blockSize);
    WriteTape(bench, {a, "*", b});
    ASSERT_EQ(bench.Read(4000).status, BLOCK_STATUS_OK);
    ASSERT_EQ(bench.Read(4000).status, BLOCK_STATUS_TAPEMARK);
    ASSERT_EQ(bench.Space(TAPE_FLAG_REVERSE, 1, 0).status, BLOCK_STATUS_TAPEMARK);
    DriveResult r = bench.Space(TAPE_FLAG_DOUBLE_MARK, 5, 0);
    EXPECT_EQ(r.status, BLOCK_STATUS_TAPEMARK) << mode;
    EXPECT_EQ(r.records, 0u) << mode;
    r = bench.Space(TAPE_FLAG_DOUBLE_MARK, 5, 0);
    EXPECT_EQ(r.status, BLOCK_STATUS_ERROR) << mode << ": the end of the data";
    EXPECT_EQ(r.records, 1u) << mode;

    // Two marks in a row, reached after spacing back over a record.
    AspiBench twice(blockSize);
    WriteTape(twice, {a, "*", "*", b});
    ASSERT_EQ(twice.Space(0, 0, 1).status, BLOCK_STATUS_OK);
    ASSERT_EQ(twice.Space(TAPE_FLAG_REVERSE, 0, 1).status, BLOCK_STATUS_OK);
    r = twice.Space(TAPE_FLAG_DOUBLE_MARK, 0, 5);
    EXPECT_EQ(r.status, BLOCK_STATUS_DOUBLE_MARK) << mode;
    EXPECT_EQ(r.files, 1u) << mode;
    EXPECT_EQ(twice.Read(4000).status, BLOCK_STATUS_TAPEMARK) << mode << ": between the two marks";
    EXPECT_EQ(twice.Read(4000).done, 100u) << mode;
  }
}

// What a write answers 1 to reads back as that record: not a count of 0
// (a mark in fixed blocks, nothing in variable ones), and not a padded
// length below the record's own.
TEST(AspiTapeDrive, AWriteAnsweredOneReadsBackAsItsRecord) {
  for (uint32_t blockSize : {0u, 512u}) {
    const std::string mode = "block size " + std::to_string(blockSize);
    AspiBench bench(blockSize);
    bench.board.Put(DRIVE_BUF, Bytes(100, 5));
    EXPECT_EQ(bench.Do(DrivePacket(TAPE_FN_WRITE, DRIVE_BUF, 0)).status, BLOCK_STATUS_BAD_REQUEST) << mode;
    EXPECT_EQ(bench.Do(DrivePacket(TAPE_FN_READ, DRIVE_BUF, 0)).status, BLOCK_STATUS_BAD_REQUEST) << mode;
    const DriveResult w = bench.Do(DrivePacket(TAPE_FN_WRITE, DRIVE_BUF, 100, TAPE_FLAG_PAD, 50));
    EXPECT_EQ(w.status, BLOCK_STATUS_OK) << mode;
    EXPECT_EQ(ReadBack(bench), Labels({Bytes(100, 5)})) << mode;
  }
}

// The tape a reader finds after writing at any place a unit can reach by
// reading, and by spacing back within its ring: the entries before the
// place, then the records written, then nothing. Records shorter and
// longer than the read-ahead, with marks among them.
TEST(QicTapeDrive, WritingAtAnyPlaceLeavesTheEntriesBeforeThenTheNewRecords) {
  const std::string first = Bytes(777, 200), second = Bytes(50, 201);
  for (uint32_t length : {100u, 1500u}) {
    for (uint32_t place = 0; place <= 16; place++) {
      for (uint32_t back : {0u, 3u}) {
        if (back > place) continue;
        QicBench writer;
        std::vector<int> entries;  // record numbers, -1 for a mark
        for (uint32_t i = 0; i < 12; i++) {
          ASSERT_EQ(writer.Write(Bytes(length, i)).status, BLOCK_STATUS_OK);
          entries.push_back(i);
          if (i % 3 == 2) {
            ASSERT_EQ(writer.Do(DrivePacket(TAPE_FN_WRITE_MARK)).status, BLOCK_STATUS_OK);
            entries.push_back(-1);
          }
        }
        ASSERT_EQ(writer.Do(DrivePacket(TAPE_FN_REWIND)).status, BLOCK_STATUS_OK);
        for (uint32_t i = 0; i < place; i++) ASSERT_LE(writer.Read(2000).status, BLOCK_STATUS_TAPEMARK);
        // Back over records and marks alike; not past what the ring holds.
        if (back && writer.Space(TAPE_FLAG_REVERSE | TAPE_FLAG_PAD, back, 0).status != BLOCK_STATUS_OK) continue;
        const std::string where = std::to_string(length) + "-byte records, place " + std::to_string(place - back);
        EXPECT_EQ(writer.Write(first).status, BLOCK_STATUS_OK) << where;
        EXPECT_EQ(writer.Write(second).status, BLOCK_STATUS_OK) << where;
        ASSERT_EQ(writer.Do(DrivePacket(TAPE_FN_REWIND)).status, BLOCK_STATUS_OK);

        std::vector<SimTapeEntry> tape;
        ASSERT_TRUE(SimTapeFromBytes(TempDir::Read(writer.dir.File("TAPE.SIM")), &tape));
        QicBench reader;
        Load(reader, tape);
        ASSERT_EQ(reader.Do(DrivePacket(TAPE_FN_ONLINE)).status, BLOCK_STATUS_OK);
        for (uint32_t i = 0; i < place - back; i++) {
          const DriveResult r = reader.Read(2000);
          if (entries[i] < 0) {
            EXPECT_EQ(r.status, BLOCK_STATUS_TAPEMARK) << where << ", entry " << i;
          } else {
            EXPECT_EQ(r.status, BLOCK_STATUS_OK) << where << ", entry " << i;
            EXPECT_EQ(reader.Got(length), Bytes(length, static_cast<uint8_t>(entries[i]))) << where << ", entry " << i;
          }
        }
        EXPECT_EQ(reader.Read(2000).status, BLOCK_STATUS_OK) << where << ", the first record written";
        EXPECT_EQ(reader.Got(777), first) << where;
        EXPECT_EQ(reader.Read(2000).status, BLOCK_STATUS_OK) << where << ", the second record written";
        EXPECT_EQ(reader.Got(50), second) << where;
        EXPECT_EQ(reader.Read(2000).status, BLOCK_STATUS_ERROR) << where << ", after them";
      }
    }
  }
}

}  // namespace
