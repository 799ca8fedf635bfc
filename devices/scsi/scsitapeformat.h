// What the SCSI tape types write on tape besides the records' bytes, and
// the block statuses of their SCSI outcomes. Portable.
//
// QICTAPE stores a record as a 512-byte header block followed by its data
// blocks; AspiTape in fixed-block mode as a header block of the block size
// followed by its data blocks. Both headers are little-endian.
#pragma once
#include <cstdint>

#include "devices/scsi/scsisense.h"

constexpr uint32_t QIC_BLOCK_SIZE = 512;
constexpr uint8_t QIC_TAPE_MARK = 'a';
constexpr uint8_t QIC_DATA_RECORD = 'b';
constexpr uint8_t QIC_DISCARD_FLAG = 0x08;
constexpr uint8_t QIC_HEADER_LENGTH = 18;
// The most blocks a header's discard count may void; a header with more is
// invalid.
constexpr uint8_t QIC_DISCARD_MAX = 18;

// A QIC header: type 'b' with a nonzero length, else 'a'; the block counter's
// low 24 bits; a nonzero discard count sets the discard flag.
void QicBuildHeader(uint8_t* block, uint32_t length, uint32_t blockCounter, uint8_t discard);
uint8_t QicCheckByte(const uint8_t* block);
bool QicHeaderValid(const uint8_t* block);
inline uint8_t QicHeaderType(const uint8_t* block) { return block[0] & 0xF3; }
inline uint32_t QicHeaderLength(const uint8_t* block) { return block[3] | (block[4] << 8); }

constexpr uint16_t TAPE_HEADER_MAGIC = 0x1234;

struct TapeHeader {
  uint32_t blocks;    // data blocks that follow
  uint32_t length;    // record length in bytes; 0 with no blocks: a tape mark
  uint32_t previous;  // blocks of the record before, header included
};

// An AspiTape header block of blockSize bytes; "This is header #%u" of number.
void TapeBuildHeader(uint8_t* block, uint32_t blockSize, uint32_t length, uint32_t previous, uint32_t number);
bool TapeReadHeader(const uint8_t* block, TapeHeader* out);

// QICTAPE's writes (headers, data, marks): GOOD 1; CHECK CONDITION with data
// protect 6, another nonzero key 7, no key with end of medium 3 (written),
// no key without it 7; a failed command 7.
uint16_t QicWriteStatus(uint32_t outcome, const SenseSummary& sense);

// AspiTape's status of a command. With a packet in variable mode (hasCount),
// *done is set from the count and the residue, and a residue that no
// record gives (above the count, or a record too long to read) fails the
// transfer (7); a filemark sets *tapeMarkSeen.
uint16_t AspiTapeStatus(uint32_t outcome, const SenseSummary& sense, bool hasCount, uint32_t count, uint32_t* done,
                        uint32_t* tapeMarkSeen);
