// The AspiTape unit's side of the drive: statuses of its answers, records
// and header blocks, spaces, polls and requests.
#include "devices/scsi/aspitapedrive.h"

#include <cstring>

#include "core/util/fields.h"
#include "core/util/memory.h"
#include "devices/disk/blockstatus.h"
#include "devices/scsi/scsistatus.h"
#include "devices/scsi/scsitapeformat.h"
#include "devices/tape/tapeprotocol.h"

uint32_t gAspiTapeHeaderCounter;

namespace {

uint32_t FinishCommand(AspiTapeDrive* t) {
  const uint32_t outcome = ScsiWaitOutcome(t->scsi);
  if (outcome == SCSI_OUTCOME_CHECK) AspiTapeParseSense(t);
  if (t->logging) ScsiLogCommand(t->scsi, t->logUnit);
  return outcome;
}

// After a command marked deferred: a call the port refused at once never
// reached the completion, and the next command is not this one.
void EndDeferral(AspiTapeDrive* t) {
  if (t->deferred == 1) t->deferred = 0;
}

// A check of no sense or of a recovered error: the drive carried the
// command out, as far as its flags and residue say.
bool Benign(const SenseSummary& s) { return s.senseKey == SENSE_NO_SENSE || s.senseKey == SENSE_RECOVERED; }

// The drive carried the command out whole: GOOD, or a benign check with
// nothing to report. A recovered error is success.
bool Whole(const AspiTapeDrive* t, uint32_t outcome) {
  if (outcome == SCSI_OUTCOME_GOOD) return true;
  const SenseSummary& s = t->sense;
  return outcome == SCSI_OUTCOME_CHECK && Benign(s) && !s.filemark && !s.endOfMedium && !s.illegalLength &&
         s.information == 0;
}

// The magnitude of a signed residue, INT32_MIN's too.
uint32_t Magnitude(uint32_t information) { return (information & 0x80000000u) ? 0u - information : information; }

// A check's residue of a command of count units: true with the units passed
// when the drive gives one that the count allows.
bool Passed(const SenseSummary& s, uint32_t count, uint32_t* passed) {
  const uint32_t left = Magnitude(s.information);
  if (left == 0 || left > count) return false;
  *passed = count - left;
  return true;
}

// The flags of a benign check: exactly these of filemark, end of medium
// and illegal length.
bool Flags(const SenseSummary& s, bool filemark, bool endOfMedium) {
  return Benign(s) && s.filemark == filemark && s.endOfMedium == endOfMedium && !s.illegalLength;
}

// A blank check that passed nothing else: the end of the data.
bool EndOfData(const SenseSummary& s) {
  return s.senseKey == SENSE_BLANK_CHECK && !s.filemark && !s.endOfMedium && !s.illegalLength;
}

// A failed command: its status (never 1), and the place is lost until a
// good rewind.
uint16_t Lose(AspiTapeDrive* t, uint32_t outcome) {
  t->placeLost = 1;
  if (outcome != SCSI_OUTCOME_CHECK || Benign(t->sense)) return BLOCK_STATUS_ERROR;
  return ScsiSenseKeyStatus(t->sense.senseKey);
}

// A write (header, data, marks): 1 done whole, 3 done past the early
// warning; any other outcome loses the place.
uint16_t WriteStatus(AspiTapeDrive* t, uint32_t outcome) {
  if (Whole(t, outcome)) return BLOCK_STATUS_OK;
  if (outcome == SCSI_OUTCOME_CHECK && Flags(t->sense, false, true) && t->sense.information == 0) {
    return BLOCK_STATUS_EOT;
  }
  return Lose(t, outcome);
}

// A rewind, or an unload: done whole, the beginning of the tape; else the
// place is lost.
uint16_t Rewound(AspiTapeDrive* t, uint32_t outcome) {
  if (!Whole(t, outcome)) return Lose(t, outcome);
  t->lastRecordBlocks = 0;
  t->tapeMarkSeen = 0;
  t->placeLost = 0;
  return BLOCK_STATUS_OK;
}

// TEST UNIT READY, once more after unit attention: ready or not. A unit
// attention says the medium may have changed under the unit.
bool TestReady(AspiTapeDrive* t) {
  uint32_t outcome = ScsiTestUnitReady(t->scsi);
  if (outcome == SCSI_OUTCOME_CHECK && t->sense.senseKey == SENSE_UNIT_ATTENTION) {
    t->placeLost = 1;
    outcome = ScsiTestUnitReady(t->scsi);
  }
  return Whole(t, outcome);
}

// MODE SENSE's write-protect bit, when the command gives one.
void SenseWriteProtect(AspiTapeDrive* t) {
  uint8_t mode[MODE_SENSE_LENGTH] = {};
  const uint32_t outcome = ScsiModeSense(t->scsi, mode, MODE_SENSE_LENGTH);
  if (outcome == SCSI_OUTCOME_GOOD || (outcome == SCSI_OUTCOME_CHECK && Benign(t->sense))) {
    ModeParameters parameters;
    ParseModeParameters(mode, &parameters);
    t->writeProtected = parameters.writeProtected;
  }
}

// The place is known again only once the rewind is done: a drive that was
// not ready may hold another tape, and a poll may bring the unit online
// without this.
uint16_t AspiTapeOnline(AspiTapeDrive* t) {
  t->online = 0;
  t->placeLost = 1;
  if (!TestReady(t)) return BLOCK_STATUS_NOT_READY;
  if (!Whole(t, ScsiLoad(t->scsi, 0))) return BLOCK_STATUS_NOT_READY;
  if (!TestReady(t)) return BLOCK_STATUS_NOT_READY;
  SenseWriteProtect(t);
  if (Rewound(t, ScsiRewind(t->scsi, false)) != BLOCK_STATUS_OK) return BLOCK_STATUS_NOT_READY;
  t->online = 1;
  return BLOCK_STATUS_OK;
}

// Fixed mode: the most blocks a record takes, its header included.
uint32_t RecordBlocksMax(const AspiTapeDrive* t) { return ASPI_TAPE_BUFFER_SIZE / t->blockSize + 1; }

// Whether the entry right before the drive's place is a tape mark.
uint32_t MarkBefore(const AspiTapeDrive* t) {
  if (t->blockSize) return t->lastRecordBlocks == 1;
  return t->tapeMarkSeen;
}

// Reads into the record buffer, cleared first: a drive that answers GOOD
// without moving the data leaves zeros, not the bytes of an earlier record
// or header, for the PDP-11 to read.
uint32_t ReadBlocks(AspiTapeDrive* t, uint32_t blocks) {
  memset(t->buffer, 0, blocks * t->blockSize);
  return ScsiReadFixed(t->scsi, t->buffer, blocks, t->blockSize);
}
uint32_t ReadRecord(AspiTapeDrive* t, uint32_t bytes) {
  memset(t->buffer, 0, bytes);
  return ScsiReadVariable(t->scsi, t->buffer, bytes);
}

// Fixed mode: reads the header block ahead. 4 for a filemark (the two
// that end the data after a mark read as marks, a block each); 7 at the
// end of the data, which leaves the place known; any other failure, and
// a block that is not a header or whose record would not fit the buffer,
// lose the place.
uint16_t ReadHeader(AspiTapeDrive* t, TapeHeader* header) {
  const uint32_t outcome = ReadBlocks(t, 1);
  uint32_t passed = 0;
  if (!Whole(t, outcome)) {
    const SenseSummary& s = t->sense;
    const bool nothing = outcome == SCSI_OUTCOME_CHECK && Passed(s, 1, &passed);
    if (nothing && Flags(s, true, false)) {
      t->lastRecordBlocks = 1;
      return BLOCK_STATUS_TAPEMARK;
    }
    if (nothing && EndOfData(s)) return BLOCK_STATUS_ERROR;
    return Lose(t, outcome);
  }
  if (!TapeReadHeader(t->buffer, header) || header->length > ASPI_TAPE_BUFFER_SIZE ||
      header->blocks > RecordBlocksMax(t) - 1 ||
      header->blocks != (header->length + t->blockSize - 1) / t->blockSize) {
    return Lose(t, SCSI_OUTCOME_FAILED);
  }
  return BLOCK_STATUS_OK;
}

// Fixed mode: a record's data blocks, after its header; short of them the
// drive stands inside the record.
uint16_t ReadData(AspiTapeDrive* t, uint32_t blocks) {
  const uint32_t outcome = ReadBlocks(t, blocks);
  return Whole(t, outcome) ? BLOCK_STATUS_OK : Lose(t, outcome);
}

// Variable mode: one record read, its status and done from the drive's
// report; a report that does not say where the drive stands loses the
// place.
uint16_t ReadVariable(AspiTapeDrive* t, BlockPacket& p) {
  const uint32_t outcome = ReadRecord(t, p.count);
  const SenseSummary& s = t->sense;
  const bool benign = Whole(t, outcome) ||
                      (outcome == SCSI_OUTCOME_CHECK && Benign(s) &&
                       (s.illegalLength || Flags(s, true, false) || Flags(s, false, true)));
  uint32_t passed = 0;
  if (!benign) {
    if (outcome == SCSI_OUTCOME_CHECK && EndOfData(s) && Passed(s, p.count, &passed) && passed == 0) {
      return BLOCK_STATUS_ERROR;  // the end of the data
    }
    return Lose(t, outcome);
  }
  // A recovered error reads as no sense; the packet is packed: its done
  // word is not aligned for a pointer.
  SenseSummary reported = s;
  reported.senseKey = SENSE_NO_SENSE;
  uint32_t done = p.done, mark = 0;
  const uint16_t status = AspiTapeStatus(Whole(t, outcome) ? SCSI_OUTCOME_GOOD : outcome, reported, true, p.count,
                                         &done, &mark);
  if (status == BLOCK_STATUS_ERROR) return Lose(t, outcome);
  p.done = done;
  t->tapeMarkSeen = mark;
  return status;
}

uint16_t AspiTapeRead(AspiTapeDrive* t, const StorageBoardOps* board, BlockPacket& p) {
  p.done = 0;
  const uint32_t need = (p.count + 1) & ~1u;
  if (p.count == 0) return BLOCK_STATUS_BAD_REQUEST;
  if (p.count > ASPI_TAPE_BUFFER_SIZE || need > ASPI_TAPE_BUFFER_SIZE) return BLOCK_STATUS_ERROR;
  if (!BoardRangeFits(p.buffer, need)) return BLOCK_STATUS_BAD_REQUEST;
  if (t->placeLost) return BLOCK_STATUS_ERROR;
  uint16_t status;
  if (t->blockSize) {
    TapeHeader header;
    status = ReadHeader(t, &header);
    if (status != BLOCK_STATUS_OK) return status;
    p.done = header.length;
    t->lastRecordBlocks = header.blocks + 1;
    if (header.blocks == 0) return BLOCK_STATUS_TAPEMARK;
    status = ReadData(t, header.blocks);
    if (status != BLOCK_STATUS_OK) {
      p.done = 0;
      return status;
    }
    if (p.count < header.length) status = BLOCK_STATUS_LONG_RECORD;
  } else {
    status = ReadVariable(t, p);
  }
  if (p.done == 0) return status;
  const uint32_t n = status == BLOCK_STATUS_LONG_RECORD ? p.count : p.done;
  const uint32_t unpacked = UnpackTapeData(t->buffer, n < need ? n : need, need, p.functionWord);
  const uint32_t moved = unpacked < need ? unpacked : need;
  // A board that refuses the bytes leaves none of them done.
  if (p.function == TAPE_FN_READ || p.function == TAPE_FN_READ_2) {
    if (!board->WriteMemory(p.buffer, t->buffer, moved)) {
      p.done = 0;
      return BLOCK_STATUS_ERROR;
    }
  } else if (p.function == TAPE_FN_COMPARE) {
    const int32_t at = board->CompareMemory(p.buffer, t->buffer, moved);
    if (at < 0) {
      p.done = 0;
      return BLOCK_STATUS_ERROR;
    }
    if (at > 0) {
      const uint32_t offset = static_cast<uint32_t>(at - 0x10000);
      p.done = (p.functionWord & TAPE_FLAG_NIBBLES) ? offset * 2 : offset;
      return BLOCK_STATUS_COMPARE;
    }
    if (status == BLOCK_STATUS_LONG_RECORD) return BLOCK_STATUS_COMPARE;
  }
  return status;
}

uint16_t AspiTapeWrite(AspiTapeDrive* t, const StorageBoardOps* board, BlockPacket& p) {
  const uint16_t flags = p.functionWord;
  const uint32_t padLength = p.done;
  p.done = 0;
  if (p.count == 0) return BLOCK_STATUS_BAD_REQUEST;
  // The record, padded or not, must fit the buffer before anything is copied.
  if (p.count > ASPI_TAPE_BUFFER_SIZE || ((flags & TAPE_FLAG_PAD) && padLength > ASPI_TAPE_BUFFER_SIZE)) {
    return BLOCK_STATUS_ERROR;
  }
  uint32_t boardBytes = p.count;
  if (flags & TAPE_FLAG_NIBBLES) boardBytes /= 2;
  if (flags & TAPE_FLAG_SWAP) boardBytes = (boardBytes + 1) & ~1u;
  if (!BoardRangeFits(p.buffer, boardBytes)) return BLOCK_STATUS_BAD_REQUEST;
  if (t->placeLost) return BLOCK_STATUS_ERROR;
  // The record's bytes come first: a header goes on tape only with data
  // that can follow it.
  if (!board->ReadMemory(p.buffer, t->buffer, boardBytes)) return BLOCK_STATUS_ERROR;
  uint32_t length = PackTapeData(t->buffer, boardBytes, ASPI_TAPE_BUFFER_SIZE, flags);
  if ((flags & TAPE_FLAG_PAD) && length < padLength) {
    memset(t->buffer + length, 0, padLength - length);
    length = padLength;
  }
  if (length == 0) return BLOCK_STATUS_BAD_REQUEST;  // half a byte nibble-packed: no record to write
  if (t->blockSize == 0) {
    const uint32_t outcome = ScsiWriteVariable(t->scsi, t->buffer, length);
    const uint16_t status = WriteStatus(t, outcome);
    if (status != BLOCK_STATUS_OK && status != BLOCK_STATUS_EOT) return status;
    t->tapeMarkSeen = 0;
    p.done = p.count;
    return status;
  }
  const uint32_t blocks = (length + t->blockSize - 1) / t->blockSize;
  uint8_t header[1024];
  TapeBuildHeader(header, t->blockSize, length, t->lastRecordBlocks, gAspiTapeHeaderCounter++);
  const uint16_t headerStatus = WriteStatus(t, ScsiWriteFixed(t->scsi, header, 1, t->blockSize));
  if (headerStatus != BLOCK_STATUS_OK && headerStatus != BLOCK_STATUS_EOT) return headerStatus;
  t->lastRecordBlocks = blocks + 1;
  const uint32_t end = blocks * t->blockSize;
  memset(t->buffer + length, 0, end - length);
  const uint16_t dataStatus = WriteStatus(t, ScsiWriteFixed(t->scsi, t->buffer, blocks, t->blockSize));
  if (dataStatus != BLOCK_STATUS_OK && dataStatus != BLOCK_STATUS_EOT) return dataStatus;
  p.done = p.count;
  return dataStatus == BLOCK_STATUS_OK ? headerStatus : dataStatus;
}

uint16_t AspiTapeMark(AspiTapeDrive* t) {
  if (t->placeLost) return BLOCK_STATUS_ERROR;
  if (t->blockSize == 0) {
    const uint16_t status = WriteStatus(t, ScsiWriteFilemarks(t->scsi, 1));
    if (status == BLOCK_STATUS_OK || status == BLOCK_STATUS_EOT) t->tapeMarkSeen = 1;
    return status;
  }
  TapeBuildHeader(t->buffer, t->blockSize, 0, t->lastRecordBlocks, gAspiTapeHeaderCounter++);
  uint16_t status = WriteStatus(t, ScsiWriteFixed(t->scsi, t->buffer, 1, t->blockSize));
  if (status == BLOCK_STATUS_OK || status == BLOCK_STATUS_EOT) t->lastRecordBlocks = 1;
  if (status != BLOCK_STATUS_OK) return status;
  // Two filemarks end the data on tape; the next write goes over them.
  status = WriteStatus(t, ScsiWriteFilemarks(t->scsi, 2));
  if (status != BLOCK_STATUS_OK && status != BLOCK_STATUS_EOT) return status;
  const uint32_t outcome = ScsiSpaceFilemarks(t->scsi, -2);
  return Whole(t, outcome) ? status : Lose(t, outcome);
}

// Variable mode: one SPACE of a record either way. 1 a record passed, 4 a
// mark passed, 5 at the beginning, 7 at the end of the data; any other
// report loses the place.
uint16_t SpaceOne(AspiTapeDrive* t, bool reverse) {
  const uint32_t outcome = ScsiSpaceBlocks(t->scsi, reverse ? -1 : 1);
  if (Whole(t, outcome)) return BLOCK_STATUS_OK;
  const SenseSummary& s = t->sense;
  uint32_t passed = 0;
  if (outcome == SCSI_OUTCOME_CHECK && Passed(s, 1, &passed)) {
    if (Flags(s, true, false)) return BLOCK_STATUS_TAPEMARK;
    if (reverse && Flags(s, false, true)) return BLOCK_STATUS_BOT;
    if (!reverse && EndOfData(s)) return BLOCK_STATUS_ERROR;
  }
  return Lose(t, outcome);
}

// Fixed mode: back over the record before the place, by its block count,
// then its header's count of the record before it. The header found must
// be the one of the record spaced over.
uint16_t SpaceBackFixed(AspiTapeDrive* t) {
  if (t->lastRecordBlocks == 0) return BLOCK_STATUS_BOT;
  const uint32_t passed = t->lastRecordBlocks;
  uint32_t outcome = ScsiSpaceBlocks(t->scsi, -static_cast<int32_t>(passed));
  if (!Whole(t, outcome)) {
    // One of the two filemarks that end the data after a mark: the entry
    // before it is a mark too.
    uint32_t none = 0;
    if (passed == 1 && outcome == SCSI_OUTCOME_CHECK && Passed(t->sense, 1, &none) && Flags(t->sense, true, false)) {
      return BLOCK_STATUS_TAPEMARK;
    }
    return Lose(t, outcome);
  }
  TapeHeader header;
  const uint16_t status = ReadHeader(t, &header);
  if (status != BLOCK_STATUS_OK) return t->placeLost ? status : Lose(t, SCSI_OUTCOME_FAILED);
  // The next step back goes by the header's count of the blocks before
  // it: one that no record of the unit's takes would space nowhere, or
  // past the 24 bits of the CDB.
  if (header.blocks + 1 != passed || header.previous > RecordBlocksMax(t)) return Lose(t, SCSI_OUTCOME_FAILED);
  outcome = ScsiSpaceBlocks(t->scsi, -1);
  if (!Whole(t, outcome)) return Lose(t, outcome);
  t->lastRecordBlocks = header.previous;
  return passed == 1 ? BLOCK_STATUS_TAPEMARK : BLOCK_STATUS_OK;
}

// One entry back: 1 a record, 4 a mark, 5 at the beginning.
uint16_t AspiTapeSpaceBack(AspiTapeDrive* t) {
  if (t->blockSize) return SpaceBackFixed(t);
  const uint16_t status = SpaceOne(t, true);
  if (status == BLOCK_STATUS_BOT) t->tapeMarkSeen = 0;
  if (status == BLOCK_STATUS_OK || status == BLOCK_STATUS_TAPEMARK) t->tapeMarkSeen = ASPI_MARK_UNKNOWN;
  return status;
}

// One entry forward: 1 a record, 4 a mark, 7 at the end of the data.
uint16_t StepForward(AspiTapeDrive* t) {
  if (t->blockSize == 0) {
    const uint16_t status = SpaceOne(t, false);
    if (status == BLOCK_STATUS_OK || status == BLOCK_STATUS_TAPEMARK) t->tapeMarkSeen = status == BLOCK_STATUS_TAPEMARK;
    return status;
  }
  TapeHeader header;
  const uint16_t status = ReadHeader(t, &header);
  if (status != BLOCK_STATUS_OK) return status;
  t->lastRecordBlocks = header.blocks + 1;
  return header.blocks ? ReadData(t, header.blocks) : BLOCK_STATUS_TAPEMARK;
}

// Variable mode, before a double-mark space: whether a mark lies right
// before the place, by a step back and forward again.
uint16_t LookBehind(AspiTapeDrive* t) {
  const uint16_t back = SpaceOne(t, true);
  if (back == BLOCK_STATUS_BOT) {
    t->tapeMarkSeen = 0;
    return BLOCK_STATUS_OK;
  }
  if (back != BLOCK_STATUS_OK && back != BLOCK_STATUS_TAPEMARK) return back;
  if (SpaceOne(t, false) != back) return Lose(t, SCSI_OUTCOME_FAILED);
  t->tapeMarkSeen = back == BLOCK_STATUS_TAPEMARK;
  return BLOCK_STATUS_OK;
}

// A SPACE that the drive carries out whole (variable mode): its status,
// and in *spaced what the drive passed. 4 a mark stopped a record space,
// 5 the beginning stopped a reverse one, 7 the end of the data a forward
// one: the place is known. Any other report loses it; the count is then
// what the residue says passed, or none.
uint16_t DriveSpace(AspiTapeDrive* t, uint32_t (*space)(ScsiTarget*, int32_t), uint32_t count, bool reverse,
                    uint32_t* spaced) {
  const int32_t signedCount = static_cast<int32_t>(count);
  const uint32_t outcome = space(t->scsi, reverse ? -signedCount : signedCount);
  *spaced = count;
  if (Whole(t, outcome)) return BLOCK_STATUS_OK;
  const SenseSummary& s = t->sense;
  *spaced = 0;
  if (outcome != SCSI_OUTCOME_CHECK || !Passed(s, count, spaced)) return Lose(t, outcome);
  if (space == ScsiSpaceBlocks && Flags(s, true, false)) return BLOCK_STATUS_TAPEMARK;
  if (reverse && Flags(s, false, true)) return BLOCK_STATUS_BOT;
  if (!reverse && EndOfData(s)) return BLOCK_STATUS_ERROR;
  return Lose(t, outcome);
}

uint16_t AspiTapeSpace(AspiTapeDrive* t, BlockPacket& p) {
  const uint16_t flags = p.functionWord;
  const bool reverse = flags & TAPE_FLAG_REVERSE;
  uint32_t targetRecords = p.buffer, targetFiles = p.count, records = 0, files = 0;
  uint16_t status = BLOCK_STATUS_OK;
  auto finish = [&](uint16_t result) {
    p.buffer = records;
    p.count = files;
    return result;
  };
  if (flags & TAPE_FLAG_SWAP) {
    if ((flags & TAPE_FLAG_NO_WAIT) && targetRecords == 0 && targetFiles == 0) t->deferred = 1;
    uint32_t outcome = ScsiRewind(t->scsi, false);
    if (outcome == SCSI_OUTCOME_CHECK && t->sense.senseKey == SENSE_UNIT_ATTENTION) {
      outcome = ScsiRewind(t->scsi, false);
    }
    EndDeferral(t);
    status = Rewound(t, outcome);
    if (status != BLOCK_STATUS_OK) return finish(status);
  }
  if (t->placeLost) return finish(BLOCK_STATUS_ERROR);
  const bool doubleMarks = (flags & (TAPE_FLAG_DOUBLE_MARK | TAPE_FLAG_PAD | TAPE_FLAG_REVERSE)) == TAPE_FLAG_DOUBLE_MARK;
  if (flags & TAPE_FLAG_PAD) targetFiles = 0;
  if (!doubleMarks && !(flags & TAPE_FLAG_PAD) && t->blockSize == 0) {
    // Variable mode: the drive spaces itself, by a signed 24-bit count in
    // the CDB; a larger count is a bad request, not cut to its low bits.
    const uint32_t countMax = reverse ? SCSI_SPACE_COUNT_MAX + 1 : SCSI_SPACE_COUNT_MAX;
    if (targetFiles > countMax || targetRecords > countMax) return finish(BLOCK_STATUS_BAD_REQUEST);
    if (targetFiles) {
      status = DriveSpace(t, ScsiSpaceFilemarks, targetFiles, reverse, &files);
      // Forward over whole files, a mark lies right behind.
      t->tapeMarkSeen = ASPI_MARK_UNKNOWN;
      if (status == BLOCK_STATUS_BOT) t->tapeMarkSeen = 0;
      if (!reverse && status == BLOCK_STATUS_OK) t->tapeMarkSeen = 1;
    }
    if (status == BLOCK_STATUS_OK && targetRecords) {
      status = DriveSpace(t, ScsiSpaceBlocks, targetRecords, reverse, &records);
      if (status == BLOCK_STATUS_BOT) {
        t->tapeMarkSeen = 0;
      } else if (reverse) {
        t->tapeMarkSeen = ASPI_MARK_UNKNOWN;
      } else if (status == BLOCK_STATUS_TAPEMARK || records) {
        t->tapeMarkSeen = status == BLOCK_STATUS_TAPEMARK;
      }
    }
    return finish(status);
  }
  if (doubleMarks && t->blockSize == 0 && t->tapeMarkSeen == ASPI_MARK_UNKNOWN) {
    status = LookBehind(t);
    if (status != BLOCK_STATUS_OK) return finish(status);
  }
  while (files != targetFiles || records != targetRecords) {
    const uint32_t markBefore = MarkBefore(t);
    status = reverse ? AspiTapeSpaceBack(t) : StepForward(t);
    if (status == BLOCK_STATUS_OK) {
      if (files == targetFiles) records++;
      continue;
    }
    if (status != BLOCK_STATUS_TAPEMARK) break;
    if (flags & TAPE_FLAG_PAD) {
      records++;
      continue;
    }
    if (doubleMarks && markBefore) {
      // The logical end of the tape: stop between the two marks.
      status = AspiTapeSpaceBack(t);
      if (status == BLOCK_STATUS_TAPEMARK) {
        status = BLOCK_STATUS_DOUBLE_MARK;
        if (t->blockSize == 0) t->tapeMarkSeen = 1;
      } else if (!t->placeLost) {
        status = Lose(t, SCSI_OUTCOME_FAILED);
      }
      break;
    }
    if (files >= targetFiles) break;
    files++;
  }
  if (files == targetFiles && records == targetRecords && (status == BLOCK_STATUS_TAPEMARK || status == BLOCK_STATUS_OK)) {
    status = BLOCK_STATUS_OK;
  }
  return finish(status);
}

}  // namespace

