/*
 * Converts between raw sense or mode parameter bytes and the structs the device types use. The
 * parsers do not check lengths, so the caller's buffer must reach the last byte read.
 */
#include "devices/scsi/scsisense.h"

#include <cstring>

#include "core/util/fields.h"

void ParseSenseBytes(const uint8_t* sense, bool tz30, SenseSummary* out) {
  *out = {};
  out->filemark = (sense[2] >> 7) & 1;
  out->endOfMedium = (sense[2] >> 6) & 1;
  out->illegalLength = (sense[2] >> 5) & 1;
  out->senseKey = sense[2] & 0x0F;
  // Without the valid bit the information stays 0 from the reset above.
  if (sense[0] & 0x80) out->information = GetBigEndian(&sense[6], 4);
  if (tz30) out->drivePosition = sense[11] | (sense[12] << 8) | (sense[13] << 16);
}

void ParseModeParameters(const uint8_t* buffer, ModeParameters* out) {
  out->bufferedMode = (buffer[2] >> 4) & 7;
  out->speed = buffer[2] & 0x0F;
  out->writeProtected = (buffer[2] >> 7) & 1;
  out->blockCount = GetBigEndian(&buffer[7], 3);
  out->blockLength = GetBigEndian(&buffer[11], 3);
}

void BuildModeParameters(uint8_t* buffer, const ModeParameters* in, uint8_t length) {
  memset(buffer, 0, length);
  buffer[2] = static_cast<uint8_t>(((in->bufferedMode & 7) << 4) | (in->speed & 15) | (in->writeProtected ? 0x80 : 0));
  // The block descriptor's length, what follows the 4-byte header: 12 gives 8. A length below 12
  // would let the writes below overrun the buffer.
  buffer[3] = static_cast<uint8_t>(length - 4);
  PutBigEndian(&buffer[7], in->blockCount, 3);
  PutBigEndian(&buffer[11], in->blockLength, 3);
}

void BuildModeParametersTz30(uint8_t* buffer, const ModeParameters* in) {
  BuildModeParameters(buffer, in, MODE_PARAMETERS_TZ30_LENGTH);
  buffer[12] = 1;
}
