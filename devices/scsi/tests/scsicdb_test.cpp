// The CDB of every command the SCSI types send, the sense data they read
// and the mode parameters they send and read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/scsi/scsicdb.h"
#include "devices/scsi/scsisense.h"

namespace {

// Checks the SCSI byte layouts against values written out by hand, with no drive or simulator
// involved. A table of these cases pairs each built command with its expected CDB bytes, data
// length in bytes and direction. Two further tests feed hand-made sense bytes to the parser, and
// build mode parameters, then parse them back from the same buffer.
struct CdbCase {
  const char* what;
  ScsiCommand command;
  std::vector<uint8_t> bytes;
  uint32_t dataLength;
  bool dataIn;
};

TEST(ScsiCdb, EveryBuilderWritesItsBytesLengthAndDirection) {
  // Negative space counts go out as 24-bit two's complement, so -2 becomes FF FF FE. Fixed reads
  // and writes carry a block count in the CDB but bytes in dataLength: 3 blocks of 1024 give 3072.
  // Block address 0x1FFFFF is the last that fits the 21 bits of a 6-byte CDB; 0x200000 needs the
  // 10-byte form.
  const CdbCase cases[] = {
      {"test unit ready", CdbTestUnitReady(), {0, 0, 0, 0, 0, 0}, 0, false},
      {"rewind", CdbRewind(false), {1, 0, 0, 0, 0, 0}, 0, false},
      {"rewind immediate", CdbRewind(true), {1, 1, 0, 0, 0, 0}, 0, false},
      {"request sense of 14 bytes", CdbRequestSense(), {3, 0, 0, 0, 14, 0}, 14, true},
      {"read variable", CdbReadVariable(0x12345), {8, 0, 0x01, 0x23, 0x45, 0}, 0x12345, true},
      {"read fixed", CdbReadFixed(3, 1024), {8, 1, 0, 0, 3, 0}, 3072, true},
      {"write variable", CdbWriteVariable(1000), {0x0A, 0, 0, 0x03, 0xE8, 0}, 1000, false},
      {"write fixed", CdbWriteFixed(2, 512), {0x0A, 1, 0, 0, 2, 0}, 1024, false},
      {"write filemarks", CdbWriteFilemarks(2), {0x10, 0, 0, 0, 2, 0}, 0, false},
      {"space blocks back", CdbSpaceBlocks(-1), {0x11, 0, 0xFF, 0xFF, 0xFF, 0}, 0, false},
      {"space filemarks", CdbSpaceFilemarks(3), {0x11, 1, 0, 0, 3, 0}, 0, false},
      {"space filemarks back", CdbSpaceFilemarks(-2), {0x11, 1, 0xFF, 0xFF, 0xFE, 0}, 0, false},
      {"inquiry", CdbInquiry(96), {0x12, 0, 0, 0, 96, 0}, 96, true},
      {"mode select", CdbModeSelect(12), {0x15, 0, 0, 0, 12, 0}, 12, false},
      {"mode sense", CdbModeSense(14), {0x1A, 0, 0, 0, 14, 0}, 14, true},
      {"load", CdbLoad(0), {0x1B, 0, 0, 0, 1, 0}, 0, false},
      {"unload immediate", CdbUnload(1), {0x1B, 1, 0, 0, 0, 0}, 0, false},
      {"start unit", CdbStartUnit(), {0x1B, 0, 0, 0, 1, 0}, 0, false},
      {"read capacity", CdbReadCapacity(), {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, true},
      {"read 16 at 0x1FFFFF: 6 bytes", CdbReadBlocks(16, 0x1FFFFF), {0x08, 0x1F, 0xFF, 0xFF, 16, 0}, 8192, true},
      {"read 16 at 0x200000: 10 bytes", CdbReadBlocks(16, 0x200000), {0x28, 0, 0, 0x20, 0, 0, 0, 0, 16, 0}, 8192,
       true},
      {"write 1 at 5", CdbWriteBlocks(1, 5), {0x0A, 0, 0, 5, 1, 0}, 512, false},
      {"write 2 at 0x12345678", CdbWriteBlocks(2, 0x12345678), {0x2A, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 2, 0}, 1024,
       false},
  };
  for (const CdbCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(std::vector<uint8_t>(c.command.cdb, c.command.cdb + c.command.cdbLength), c.bytes);
    // The unused tail of the CDB array must be zero too, not left over from the stack.
    for (size_t i = c.command.cdbLength; i < SCSI_CDB_MAX; i++) EXPECT_EQ(c.command.cdb[i], 0) << i;
    EXPECT_EQ(c.command.dataLength, c.dataLength);
    EXPECT_EQ(c.command.dataIn, c.dataIn);
  }
}

TEST(ScsiSense, FlagsKeyAndInformationOnlyWhenValid) {
  // Byte 0 is 0x70 with the valid bit 0x80 set. Byte 2 holds three flag bits above the sense key,
  // and bytes 3 to 6 hold 0xFFFFFF9C, high byte first.
  uint8_t sense[32] = {0xF0, 0, 0x80 | 0x40 | 0x20 | 0x0D, 0xFF, 0xFF, 0xFF, 0x9C, 0, 0, 0, 0, 0x12, 0x34, 0x56};
  SenseSummary s;
  ParseSenseBytes(sense, false, &s);
  EXPECT_EQ(s.filemark, 1);
  EXPECT_EQ(s.endOfMedium, 1);
  EXPECT_EQ(s.illegalLength, 1);
  EXPECT_EQ(s.senseKey, 0x0D);
  EXPECT_EQ(static_cast<int32_t>(s.information), -100);  // a record 100 bytes longer than asked
  EXPECT_EQ(s.drivePosition, 0u);
  ParseSenseBytes(sense, true, &s);
  // Read low byte first from bytes 11 to 13 (12 34 56), and only when the second argument is true.
  EXPECT_EQ(s.drivePosition, 0x563412u);
  // Valid bit clear: no information, whatever bytes 3 to 6 hold.
  sense[0] = 0x70;
  sense[2] = 0x06;
  // The same summary is reused, so the parser must clear the information and flags set by the
  // earlier calls.
  ParseSenseBytes(sense, false, &s);
  EXPECT_EQ(s.information, 0u);
  EXPECT_EQ(s.senseKey, 6);
  EXPECT_EQ(s.filemark + s.endOfMedium + s.illegalLength, 0);
}

TEST(ScsiModeParameters, BuildAndParseRoundTripInBothForms) {
  const ModeParameters in{1, 3, 1, 0x0A0B0C, 1024};
  uint8_t b[16];
  // A non-zero fill shows which bytes the builder writes, zeros included.
  memset(b, 0xEE, sizeof b);
  BuildModeParameters(b, &in, MODE_PARAMETERS_LENGTH);
  const std::vector<uint8_t> expected = {0, 0, 0x80 | 0x10 | 3, 8, 0, 0x0A, 0x0B, 0x0C, 0, 0, 0x04, 0};
  EXPECT_EQ(std::vector<uint8_t>(b, b + 12), expected);
  EXPECT_EQ(b[12], 0xEE);  // nothing past the length
  ModeParameters out;
  ParseModeParameters(b, &out);
  EXPECT_EQ(out.bufferedMode, 1);
  EXPECT_EQ(out.speed, 3);
  EXPECT_EQ(out.writeProtected, 1u);
  EXPECT_EQ(out.blockCount, 0x0A0B0Cu);
  EXPECT_EQ(out.blockLength, 1024u);

  BuildModeParametersTz30(b, &in);
  // This form is two bytes longer, 14 in all, and byte 3 counts them: 8 + 2 = 10.
  EXPECT_EQ(b[3], 10);
  EXPECT_EQ(b[12], 1);
  EXPECT_EQ(b[13], 0);
  EXPECT_EQ(b[14], 0xEE);
}

}  // namespace
