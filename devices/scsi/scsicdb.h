// The command descriptor blocks of the SCSI commands the disk and tape
// types send, and the data each moves. Portable: the pass-through layer
// copies a built command into its request and runs it.
#pragma once
#include <cstdint>

constexpr uint8_t SCSI_CDB_MAX = 16;

// SCSI operation codes.
enum ScsiOpcode : uint8_t {
  SCSI_TEST_UNIT_READY = 0x00,
  SCSI_REWIND = 0x01,
  SCSI_REQUEST_SENSE = 0x03,
  SCSI_READ6 = 0x08,
  SCSI_WRITE6 = 0x0A,
  SCSI_WRITE_FILEMARKS = 0x10,
  SCSI_SPACE = 0x11,
  SCSI_INQUIRY = 0x12,
  SCSI_MODE_SELECT6 = 0x15,
  SCSI_MODE_SENSE6 = 0x1A,
  SCSI_START_STOP = 0x1B,  // START UNIT on disks, LOAD/UNLOAD on tapes
  SCSI_READ_CAPACITY = 0x25,
  SCSI_READ10 = 0x28,
  SCSI_WRITE10 = 0x2A,
};

// SPACE counts forward up to this one, and back to its negation less one
// (a signed 24-bit field).
constexpr uint32_t SCSI_SPACE_COUNT_MAX = 0x7FFFFF;
// The 6-byte READ and WRITE reach block addresses up to this one.
constexpr uint32_t SCSI_CDB6_LBA_MAX = 0x1FFFFF;
// REQUEST SENSE asks for 14 bytes: a TZ30 reports its position in byte 13.
constexpr uint8_t SCSI_REQUEST_SENSE_LENGTH = 14;
constexpr uint8_t SCSI_INQUIRY_LENGTH = 96;
constexpr uint32_t SCSI_BLOCK_SIZE = 512;

struct ScsiCommand {
  uint8_t cdb[SCSI_CDB_MAX];
  uint8_t cdbLength;
  uint32_t dataLength;  // bytes moved
  bool dataIn;          // true: device to host
};

// The 6-byte form: opcode, one byte, a 24-bit value in bytes 2 to 4.
ScsiCommand Cdb6(uint8_t opcode, uint8_t byte1, uint32_t value24, uint32_t dataLength, bool dataIn);

ScsiCommand CdbTestUnitReady();
ScsiCommand CdbRewind(bool immediate);
ScsiCommand CdbRequestSense();
ScsiCommand CdbReadVariable(uint32_t bytes);
ScsiCommand CdbReadFixed(uint32_t blocks, uint32_t blockSize);
ScsiCommand CdbWriteVariable(uint32_t bytes);
ScsiCommand CdbWriteFixed(uint32_t blocks, uint32_t blockSize);
ScsiCommand CdbWriteFilemarks(uint32_t count);
ScsiCommand CdbSpaceBlocks(int32_t count);  // negative: towards the beginning
ScsiCommand CdbSpaceFilemarks(int32_t count);
ScsiCommand CdbInquiry(uint8_t length);
ScsiCommand CdbModeSelect(uint8_t length);
ScsiCommand CdbModeSense(uint8_t length);
ScsiCommand CdbLoad(uint8_t byte1);
ScsiCommand CdbUnload(uint8_t byte1);
ScsiCommand CdbStartUnit();
ScsiCommand CdbReadCapacity();
// 512-byte blocks at a block address: the 10-byte form above
// SCSI_CDB6_LBA_MAX, the 6-byte form up to it.
ScsiCommand CdbReadBlocks(uint8_t blocks, uint32_t lba);
ScsiCommand CdbWriteBlocks(uint8_t blocks, uint32_t lba);
