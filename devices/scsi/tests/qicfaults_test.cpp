// QICTAPE's drive logic where the drive fails a command, and the logical
// end of the tape: what the drive has not confirmed is never served, and
// the unit never writes where it only believes the drive stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devices/scsi/scsicdb.h"
#include "devices/scsi/scsitapeformat.h"
#include "devices/scsi/tests/tapedrive.h"
#include "devices/tape/tapeprotocol.h"

namespace {

std::string Record(uint32_t length, uint32_t seed) {
  std::string bytes(length, 0);
  for (uint32_t i = 0; i < length; i++) bytes[i] = static_cast<char>((i * 11 + seed * 29 + 3) & 0xFF);
  return bytes;
}

// A tape as a writer that never reads makes it: per record (0 a mark) a
// header block without a discard count and its data blocks, and a filemark
// after the last.
std::vector<SimTapeEntry> PlainTape(const std::vector<uint32_t>& lengths) {
  std::vector<SimTapeEntry> tape;
  for (size_t n = 0; n < lengths.size(); n++) {
    std::string block(QIC_BLOCK_SIZE, 0);
    QicBuildHeader(reinterpret_cast<uint8_t*>(block.data()), lengths[n], static_cast<uint32_t>(tape.size()), 0);
    tape.push_back({false, block});
    const std::string bytes = Record(lengths[n], static_cast<uint32_t>(n));
    for (uint32_t at = 0; at < lengths[n]; at += QIC_BLOCK_SIZE) {
      std::string data = bytes.substr(at, QIC_BLOCK_SIZE);
      data.resize(QIC_BLOCK_SIZE, 0);
      tape.push_back({false, data});
    }
  }
  tape.push_back({true, std::string()});
  return tape;
}

// The bench's drive with this tape in it, online.
void Load(QicBench& bench, const std::vector<SimTapeEntry>& tape) {
  const std::string bytes = SimTapeFileBytes(tape);
  std::FILE* f = std::fopen(bench.dir.File("TAPE.SIM").c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  bench.device.ChangeMedium(false);
  ASSERT_EQ(bench.Do(DrivePacket(TAPE_FN_ONLINE)).status, BLOCK_STATUS_OK);
}

SimScsiFault Sense(uint8_t opcode, uint8_t key, uint32_t skip = 0) {
  SimScsiFault fault;
  fault.kind = SimScsiFault::SENSE;
  fault.opcode = opcode;
  fault.senseKey = key;
  fault.skip = skip;
  return fault;
}

// Rewound without faults, the tape reads back as these records (of
// PlainTape's bytes, numbered as there), then ends.
void ExpectTape(QicBench& bench, const std::vector<uint32_t>& lengths, const std::string& what) {
  bench.device.SetFault(SimScsiFault{});
  ASSERT_EQ(bench.Do(DrivePacket(TAPE_FN_REWIND)).status, BLOCK_STATUS_OK) << what;
  for (size_t n = 0; n < lengths.size(); n++) {
    const DriveResult r = bench.Read(2000);
    const bool same = lengths[n] == 0 ? r.status == BLOCK_STATUS_TAPEMARK
                                      : r.status == BLOCK_STATUS_OK && r.done == lengths[n] &&
                                            bench.Got(lengths[n]) == Record(lengths[n], static_cast<uint32_t>(n));
    if (!same) {
      ADD_FAILURE() << what << ": entry " << n << " reads back as status " << r.status << ", done " << r.done;
      return;
    }
  }
  EXPECT_EQ(bench.Read(2000).status, BLOCK_STATUS_ERROR) << what << ": the end";
}

// A rewind the drive fails (here without moving, after the read-ahead took
// it to block 21) leaves the unit's place unknown: the write that follows
// is refused, where it once landed at block 21, between a record's header
// and its data. So through a rewinding space, waiting or not.
TEST(QicTapeFaults, AFailedRewindLeavesNoPlaceToWriteUntilAGoodOne) {
  struct Case {
    const char* what;
    BlockPacket rewind;
    uint16_t status;  // the rewind's own answer
  } cases[] = {
      {"a rewind", DrivePacket(TAPE_FN_REWIND), BLOCK_STATUS_ERROR},
      {"a space that rewinds first", DrivePacket(TAPE_FN_SPACE, 1, 0, TAPE_FLAG_SWAP), BLOCK_STATUS_ERROR},
      // Not waited for: the request after it learns the outcome.
      {"a rewinding space that does not wait", DrivePacket(TAPE_FN_SPACE, 0, 0, TAPE_FLAG_SWAP | TAPE_FLAG_NO_WAIT),
       BLOCK_STATUS_OK},
  };
  const std::vector<uint32_t> lengths(25, 100);
  for (const Case& c : cases) {
    QicBench bench;
    Load(bench, PlainTape(lengths));
    ASSERT_EQ(bench.Read(2000).status, BLOCK_STATUS_OK) << c.what;
    bench.device.SetFault(Sense(SCSI_REWIND, SENSE_MEDIUM_ERROR));
    EXPECT_EQ(bench.Do(c.rewind).status, c.status) << c.what;
    bench.board.Put(DRIVE_BUF, Record(100, 99));
    EXPECT_EQ(bench.Do(DrivePacket(TAPE_FN_WRITE, DRIVE_BUF, 100)).status, BLOCK_STATUS_ERROR) << c.what;
    EXPECT_EQ(bench.Do(DrivePacket(TAPE_FN_WRITE, DRIVE_BUF, 100)).status, BLOCK_STATUS_ERROR) << c.what;
    EXPECT_EQ(bench.Read(2000).status, BLOCK_STATUS_ERROR) << c.what;
    EXPECT_EQ(bench.Space(0, 1, 0).status, BLOCK_STATUS_ERROR) << c.what;
    ExpectTape(bench, lengths, c.what);
  }
}

// A tape written in place: a mark read, then a record written over the
// rest, whose header voids the blocks read ahead. A read-ahead that the
// drive fails before it reaches that header holds blocks that header voids:
// they are never served, as marks passed by a space or a record's bytes.
// Each answer is the one the tape gives where the unit stands, or 7.
TEST(QicTapeFaults, BlocksReadAheadBeforeAFailedReadAreNotServedUnlessConfirmed) {
  const std::string added = Record(100, 77);
  struct Case {
    const char* what;
    BlockPacket request;
    DriveResult afterMark, atStart;  // the answers after the first mark, and before it
  } cases[] = {
      {"a space of 2 records", DrivePacket(TAPE_FN_SPACE, 2, 0, 0), {BLOCK_STATUS_EOT, 1, 0, 0},
       {BLOCK_STATUS_TAPEMARK, 0, 0, 0}},
      {"a read", DrivePacket(TAPE_FN_READ, DRIVE_BUF, 2000), {BLOCK_STATUS_OK, 0, 0, 100},
       {BLOCK_STATUS_TAPEMARK, 0, 0, 0}},
      {"a space of a file", DrivePacket(TAPE_FN_SPACE, 0, 1, 0), {BLOCK_STATUS_EOT, 0, 0, 0},
       {BLOCK_STATUS_OK, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    QicBench bench;
    Load(bench, PlainTape({0, 0, 100, 0, 0, 0, 100}));
    ASSERT_EQ(bench.Read(2000).status, BLOCK_STATUS_TAPEMARK);
    ASSERT_EQ(bench.Write(added).status, BLOCK_STATUS_OK);
    ASSERT_EQ(bench.Do(DrivePacket(TAPE_FN_REWIND)).status, BLOCK_STATUS_OK);
    bench.device.SetFault(Sense(SCSI_READ6, SENSE_HARDWARE_ERROR, 4));
    const uint16_t first = bench.Read(2000).status;
    ASSERT_TRUE(first == BLOCK_STATUS_TAPEMARK || first == BLOCK_STATUS_ERROR) << c.what << ": " << first;
    bench.board.Put(DRIVE_BUF, std::string(2000, '\xEE'));
    const DriveResult r = bench.Do(c.request);
    const DriveResult& right = first == BLOCK_STATUS_TAPEMARK ? c.afterMark : c.atStart;
    if (r.status == BLOCK_STATUS_ERROR) {
      if (c.request.function == TAPE_FN_READ) {
        EXPECT_EQ(bench.Got(2000), std::string(2000, '\xEE')) << c.what << ": nothing reaches the board";
      }
      continue;
    }
    EXPECT_EQ(r.status, right.status) << c.what << ", after " << first;
    if (c.request.function == TAPE_FN_READ) {
      EXPECT_EQ(r.done, right.done) << c.what << ", after " << first;
      if (right.done) {
        EXPECT_EQ(bench.Got(100), added) << c.what;
      }
    } else {
      EXPECT_EQ(r.records, right.records) << c.what << ", after " << first;
      EXPECT_EQ(r.files, right.files) << c.what << ", after " << first;
    }
  }
}

// Double-mark mode stops at a mark that lies right after another on the
// tape, not at one merely passed in reverse just before: a single mark
// between records is passed (4), then the end is met (3), as a tape
// container answers; two marks in a row still stop between them (10).
TEST(QicTapeFaults, OnlyAMarkRightAfterAnotherIsTheLogicalEnd) {
  {
    QicBench bench;
    Load(bench, PlainTape({100, 0, 100}));
    ASSERT_EQ(bench.Read(2000).status, BLOCK_STATUS_OK);
    ASSERT_EQ(bench.Read(2000).status, BLOCK_STATUS_TAPEMARK);
    const DriveResult back = bench.Space(TAPE_FLAG_REVERSE, 1, 0);
    ASSERT_EQ(back.status, BLOCK_STATUS_TAPEMARK);
    const DriveResult mark = bench.Space(TAPE_FLAG_DOUBLE_MARK, 10, 0);
    EXPECT_EQ(mark.status, BLOCK_STATUS_TAPEMARK);
    EXPECT_EQ(mark.records, 0u);
    const DriveResult end = bench.Space(TAPE_FLAG_DOUBLE_MARK, 10, 0);
    EXPECT_EQ(end.status, BLOCK_STATUS_EOT);
    EXPECT_EQ(end.records, 1u);
  }
  QicBench bench;
  Load(bench, PlainTape({100, 0, 0, 100}));
  const DriveResult first = bench.Space(TAPE_FLAG_DOUBLE_MARK, 0, 5);
  EXPECT_EQ(first.status, BLOCK_STATUS_DOUBLE_MARK);
  EXPECT_EQ(first.files, 1u);
  // Between the marks: the second is still right after the first.
  EXPECT_EQ(bench.Space(TAPE_FLAG_DOUBLE_MARK, 0, 5).status, BLOCK_STATUS_DOUBLE_MARK);
  EXPECT_EQ(bench.Read(2000).status, BLOCK_STATUS_TAPEMARK);
  EXPECT_EQ(bench.Read(2000).status, BLOCK_STATUS_OK);
}

// A recovered error is the drive's success: the block was read or written.
TEST(QicTapeFaults, ARecoveredErrorIsSuccess) {
  for (uint8_t opcode : {SCSI_READ6, SCSI_WRITE6, SCSI_WRITE_FILEMARKS, SCSI_REWIND}) {
    QicBench bench;
    const std::vector<uint32_t> lengths = {100, 700, 0, 100};
    Load(bench, PlainTape(lengths));
    SimScsiFault fault = Sense(opcode, SENSE_RECOVERED);
    fault.done = true;
    fault.count = 3;
    bench.device.SetFault(fault);
    const std::string what = "opcode " + std::to_string(opcode);
    ASSERT_EQ(bench.Read(2000).status, BLOCK_STATUS_OK) << what;
    ASSERT_EQ(bench.Read(2000).status, BLOCK_STATUS_OK) << what;
    bench.board.Put(DRIVE_BUF, Record(600, 2));  // as record 2 of a plain tape would hold
    EXPECT_EQ(bench.Do(DrivePacket(TAPE_FN_WRITE, DRIVE_BUF, 600)).status, BLOCK_STATUS_OK) << what;
    EXPECT_EQ(bench.Do(DrivePacket(TAPE_FN_REWIND)).status, BLOCK_STATUS_OK) << what;
    EXPECT_EQ(bench.Space(0, 2, 0).status, BLOCK_STATUS_OK) << what;
    ExpectTape(bench, {100, 700, 600}, what);
  }
}

}  // namespace
