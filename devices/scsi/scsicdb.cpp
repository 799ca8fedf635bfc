/*
 * Builds SCSI command blocks as plain values and sends nothing itself. The named commands choose
 * an opcode and its fields and hand them to Cdb6, Cdb10 or Blocks, which start from a zeroed
 * ScsiCommand, so bytes they do not set stay 0. The byte count and direction travel beside the CDB
 * for the code that runs it. PutBigEndian is given the address of a field's last byte, not its
 * first.
 */
#include "devices/scsi/scsicdb.h"

#include "core/util/fields.h"

namespace {

ScsiCommand Cdb10(uint8_t opcode, uint32_t lba, uint16_t blocks, uint32_t dataLength, bool dataIn) {
  ScsiCommand c{};
  c.cdb[0] = opcode;
  PutBigEndian(&c.cdb[5], lba, 4);
  PutBigEndian(&c.cdb[8], blocks, 2);
  c.cdbLength = 10;
  c.dataLength = dataLength;
  c.dataIn = dataIn;
  return c;
}

ScsiCommand Blocks(uint8_t opcode6, uint8_t opcode10, uint8_t blocks, uint32_t lba, bool dataIn) {
  const uint32_t bytes = blocks * SCSI_BLOCK_SIZE;
  // The short form has only 21 address bits; a larger address would spill into byte 1's top three
  // bits. So 0x1FFFFF still takes 6 bytes, and 0x200000 takes the 10-byte form with 00 20 00 00 in
  // bytes 2 to 5.
  if (lba > SCSI_CDB6_LBA_MAX) return Cdb10(opcode10, lba, blocks, bytes, dataIn);
  // Bytes 1 to 3 hold the address (its top bits in byte 1's low five), byte 4 the count.
  ScsiCommand c{};
  c.cdb[0] = opcode6;
  PutBigEndian(&c.cdb[3], lba, 3);
  c.cdb[4] = blocks;
  c.cdbLength = 6;
  c.dataLength = bytes;
  c.dataIn = dataIn;
  return c;
}

}  // namespace

ScsiCommand Cdb6(uint8_t opcode, uint8_t byte1, uint32_t value24, uint32_t dataLength, bool dataIn) {
  ScsiCommand c{};
  c.cdb[0] = opcode;
  c.cdb[1] = byte1;
  // The mask keeps a negative SPACE count as 24-bit two's complement: -1 becomes FF FF FF.
  PutBigEndian(&c.cdb[4], value24 & 0xFFFFFF, 3);
  c.cdbLength = 6;
  c.dataLength = dataLength;
  c.dataIn = dataIn;
  return c;
}

ScsiCommand CdbTestUnitReady() { return Cdb6(SCSI_TEST_UNIT_READY, 0, 0, 0, false); }
ScsiCommand CdbRewind(bool immediate) { return Cdb6(SCSI_REWIND, immediate ? 1 : 0, 0, 0, false); }
ScsiCommand CdbRequestSense() {
  return Cdb6(SCSI_REQUEST_SENSE, 0, SCSI_REQUEST_SENSE_LENGTH, SCSI_REQUEST_SENSE_LENGTH, true);
}
ScsiCommand CdbReadVariable(uint32_t bytes) { return Cdb6(SCSI_READ6, 0, bytes, bytes, true); }
// Byte 1 bit 0 makes the CDB count blocks, while dataLength still counts bytes: 20 blocks of 512
// give 20 and 10240.
ScsiCommand CdbReadFixed(uint32_t blocks, uint32_t blockSize) {
  return Cdb6(SCSI_READ6, 1, blocks, blocks * blockSize, true);
}
ScsiCommand CdbWriteVariable(uint32_t bytes) { return Cdb6(SCSI_WRITE6, 0, bytes, bytes, false); }
ScsiCommand CdbWriteFixed(uint32_t blocks, uint32_t blockSize) {
  return Cdb6(SCSI_WRITE6, 1, blocks, blocks * blockSize, false);
}
ScsiCommand CdbWriteFilemarks(uint32_t count) { return Cdb6(SCSI_WRITE_FILEMARKS, 0, count, 0, false); }
ScsiCommand CdbSpaceBlocks(int32_t count) {
  return Cdb6(SCSI_SPACE, 0, static_cast<uint32_t>(count), 0, false);
}
ScsiCommand CdbSpaceFilemarks(int32_t count) {
  return Cdb6(SCSI_SPACE, 1, static_cast<uint32_t>(count), 0, false);
}
ScsiCommand CdbInquiry(uint8_t length) { return Cdb6(SCSI_INQUIRY, 0, length, length, true); }
ScsiCommand CdbModeSelect(uint8_t length) { return Cdb6(SCSI_MODE_SELECT6, 0, length, length, false); }
ScsiCommand CdbModeSense(uint8_t length) { return Cdb6(SCSI_MODE_SENSE6, 0, length, length, true); }
// Bit 0 of byte 4 tells a load (1) from an unload (0).
ScsiCommand CdbLoad(uint8_t byte1) { return Cdb6(SCSI_START_STOP, byte1, 1, 0, false); }
ScsiCommand CdbUnload(uint8_t byte1) { return Cdb6(SCSI_START_STOP, byte1, 0, 0, false); }
ScsiCommand CdbStartUnit() { return Cdb6(SCSI_START_STOP, 0, 1, 0, false); }
ScsiCommand CdbReadCapacity() { return Cdb10(SCSI_READ_CAPACITY, 0, 0, 8, true); }
ScsiCommand CdbReadBlocks(uint8_t blocks, uint32_t lba) { return Blocks(SCSI_READ6, SCSI_READ10, blocks, lba, true); }
ScsiCommand CdbWriteBlocks(uint8_t blocks, uint32_t lba) {
  return Blocks(SCSI_WRITE6, SCSI_WRITE10, blocks, lba, false);
}
