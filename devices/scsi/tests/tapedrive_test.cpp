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
// truly, its data blocks not.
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
  PaintStack();
  const DriveResult r = bench.Read(1000);
  EXPECT_EQ(r.status, BLOCK_STATUS_OK);
  EXPECT_EQ(r.done, 1000u);
  EXPECT_EQ(bench.Got(1000).find_first_not_of('\0'), NONE) << "QICTAPE";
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
// INT32_MIN in the sense data is no count spaced.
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
  EXPECT_EQ(r.status, BLOCK_STATUS_TAPEMARK);
  EXPECT_EQ(r.records, 0u);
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
