// The AspiTape unit's side of the drive: statuses of its answers, records
// and header blocks, spaces, polls and requests.
#include "devices/scsi/aspitapedrive.h"

#include <cstring>

#include "core/util/fields.h"
#include "core/util/memory.h"
#include "devices/disk/blockstatus.h"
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

uint16_t Status(AspiTapeDrive* t, uint32_t outcome) {
  uint32_t unused = 0;
  return AspiTapeStatus(outcome, t->sense, false, 0, &unused, &t->tapeMarkSeen);
}

uint16_t StatusWithCount(AspiTapeDrive* t, uint32_t outcome, BlockPacket& p) {
  // The packet is packed: its done word is not aligned for a pointer.
  uint32_t done = p.done;
  const uint16_t status = AspiTapeStatus(outcome, t->sense, t->blockSize == 0, p.count, &done, &t->tapeMarkSeen);
  p.done = done;
  return status;
}

uint32_t TestReady(AspiTapeDrive* t) {
  uint32_t outcome = ScsiTestUnitReady(t->scsi);
  if (outcome == SCSI_OUTCOME_CHECK && t->sense.senseKey == SENSE_UNIT_ATTENTION) outcome = ScsiTestUnitReady(t->scsi);
  return outcome;
}

// MODE SENSE's write-protect bit, when the command gives one.
void SenseWriteProtect(AspiTapeDrive* t) {
  uint8_t mode[MODE_SENSE_LENGTH] = {};
  const uint32_t outcome = ScsiModeSense(t->scsi, mode, MODE_SENSE_LENGTH);
  if (outcome == SCSI_OUTCOME_GOOD || (outcome == SCSI_OUTCOME_CHECK && t->sense.senseKey == SENSE_NO_SENSE)) {
    ModeParameters parameters;
    ParseModeParameters(mode, &parameters);
    t->writeProtected = parameters.writeProtected;
  }
}

uint16_t AspiTapeOnline(AspiTapeDrive* t) {
  t->online = 0;
  t->tapeMarkSeen = 0;
  t->lastRecordBlocks = 0;
  if (TestReady(t) != SCSI_OUTCOME_GOOD) return BLOCK_STATUS_NOT_READY;
  if (ScsiLoad(t->scsi, 0) != SCSI_OUTCOME_GOOD) return BLOCK_STATUS_NOT_READY;
  if (TestReady(t) != SCSI_OUTCOME_GOOD) return BLOCK_STATUS_NOT_READY;
  SenseWriteProtect(t);
  if (ScsiRewind(t->scsi, false) != SCSI_OUTCOME_GOOD) return BLOCK_STATUS_NOT_READY;
  t->online = 1;
  return BLOCK_STATUS_OK;
}

// Fixed mode: the most blocks a record takes, its header included.
uint32_t RecordBlocksMax(const AspiTapeDrive* t) { return ASPI_TAPE_BUFFER_SIZE / t->blockSize + 1; }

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

// Fixed mode: reads the header block ahead; 7 for one that is not a
// header or whose record would not fit the buffer.
uint16_t ReadHeader(AspiTapeDrive* t, TapeHeader* header) {
  const uint16_t status = Status(t, ReadBlocks(t, 1));
  if (status != BLOCK_STATUS_OK) return status;
  if (!TapeReadHeader(t->buffer, header)) return BLOCK_STATUS_ERROR;
  if (header->length > ASPI_TAPE_BUFFER_SIZE || header->blocks > RecordBlocksMax(t) - 1 ||
      header->blocks != (header->length + t->blockSize - 1) / t->blockSize) {
    return BLOCK_STATUS_ERROR;
  }
  return BLOCK_STATUS_OK;
}

