// The headers the SCSI tape types write and the block statuses of their
// SCSI outcomes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "devices/disk/blockstatus.h"
#include "devices/scsi/scsitapeformat.h"

namespace {

// Builds a record header, then a mark, from the same function and compares raw bytes, because
// these bytes are what lies on tape: a changed offset or byte order would make tapes already
// written unreadable.
TEST(QicHeader, RecordAndMarkLayoutWithCheckByte) {
  uint8_t block[512];
  // A fill of 0xEE rather than zero shows both a header byte left unset and a write past the
  // header's end.
  memset(block, 0xEE, sizeof block);
  // 1000 bytes need two 512-byte blocks, hence the 2 in byte 1, and the length 0x3E8 is stored low
  // byte first. Of 0x01020304 only the low 24 bits are kept, in bytes 8-10; byte 11 holds 'D', not
  // the top byte 0x01.
  QicBuildHeader(block, 1000, 0x01020304, 0);
  const uint8_t expected[17] = {'b', 2, 0, 0xE8, 0x03, 0, 0, 0, 0x04, 0x03, 0x02, 'D', 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(block, expected, 17), 0);
  // Bytes 0-16 sum to 0x19C: 0x01 + 0x9C = 0x9D.
  EXPECT_EQ(block[17], 0x9D);
  EXPECT_EQ(block[18], 0xEE);  // the rest of the block is not the header's
  EXPECT_TRUE(QicHeaderValid(block));
  EXPECT_EQ(QicHeaderLength(block), 1000u);

  // A length of 0 makes a mark. The nonzero discard count, 3, goes to byte 15 and also sets the
  // flag in the type byte, yet the header must still be recognised as a mark.
  QicBuildHeader(block, 0, 7, 3);
  EXPECT_EQ(block[0], 'a' | QIC_DISCARD_FLAG);
  EXPECT_EQ(block[1], 0);
  EXPECT_EQ(block[15], 3);
  EXPECT_EQ(QicHeaderType(block), QIC_TAPE_MARK);
  EXPECT_TRUE(QicHeaderValid(block));

  struct Case {
    const char* what;
    int offset;
    uint8_t value;
  } broken[] = {{"check byte", 17, 0}, {"type", 0, 'c'}, {"data blocks", 1, 129}, {"discard count", 15, 19}};
  for (const Case& c : broken) {
    // Rebuilt for each case, so only one field is wrong at a time. The data block count is broken
    // in a 1000-byte record, the other fields in a mark.
    QicBuildHeader(block, c.offset == 1 ? 1000 : 0, 7, 3);
    block[c.offset] = c.value;
    // With the check byte made to match again, the refusal must come from the field itself. The
    // check byte's own case skips this, or its damage would be undone.
    if (c.offset != 17) block[17] = QicCheckByte(block);
    EXPECT_FALSE(QicHeaderValid(block)) << c.what;
  }
}

TEST(TapeHeader, FieldsCheckAndText) {
  uint8_t block[1024];
  memset(block, 0xEE, sizeof block);
  TapeBuildHeader(block, 512, 1000, 3, 41);
  TapeHeader h;
  ASSERT_TRUE(TapeReadHeader(block, &h));
  // 1000 bytes round up to two blocks of 512.
  EXPECT_EQ(h.blocks, 2u);
  EXPECT_EQ(h.length, 1000u);
  EXPECT_EQ(h.previous, 3u);
  // The check is a 16-bit sum, low byte first: 0x1234 plus blocks, length and previous count, here
  // 0x1621.
  EXPECT_EQ(block[16] | (block[17] << 8), 0x1234 + 2 + 1000 + 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(block + 20), "This is header #41");
  // The header fills its whole 512-byte block, with zeros after the text, and stops there.
  EXPECT_EQ(block[511], 0);
  EXPECT_EQ(block[512], 0xEE);
  // One flipped bit with the check left as built is enough to refuse the header.
  block[8] ^= 1;
  EXPECT_FALSE(TapeReadHeader(block, &h));
}

TEST(ScsiTapeStatus, WritesAndTheAspiTapeTable) {
  auto sense = [](uint16_t key, bool fm, bool eom, bool ili, int32_t info) {
    SenseSummary s{};
    s.senseKey = key;
    s.filemark = fm;
    s.endOfMedium = eom;
    s.illegalLength = ili;
    // A negative residue is stored as its two's complement, so -50 becomes 0xFFFFFFCE.
    s.information = static_cast<uint32_t>(info);
    return s;
  };
  EXPECT_EQ(QicWriteStatus(SCSI_OUTCOME_GOOD, {}), BLOCK_STATUS_OK);
  EXPECT_EQ(QicWriteStatus(SCSI_OUTCOME_CHECK, sense(7, 0, 0, 0, 0)), BLOCK_STATUS_WRITE_PROTECTED);
  // A sense key that reports an error outranks the end-of-medium flag; only with key 0 does the
  // flag mean end of tape.
  EXPECT_EQ(QicWriteStatus(SCSI_OUTCOME_CHECK, sense(3, 0, 1, 0, 0)), BLOCK_STATUS_ERROR);
  EXPECT_EQ(QicWriteStatus(SCSI_OUTCOME_CHECK, sense(0, 0, 1, 0, 0)), BLOCK_STATUS_EOT);
  // A write's check condition that explains nothing counts as an error, whereas the table below
  // expects OK for the same sense data.
  EXPECT_EQ(QicWriteStatus(SCSI_OUTCOME_CHECK, sense(0, 0, 0, 0, 0)), BLOCK_STATUS_ERROR);
  EXPECT_EQ(QicWriteStatus(SCSI_OUTCOME_FAILED, {}), BLOCK_STATUS_ERROR);

  // With a count of 100, an illegal length gives done as 100 minus the signed residue: -50 gives
  // 150, a long record, and 40 gives 60, a short one. INT32_MIN has to be caught before that
  // subtraction, which would overflow 32 signed bits.
  struct Case {
    const char* what;
    uint32_t outcome;
    SenseSummary sense;
    bool hasCount;
    uint16_t status;
    uint32_t done;  // from 0xD0 when unchanged
    uint32_t mark;
  } cases[] = {
      {"good with a count", SCSI_OUTCOME_GOOD, {}, true, BLOCK_STATUS_OK, 100, 0},
      {"good without", SCSI_OUTCOME_GOOD, {}, false, BLOCK_STATUS_OK, 0xD0, 0},
      {"failed", SCSI_OUTCOME_FAILED, {}, true, BLOCK_STATUS_ERROR, 0xD0, 0},
      {"record longer than the count", SCSI_OUTCOME_CHECK, sense(0, 0, 0, 1, -50), true, BLOCK_STATUS_LONG_RECORD,
       150, 0},
      {"record shorter", SCSI_OUTCOME_CHECK, sense(0, 0, 0, 1, 40), true, BLOCK_STATUS_OK, 60, 0},
      {"filemark", SCSI_OUTCOME_CHECK, sense(0, 1, 0, 0, 100), true, BLOCK_STATUS_TAPEMARK, 0xD0, 1},
      {"early warning", SCSI_OUTCOME_CHECK, sense(0, 0, 1, 0, 0), true, BLOCK_STATUS_EOT, 100, 0},
      {"no key, no flag", SCSI_OUTCOME_CHECK, sense(0, 0, 0, 0, 0), true, BLOCK_STATUS_OK, 0xD0, 0},
      {"recovered long record", SCSI_OUTCOME_CHECK, sense(1, 0, 0, 1, -20), true, BLOCK_STATUS_LONG_RECORD, 120, 0},
      {"recovered", SCSI_OUTCOME_CHECK, sense(1, 0, 0, 0, 0), true, BLOCK_STATUS_OK, 100, 0},
      {"not ready", SCSI_OUTCOME_CHECK, sense(2, 0, 0, 0, 0), true, BLOCK_STATUS_NOT_READY, 0xD0, 0},
      {"unit attention", SCSI_OUTCOME_CHECK, sense(6, 0, 0, 0, 0), true, BLOCK_STATUS_NOT_READY, 0xD0, 0},
      {"illegal request", SCSI_OUTCOME_CHECK, sense(5, 0, 0, 0, 0), true, BLOCK_STATUS_BAD_REQUEST, 0xD0, 0},
      {"data protect", SCSI_OUTCOME_CHECK, sense(7, 0, 0, 0, 0), true, BLOCK_STATUS_WRITE_PROTECTED, 0xD0, 0},
      {"blank check", SCSI_OUTCOME_CHECK, sense(8, 0, 1, 0, 0), true, BLOCK_STATUS_ERROR, 0xD0, 0},
      // Residues no record gives: more than was asked for, or a record
      // past what a 24-bit count can read, are failed transfers.
      {"residue above the count", SCSI_OUTCOME_CHECK, sense(0, 0, 0, 1, 200), true, BLOCK_STATUS_ERROR, 0xD0, 0},
      {"residue of the whole count", SCSI_OUTCOME_CHECK, sense(0, 0, 0, 1, 100), true, BLOCK_STATUS_OK, 0, 0},
      {"residue INT_MIN", SCSI_OUTCOME_CHECK, sense(0, 0, 0, 1, INT32_MIN), true, BLOCK_STATUS_ERROR, 0xD0, 0},
      {"the longest record", SCSI_OUTCOME_CHECK, sense(0, 0, 0, 1, 100 - 0xFFFFFF), true, BLOCK_STATUS_LONG_RECORD,
       0xFFFFFF, 0},
      {"past the longest record", SCSI_OUTCOME_CHECK, sense(0, 0, 0, 1, 99 - 0xFFFFFF), true, BLOCK_STATUS_ERROR,
       0xD0, 0},
      {"recovered, residue above the count", SCSI_OUTCOME_CHECK, sense(1, 0, 0, 1, 101), true, BLOCK_STATUS_ERROR,
       0xD0, 0},
      {"recovered, residue INT_MIN", SCSI_OUTCOME_CHECK, sense(1, 0, 0, 1, INT32_MIN), true, BLOCK_STATUS_ERROR, 0xD0,
       0},
  };
  for (const Case& c : cases) {
    // 0xD0 is a value no case computes, so finding it afterwards proves that done was left alone.
    uint32_t done = 0xD0, mark = 0;
    EXPECT_EQ(AspiTapeStatus(c.outcome, c.sense, c.hasCount, 100, &done, &mark), c.status) << c.what;
    EXPECT_EQ(done, c.done) << c.what;
    EXPECT_EQ(mark, c.mark) << c.what;
  }
}

}  // namespace
