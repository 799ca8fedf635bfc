/*
 * Builds and checks the header blocks of two tape formats, and turns command outcomes into block
 * statuses. Both formats store numbers little-endian and carry a check value that the reader
 * recomputes. The status functions look at the sense data only after CHECK CONDITION.
 */
#include "devices/scsi/scsitapeformat.h"

#include <cstdio>
#include <cstring>

#include "devices/disk/blockstatus.h"
#include "devices/scsi/scsistatus.h"

namespace {

void PutLittle(uint8_t* at, uint32_t value, int n) {
  for (int i = 0; i < n; i++) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittle(const uint8_t* at, int n) {
  uint32_t value = 0;
  for (int i = n - 1; i >= 0; i--) value = (value << 8) | at[i];
  return value;
}

constexpr uint8_t QIC_HEADER_MARK = 'D';
constexpr uint8_t QIC_DATA_BLOCKS_MAX = 128;  // 65535 bytes
// The longest record a drive can hold: a 6-byte READ or WRITE counts its
// bytes in 24 bits.
constexpr int64_t SCSI_RECORD_MAX = 0xFFFFFF;

// A record other than the count long: its length from the residue. A
// residue that no record gives (above the count, or a length past the
// longest record) is a failed transfer: nothing is known to have been read.
uint16_t RecordLength(uint32_t count, int32_t residue, uint32_t* done) {
  // A positive residue means a short record, a negative one a long record: with count 10240, 2048
  // gives 8192 and OK, -512 gives 10752 and LONG_RECORD. 64 bits keep the subtraction from
  // overflowing.
  const int64_t length = static_cast<int64_t>(count) - residue;
  if (length < 0 || length > SCSI_RECORD_MAX) return BLOCK_STATUS_ERROR;
  *done = static_cast<uint32_t>(length);
  return residue < 0 ? BLOCK_STATUS_LONG_RECORD : BLOCK_STATUS_OK;
}

}  // namespace

// Adds bytes 0 to 16 and folds the carries back into one byte: a sum of 0x1FF gives 0x100, then 1.
uint8_t QicCheckByte(const uint8_t* block) {
  uint32_t s = 0;
  for (int i = 0; i < 17; i++) s += block[i];
  s &= 0xFFFF;
  const uint32_t t = (s >> 8) + (s & 0xFF);
  return static_cast<uint8_t>(((t >> 8) + t) & 0xFF);
}

// A length of 0 makes a tape mark. The length field has two bytes, so a record may not exceed
// 65535 bytes; only the header part of the block is cleared.
void QicBuildHeader(uint8_t* block, uint32_t length, uint32_t blockCounter, uint8_t discard) {
  memset(block, 0, QIC_HEADER_LENGTH);
  block[0] = length ? QIC_DATA_RECORD : QIC_TAPE_MARK;
  block[1] = static_cast<uint8_t>((length + QIC_BLOCK_SIZE - 1) / QIC_BLOCK_SIZE);
  PutLittle(&block[3], length, 2);
  PutLittle(&block[8], blockCounter & 0xFFFFFF, 3);
  block[11] = QIC_HEADER_MARK;
  if (discard) {
    block[0] |= QIC_DISCARD_FLAG;
    block[15] = discard;
  }
  // Must come last, as the check covers the bytes set above.
  block[17] = QicCheckByte(block);
}

bool QicHeaderValid(const uint8_t* block) {
  const uint8_t type = QicHeaderType(block);
  if (type != QIC_TAPE_MARK && type != QIC_DATA_RECORD) return false;
  // The block count is limited for data records only, and the discard count only when its flag is
  // set.
  if (type == QIC_DATA_RECORD && block[1] > QIC_DATA_BLOCKS_MAX) return false;
  if ((block[0] & QIC_DISCARD_FLAG) && block[15] > QIC_DISCARD_MAX) return false;
  return block[17] == QicCheckByte(block);
}

// blockSize must exceed 20, or the room left for the text would wrap around.
void TapeBuildHeader(uint8_t* block, uint32_t blockSize, uint32_t length, uint32_t previous, uint32_t number) {
  memset(block, 0, blockSize);
  const uint32_t blocks = (length + blockSize - 1) / blockSize;
  PutLittle(&block[0], TAPE_HEADER_MAGIC, 2);
  PutLittle(&block[4], blocks, 4);
  PutLittle(&block[8], length, 4);
  PutLittle(&block[12], previous, 4);
  // The sum may wrap at 32 bits; TapeReadHeader's wraps the same way. The text after it is not
  // covered.
  PutLittle(&block[16], TAPE_HEADER_MAGIC + blocks + length + previous, 4);
  snprintf(reinterpret_cast<char*>(&block[20]), blockSize - 20, "This is header #%u", number);
}

// Fills the fields even when it returns false, so they count only after true.
bool TapeReadHeader(const uint8_t* block, TapeHeader* out) {
  out->blocks = GetLittle(&block[4], 4);
  out->length = GetLittle(&block[8], 4);
  out->previous = GetLittle(&block[12], 4);
  return GetLittle(&block[0], 2) == TAPE_HEADER_MAGIC &&
         GetLittle(&block[16], 4) == TAPE_HEADER_MAGIC + out->blocks + out->length + out->previous;
}

uint16_t QicWriteStatus(uint32_t outcome, const SenseSummary& sense) {
  if (outcome == SCSI_OUTCOME_GOOD) return BLOCK_STATUS_OK;
  if (outcome != SCSI_OUTCOME_CHECK) return BLOCK_STATUS_ERROR;
  if (sense.senseKey == SENSE_DATA_PROTECT) return BLOCK_STATUS_WRITE_PROTECTED;
  if (sense.senseKey != SENSE_NO_SENSE) return BLOCK_STATUS_ERROR;
  // No sense key with end of medium set is reported as end of tape, not as a failed write.
  return sense.endOfMedium ? BLOCK_STATUS_EOT : BLOCK_STATUS_ERROR;
}

// Errors and tape marks leave *done alone, and *tapeMarkSeen is only ever set, so the caller must
// initialise both.
uint16_t AspiTapeStatus(uint32_t outcome, const SenseSummary& sense, bool hasCount, uint32_t count, uint32_t* done,
                        uint32_t* tapeMarkSeen) {
  const int32_t residue = static_cast<int32_t>(sense.information);
  if (outcome == SCSI_OUTCOME_GOOD) {
    if (hasCount) *done = count;
    return BLOCK_STATUS_OK;
  }
  if (outcome != SCSI_OUTCOME_CHECK) return BLOCK_STATUS_ERROR;
  switch (sense.senseKey) {
    case SENSE_NO_SENSE:
      // Tested before the filemark bit, so a record of another length reports its size first.
      if (hasCount && sense.illegalLength) return RecordLength(count, residue, done);
      if (sense.filemark) {
        *tapeMarkSeen = 1;
        return BLOCK_STATUS_TAPEMARK;
      }
      if (!sense.endOfMedium) return BLOCK_STATUS_OK;
      if (hasCount) *done = count;
      return BLOCK_STATUS_EOT;
    case SENSE_RECOVERED:
      if (hasCount && sense.illegalLength) return RecordLength(count, residue, done);
      if (hasCount) *done = count;
      return BLOCK_STATUS_OK;
    default:
      return ScsiSenseKeyStatus(sense.senseKey);
  }
}
