// The tape block protocol shared by every tape type: BLOCK_IO functions,
// packet flags and the data packing of record bytes. Statuses are the block
// statuses of devices/disk/blockstatus.h.
#pragma once
#include <cstdint>

#include "devices/disk/blockstatus.h"

enum TapeFunction : uint16_t {
  TAPE_FN_ONLINE = 0,
  TAPE_FN_REWIND = 1,  // with TAPE_FLAG_UNLOAD: unload
  TAPE_FN_READ = 2,
  TAPE_FN_READ_2 = 3,
  TAPE_FN_COMPARE = 4,
  TAPE_FN_CHECK = 5,   // read without transfer
  TAPE_FN_SPACE = 7,
  TAPE_FN_WRITE = 9,
  TAPE_FN_WRITE_2 = 10,
  TAPE_FN_WRITE_MARK = 13,
};

// Flags (BlockPacket offset 22).
constexpr uint16_t TAPE_FLAG_NIBBLES = 0x01;      // data: nibble packing
constexpr uint16_t TAPE_FLAG_SWAP = 0x02;         // data: byte swap; space: rewind first
constexpr uint16_t TAPE_FLAG_PAD = 0x04;          // write: pad to done; space: marks count as records
constexpr uint16_t TAPE_FLAG_REVERSE = 0x08;      // space in reverse
constexpr uint16_t TAPE_FLAG_UNLOAD = 0x10;       // rewind: unload
constexpr uint16_t TAPE_FLAG_NO_WAIT = 0x40;      // rewind: do not wait (SCSI tapes)
constexpr uint16_t TAPE_FLAG_DOUBLE_MARK = 0x80;  // forward space stops at two marks

constexpr uint32_t TAPE_MAX_RECORD = 65535;

// Record bytes as stored to bytes for the board: nibble packing first, then
// the byte swap. n bytes in a buffer of capacity c; returns the new length.
uint32_t UnpackTapeData(uint8_t* buffer, uint32_t n, uint32_t c, uint16_t flags);
// Board bytes to record bytes: byte swap first, then nibble packing (each
// byte to two stored bytes, low nibble first), limited to c AND NOT 1.
uint32_t PackTapeData(uint8_t* buffer, uint32_t n, uint32_t c, uint16_t flags);