uint16_t AspiTapeRead(AspiTapeDrive* t, const StorageBoardOps* board, BlockPacket& p) {
  p.done = 0;
  const uint32_t need = (p.count + 1) & ~1u;
  if (p.count > ASPI_TAPE_BUFFER_SIZE || need > ASPI_TAPE_BUFFER_SIZE) return BLOCK_STATUS_ERROR;
  if (!BoardRangeFits(p.buffer, need)) return BLOCK_STATUS_BAD_REQUEST;
  t->tapeMarkSeen = 0;
  uint16_t status;
  if (t->blockSize) {
    TapeHeader header;
    status = ReadHeader(t, &header);
    if (status != BLOCK_STATUS_OK) return status;
    p.done = header.length;
    t->lastRecordBlocks = header.blocks + 1;
    if (header.blocks == 0) {
      t->tapeMarkSeen = 1;
      return BLOCK_STATUS_TAPEMARK;
    }
    status = Status(t, ReadBlocks(t, header.blocks));
    if (status != BLOCK_STATUS_OK) {
      p.done = 0;
      return status;
    }
    if (p.count < header.length) status = BLOCK_STATUS_LONG_RECORD;
  } else {
    status = StatusWithCount(t, ReadRecord(t, p.count), p);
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
  // The record, padded or not, must fit the buffer before anything is copied.
  if (p.count > ASPI_TAPE_BUFFER_SIZE || ((flags & TAPE_FLAG_PAD) && padLength > ASPI_TAPE_BUFFER_SIZE)) {
    return BLOCK_STATUS_ERROR;
  }
  uint32_t boardBytes = p.count;
  if (flags & TAPE_FLAG_NIBBLES) boardBytes /= 2;
  if (flags & TAPE_FLAG_SWAP) boardBytes = (boardBytes + 1) & ~1u;
  if (!BoardRangeFits(p.buffer, boardBytes)) return BLOCK_STATUS_BAD_REQUEST;
  t->tapeMarkSeen = 0;
  auto fetch = [&](uint32_t* length) {
    if (!board->ReadMemory(p.buffer, t->buffer, boardBytes)) return false;
    *length = PackTapeData(t->buffer, boardBytes, ASPI_TAPE_BUFFER_SIZE, flags);
    if ((flags & TAPE_FLAG_PAD) && *length < padLength) {
      memset(t->buffer + *length, 0, padLength - *length);
      *length = padLength;
    }
    return true;
  };
  if (t->blockSize == 0) {
    uint32_t length = 0;
    if (!fetch(&length)) return BLOCK_STATUS_ERROR;
    const uint16_t status = StatusWithCount(t, ScsiWriteVariable(t->scsi, t->buffer, length), p);
    if (status != BLOCK_STATUS_LONG_RECORD) return status;
    // A record written is no longer than what was sent: a residue below
    // zero is the drive's fault, and nothing is known to be written.
    p.done = 0;
    return BLOCK_STATUS_ERROR;
  }
  const uint32_t count = p.count;  // a packed field binds to no reference
  const uint32_t length = (flags & TAPE_FLAG_PAD) ? padLength : count;
  const uint32_t blocks = (length + t->blockSize - 1) / t->blockSize;
  TapeBuildHeader(t->buffer, t->blockSize, length, t->lastRecordBlocks, gAspiTapeHeaderCounter++);
  const uint16_t headerStatus = Status(t, ScsiWriteFixed(t->scsi, t->buffer, 1, t->blockSize));
  if (headerStatus != BLOCK_STATUS_OK && headerStatus != BLOCK_STATUS_EOT) return headerStatus;
  t->lastRecordBlocks = blocks + 1;
  uint32_t packed = 0;
  if (!fetch(&packed)) return BLOCK_STATUS_ERROR;
  const uint32_t end = blocks * t->blockSize;
  if (packed < end) memset(t->buffer + packed, 0, end - packed);
  const uint16_t dataStatus = blocks ? Status(t, ScsiWriteFixed(t->scsi, t->buffer, blocks, t->blockSize))
                                     : BLOCK_STATUS_OK;
  if (dataStatus == BLOCK_STATUS_OK || dataStatus == BLOCK_STATUS_EOT) p.done = p.count;
  return dataStatus == BLOCK_STATUS_OK ? headerStatus : dataStatus;
}

uint16_t AspiTapeMark(AspiTapeDrive* t) {
  t->tapeMarkSeen = 1;
  if (t->blockSize == 0) return Status(t, ScsiWriteFilemarks(t->scsi, 1));
  TapeBuildHeader(t->buffer, t->blockSize, 0, t->lastRecordBlocks, gAspiTapeHeaderCounter++);
  uint16_t status = Status(t, ScsiWriteFixed(t->scsi, t->buffer, 1, t->blockSize));
  t->lastRecordBlocks = 1;
  if (status != BLOCK_STATUS_OK) return status;
  // Two filemarks end the data on tape; the next write goes over them.
  status = Status(t, ScsiWriteFilemarks(t->scsi, 2));
  if (status == BLOCK_STATUS_OK || status == BLOCK_STATUS_EOT) status = Status(t, ScsiSpaceFilemarks(t->scsi, -2));
  t->tapeMarkSeen = 1;
  return status;
}

uint16_t AspiTapeSpaceBack(AspiTapeDrive* t) {
  const uint32_t seen = t->tapeMarkSeen;
  uint16_t status;
  if (t->blockSize == 0) {
    status = Status(t, ScsiSpaceBlocks(t->scsi, -1));
  } else if (t->lastRecordBlocks == 0) {
    status = BLOCK_STATUS_BOT;
  } else {
    const uint32_t passed = t->lastRecordBlocks;
    status = Status(t, ScsiSpaceBlocks(t->scsi, -static_cast<int32_t>(passed)));
    TapeHeader header;
    if (status == BLOCK_STATUS_OK) status = ReadHeader(t, &header);
    // The next step back goes by the header's count of the blocks before
    // it: one that no record of the unit's takes would space nowhere, or
    // past the 24 bits of the CDB.
    if (status == BLOCK_STATUS_OK && header.previous > RecordBlocksMax(t)) status = BLOCK_STATUS_ERROR;
    if (status == BLOCK_STATUS_OK) {
      t->lastRecordBlocks = header.previous;
      status = Status(t, ScsiSpaceBlocks(t->scsi, -1));
      if (status == BLOCK_STATUS_OK && passed == 1) status = BLOCK_STATUS_TAPEMARK;
    }
  }
  t->tapeMarkSeen = seen;
  return status;
}

// Reverse spaces that reach the beginning: BOT when some count was left.
uint16_t ReverseEnd(AspiTapeDrive* t, uint16_t status) {
  if (status != BLOCK_STATUS_EOT) return status;
  return t->sense.information ? BLOCK_STATUS_BOT : BLOCK_STATUS_OK;
}

// The magnitude of a signed residue, INT32_MIN's too.
uint32_t Magnitude(uint32_t information) { return (information & 0x80000000u) ? 0u - information : information; }

// A SPACE that the drive carries out whole (variable mode): its status, and
// in *spaced the count less what the sense data report as left over.
uint16_t DriveSpace(AspiTapeDrive* t, uint32_t (*space)(ScsiTarget*, int32_t), uint32_t count, bool reverse,
                    uint32_t* spaced) {
  const int32_t signedCount = static_cast<int32_t>(count);
  const uint16_t status = Status(t, space(t->scsi, reverse ? -signedCount : signedCount));
  *spaced = count;
  if (status != BLOCK_STATUS_OK && status != BLOCK_STATUS_ERROR) {
    const uint32_t left = Magnitude(t->sense.information);
    *spaced = left < count ? count - left : 0;
  }
  return status;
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
    t->tapeMarkSeen = 0;
    t->lastRecordBlocks = 0;
    uint32_t outcome = ScsiRewind(t->scsi, false);
    if (outcome == SCSI_OUTCOME_CHECK && t->sense.senseKey == SENSE_UNIT_ATTENTION) {
      outcome = ScsiRewind(t->scsi, false);
    }
    EndDeferral(t);
    if (outcome != SCSI_OUTCOME_GOOD) return finish(Status(t, outcome));
  }
  const bool doubleMarks = (flags & (TAPE_FLAG_DOUBLE_MARK | TAPE_FLAG_PAD | TAPE_FLAG_REVERSE)) == TAPE_FLAG_DOUBLE_MARK;
  if (flags & TAPE_FLAG_PAD) targetFiles = 0;
  if (!doubleMarks && !(flags & TAPE_FLAG_PAD) && t->blockSize == 0) {
    // Variable mode: the drive spaces itself, by a signed 24-bit count in
    // the CDB; a larger count is a bad request, not cut to its low bits.
    const uint32_t countMax = reverse ? SCSI_SPACE_COUNT_MAX + 1 : SCSI_SPACE_COUNT_MAX;
    if (targetFiles > countMax || targetRecords > countMax) return finish(BLOCK_STATUS_BAD_REQUEST);
    if (targetFiles) {
      status = DriveSpace(t, ScsiSpaceFilemarks, targetFiles, reverse, &files);
      t->tapeMarkSeen = status == BLOCK_STATUS_OK;
    }
    if (status == BLOCK_STATUS_OK && targetRecords) {
      status = DriveSpace(t, ScsiSpaceBlocks, targetRecords, reverse, &records);
      t->tapeMarkSeen = status == BLOCK_STATUS_TAPEMARK;
    }
    return finish(reverse ? ReverseEnd(t, status) : status);
  }
  while (files != targetFiles || records != targetRecords) {
    const uint32_t seen = t->tapeMarkSeen;
    if (reverse) {
      status = AspiTapeSpaceBack(t);
    } else if (t->blockSize) {
      TapeHeader header;
      status = ReadHeader(t, &header);
      if (status == BLOCK_STATUS_OK) {
        t->lastRecordBlocks = header.blocks + 1;
        status = header.blocks ? Status(t, ScsiReadFixed(t->scsi, t->buffer, header.blocks, t->blockSize))
                               : BLOCK_STATUS_TAPEMARK;
      }
    } else {
      status = Status(t, ScsiSpaceBlocks(t->scsi, 1));
    }
    t->tapeMarkSeen = seen;
    if (status == BLOCK_STATUS_OK) {
      t->tapeMarkSeen = 0;
      if (files == targetFiles) records++;
      continue;
    }
    if (status != BLOCK_STATUS_TAPEMARK) break;
    if (flags & TAPE_FLAG_PAD) {
      records++;
      t->tapeMarkSeen = 1;
      continue;
    }
    if (doubleMarks && seen) {
      AspiTapeSpaceBack(t);
      status = BLOCK_STATUS_DOUBLE_MARK;
      t->tapeMarkSeen = 1;
      break;
    }
    t->tapeMarkSeen = 1;
    if (files >= targetFiles) break;
    files++;
  }
  if (files == targetFiles && records == targetRecords && (status == BLOCK_STATUS_TAPEMARK || status == BLOCK_STATUS_OK)) {
    status = BLOCK_STATUS_OK;
  }
  return finish(reverse ? ReverseEnd(t, status) : status);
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
  const bool ready = TestReady(t) == SCSI_OUTCOME_GOOD;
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
    if (FinishCommand(t) != SCSI_OUTCOME_GOOD) status = BLOCK_STATUS_NOT_READY;
  }
  if (status == BLOCK_STATUS_OK && !t->online && p.function != TAPE_FN_ONLINE) status = AspiTapeOnline(t);
  if (status == BLOCK_STATUS_OK) {
    switch (p.function) {
      case TAPE_FN_ONLINE:
        if (!t->online) status = AspiTapeOnline(t);
        break;
      case TAPE_FN_REWIND: {
        t->tapeMarkSeen = 0;
        t->lastRecordBlocks = 0;
        if (p.functionWord & TAPE_FLAG_NO_WAIT) t->deferred = 1;
        const uint32_t outcome =
            (p.functionWord & TAPE_FLAG_UNLOAD) ? ScsiUnload(t->scsi, 0) : ScsiRewind(t->scsi, false);
        EndDeferral(t);
        status = Status(t, outcome);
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

