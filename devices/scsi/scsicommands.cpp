// The commands of the SCSI types and what they read of the sense area, on
// the target's ScsiRun.
#include "devices/scsi/scsicommands.h"

#include <cstring>

#include "core/log/buslog.h"

namespace {

// First byte of the log record, telling a reader of the log which layout follows.
constexpr uint8_t BUS_LOG_SCSI_RECORD = 1;

}  // namespace

// The wrappers from here on build the CDB and run it in one step, returning ScsiRun's outcome
// unchanged. Commands that move no data pass a null buffer, matching the dataLength of 0 in their
// CDB.
uint32_t ScsiTestUnitReady(ScsiTarget* t) { return ScsiRun(t, CdbTestUnitReady(), nullptr); }
uint32_t ScsiRewind(ScsiTarget* t, bool immediate) { return ScsiRun(t, CdbRewind(immediate), nullptr); }
// The answer lands where ParseSense looks, so the caller can parse it just as it would after a
// CHECK CONDITION.
uint32_t ScsiRequestSense(ScsiTarget* t) { return ScsiRun(t, CdbRequestSense(), ScsiSenseBuffer(t)); }
uint32_t ScsiReadVariable(ScsiTarget* t, void* buffer, uint32_t bytes) {
  return ScsiRun(t, CdbReadVariable(bytes), buffer);
}
// The buffer must hold blocks * blockSize bytes, since that product is the length the transfer is
// given.
uint32_t ScsiReadFixed(ScsiTarget* t, void* buffer, uint32_t blocks, uint32_t blockSize) {
  return ScsiRun(t, CdbReadFixed(blocks, blockSize), buffer);
}
uint32_t ScsiWriteVariable(ScsiTarget* t, void* buffer, uint32_t bytes) {
  return ScsiRun(t, CdbWriteVariable(bytes), buffer);
}
uint32_t ScsiWriteFixed(ScsiTarget* t, void* buffer, uint32_t blocks, uint32_t blockSize) {
  return ScsiRun(t, CdbWriteFixed(blocks, blockSize), buffer);
}
uint32_t ScsiWriteFilemarks(ScsiTarget* t, uint32_t count) { return ScsiRun(t, CdbWriteFilemarks(count), nullptr); }
uint32_t ScsiSpaceBlocks(ScsiTarget* t, int32_t count) { return ScsiRun(t, CdbSpaceBlocks(count), nullptr); }
uint32_t ScsiSpaceFilemarks(ScsiTarget* t, int32_t count) { return ScsiRun(t, CdbSpaceFilemarks(count), nullptr); }
uint32_t ScsiInquiry(ScsiTarget* t, void* buffer, uint8_t length) { return ScsiRun(t, CdbInquiry(length), buffer); }
uint32_t ScsiModeSelect(ScsiTarget* t, void* buffer, uint8_t length) {
  return ScsiRun(t, CdbModeSelect(length), buffer);
}
uint32_t ScsiModeSense(ScsiTarget* t, void* buffer, uint8_t length) {
  return ScsiRun(t, CdbModeSense(length), buffer);
}
uint32_t ScsiLoad(ScsiTarget* t, uint8_t byte1) { return ScsiRun(t, CdbLoad(byte1), nullptr); }
uint32_t ScsiUnload(ScsiTarget* t, uint8_t byte1) { return ScsiRun(t, CdbUnload(byte1), nullptr); }
uint32_t ScsiStartUnit(ScsiTarget* t) { return ScsiRun(t, CdbStartUnit(), nullptr); }
uint32_t ScsiReadCapacity(ScsiTarget* t, void* buffer) { return ScsiRun(t, CdbReadCapacity(), buffer); }
uint32_t ScsiReadBlocks(ScsiTarget* t, void* buffer, uint8_t blocks, uint32_t lba) {
  return ScsiRun(t, CdbReadBlocks(blocks, lba), buffer);
}
uint32_t ScsiWriteBlocks(ScsiTarget* t, void* buffer, uint8_t blocks, uint32_t lba) {
  return ScsiRun(t, CdbWriteBlocks(blocks, lba), buffer);
}

// The outcome returned can differ from the target's last outcome, because a recovered error is
// turned into GOOD here only.
uint32_t ScsiDeviceType(ScsiTarget* target, uint8_t* type) {
  uint8_t inquiry[SCSI_INQUIRY_LENGTH] = {};
  uint32_t outcome = ScsiInquiry(target, inquiry, sizeof inquiry);
  // A recovered error is the drive's answer all the same.
  if (outcome == SCSI_OUTCOME_CHECK) {
    // Sense data mean something only after CHECK CONDITION, and must be read before another
    // command runs on the target.
    SenseSummary sense;
    ParseSense(target, &sense);
    if (sense.senseKey == SENSE_RECOVERED) outcome = SCSI_OUTCOME_GOOD;
  }
  *type = outcome == SCSI_OUTCOME_GOOD ? (inquiry[0] & 0x1F) : 0xFF;
  // The type is the low five bits of the first INQUIRY byte. 0xFF cannot come from them, so a
  // failure is never taken for type 0, a disk.
  return outcome;
}

void ParseSense(ScsiTarget* target, SenseSummary* out) { ParseSenseBytes(ScsiSenseBuffer(target), false, out); }
void ParseSenseTz30(ScsiTarget* target, SenseSummary* out) { ParseSenseBytes(ScsiSenseBuffer(target), true, out); }

// Reads outcome, CDB and sense back from the target, so it must run after the command has
// completed and before the next one is sent.
void ScsiLogCommand(ScsiTarget* target, uint8_t unit) {
  // Sized for the longest case, 4 + 16 + 16 = 36 bytes. A 6-byte command logs 10 bytes when good
  // and 26 after CHECK CONDITION.
  uint8_t record[4 + SCSI_CDB_MAX + sizeof(SenseSummary)];
  const uint32_t outcome = ScsiLastOutcome(target);
  const uint8_t cdbLength = ScsiCdbLength(target);
  record[0] = BUS_LOG_SCSI_RECORD;
  record[1] = static_cast<uint8_t>(outcome);
  record[2] = cdbLength;
  record[3] = unit;
  memcpy(record + 4, ScsiCdbBuffer(target), cdbLength);
  size_t length = 4u + cdbLength;
  if (outcome == SCSI_OUTCOME_CHECK) {
    SenseSummary sense;
    ParseSense(target, &sense);
    // The summary follows the CDB directly, so its offset varies with the CDB length in byte 2.
    memcpy(record + length, &sense, sizeof sense);
    length += sizeof sense;
  }
  BusLogWrite(record, length);
}