void AspiTapeDriveInit(AspiTapeDrive* t, ScsiTarget* scsi) {
  t->scsi = scsi;
  t->bufferSize = ASPI_TAPE_BUFFER_SIZE;
  t->buffer = static_cast<uint8_t*>(Allocate(ASPI_TAPE_BUFFER_SIZE));
}

void AspiTapeParseSense(AspiTapeDrive* t) {
  if (t->driveCode == ASPI_DRIVE_TZ30) {
    ParseSenseTz30(t->scsi, &t->sense);
  } else {
    ParseSense(t->scsi, &t->sense);
  }
}

uint32_t AspiTapeCompletion(ScsiTarget* target) {
  AspiTapeDrive* t = static_cast<AspiTapeDrive*>(ScsiContext(target));
  if (t->deferred == 1) {
    t->deferred = 2;  // the command runs on; the next request waits for it
    return SCSI_OUTCOME_GOOD;
  }
  return FinishCommand(t);
}

bool AspiTapePoll(AspiTapeDrive* t) {
  if (t->deferred == 2) return false;  // a rewind runs on: its request comes first
  const uint32_t wasOnline = t->online, wasProtected = t->writeProtected;
  const bool ready = TestReady(t);
  if (ready) SenseWriteProtect(t);
  t->online = ready ? 1 : 0;
  return t->online != wasOnline || t->writeProtected != wasProtected;
}

