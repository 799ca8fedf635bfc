// The SCSI tape types' drive logic on a simulated tape, and on drives that
// lie: what the PDP-11 is told, and what lands on tape.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