bool AspiTapePerform(AspiTapeDrive* t, const StorageBoardOps* board, BlockPacket* packet) {
  BlockPacket& p = *packet;
  uint16_t status = BLOCK_STATUS_OK;
  const uint32_t wasOnline = t->online, wasProtected = t->writeProtected;
  if (t->deferred == 2) {
    t->deferred = 0;
    if (!Whole(t, FinishCommand(t))) {
      t->placeLost = 1;
      status = BLOCK_STATUS_NOT_READY;
    }
  }
  if (status == BLOCK_STATUS_OK && !t->online && p.function != TAPE_FN_ONLINE) status = AspiTapeOnline(t);
  if (status == BLOCK_STATUS_OK) {
    switch (p.function) {
      case TAPE_FN_ONLINE:
        if (!t->online) status = AspiTapeOnline(t);
        break;
      case TAPE_FN_REWIND: {
        if (p.functionWord & TAPE_FLAG_NO_WAIT) t->deferred = 1;
        const uint32_t outcome =
            (p.functionWord & TAPE_FLAG_UNLOAD) ? ScsiUnload(t->scsi, 0) : ScsiRewind(t->scsi, false);
        EndDeferral(t);
        status = Rewound(t, outcome);
        break;
      }
      case TAPE_FN_READ:
      case TAPE_FN_READ_2:
      case TAPE_FN_COMPARE:
      case TAPE_FN_CHECK:
        status = AspiTapeRead(t, board, p);
        break;
      case TAPE_FN_SPACE:
        status = AspiTapeSpace(t, p);
        break;
      case TAPE_FN_WRITE:
      case TAPE_FN_WRITE_2:
        status = AspiTapeWrite(t, board, p);
        break;
      case TAPE_FN_WRITE_MARK:
        status = AspiTapeMark(t);
        break;
      default:
        status = BLOCK_STATUS_ERROR;
        break;
    }
  } else if (p.function == TAPE_FN_SPACE) {
    // Not done: nothing spaced, no bytes moved.
    p.buffer = 0;
    p.count = 0;
  } else {
    p.done = 0;
  }
  if (p.function != TAPE_FN_ONLINE && t->deferred != 2) {
    uint32_t position = 0;
    if (t->driveCode == ASPI_DRIVE_TZ30) {
      if (ScsiLastOutcome(t->scsi) != SCSI_OUTCOME_CHECK && ScsiRequestSense(t->scsi) == SCSI_OUTCOME_GOOD) {
        ParseSenseTz30(t->scsi, &t->sense);
      }
      position = t->sense.drivePosition;
    }
    p.offset = (p.offset & 0xFFFFFFFF00000000ull) | position;
  }
  p.status = status;
  uint32_t online = t->online, locked = t->writeProtected;
  UpdateMediaFlags(status, p.function, &online, &locked);
  t->online = online;
  t->writeProtected = locked;
  return online != wasOnline || locked != wasProtected;
}

