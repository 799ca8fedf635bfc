// The QICTAPE unit's side of the drive: the ring of read-ahead blocks,
// header blocks, the place of a write, spaces and requests.
#include "devices/scsi/qictapedrive.h"

#include <cstring>

#include "core/util/memory.h"
#include "devices/disk/blockstatus.h"
#include "devices/scsi/scsitapeformat.h"
#include "devices/tape/tapeprotocol.h"

namespace {

// Filemarks passed over in a row before the read-ahead gives up: a drive
// that reports a filemark without moving would otherwise hold the thread.
constexpr uint32_t FILEMARK_RUN_MAX = 8;

enum SlotState : uint32_t { SLOT_EMPTY = 0, SLOT_DATA = 1, SLOT_HEADER = 2 };

// Why the read-ahead stopped: where the drive stands tells where a record
// written next lands.
enum ReadAheadState : uint32_t {
  READ_AHEAD_ON = 0,
  // The drive stands right after the ring's last block (the end of the
  // data, or after the unit's own writes).
  READ_AHEAD_AT_DRIVE = 1,
  // On a block the ring does not hold, or a failed read that may have
  // moved the drive: what lies between the ring and the drive is unknown.
  READ_AHEAD_FAULT = 2,
};

uint32_t Next(uint32_t slot) { return (slot + 1) % QIC_RING_SLOTS; }
uint32_t Prev(uint32_t slot) { return (slot + QIC_RING_SLOTS - 1) % QIC_RING_SLOTS; }
uint8_t* Slot(QicTapeDrive* q, uint32_t slot) { return q->ring + slot * QIC_BLOCK_SIZE; }
uint32_t Ahead(const QicTapeDrive* q) { return (q->writeIndex + QIC_RING_SLOTS - q->readIndex) % QIC_RING_SLOTS; }
bool IsDataHeader(QicTapeDrive* q, uint32_t slot) {
  return q->slotState[slot] == SLOT_HEADER && QicHeaderType(Slot(q, slot)) == QIC_DATA_RECORD;
}

// The wait of a command: its outcome, its sense data, its log record.
uint32_t FinishCommand(QicTapeDrive* q) {
  const uint32_t outcome = ScsiWaitOutcome(q->scsi);
  if (outcome == SCSI_OUTCOME_CHECK) ParseSense(q->scsi, &q->sense);
  if (q->logging) ScsiLogCommand(q->scsi, q->logUnit);
  return outcome;
}

void EmptyRing(QicTapeDrive* q) {
  q->tapeMarkSeen = 0;
  q->stopReadAhead = READ_AHEAD_ON;
  q->readIndex = q->writeIndex = q->blockCounter = q->nextPlace = 0;
  q->expectHeader = 1;
  q->dataBlocksLeft = 0;
  memset(q->slotState, 0, sizeof q->slotState);
}

uint32_t RingReset(QicTapeDrive* q) {
  EmptyRing(q);
  return ScsiRewind(q->scsi, false);
}

// The read-ahead's blocks that a header's discard count voids: all but the
// data records' headers.
uint32_t VoidedBlocks(QicTapeDrive* q) {
  uint32_t count = 0;
  for (uint32_t slot = q->readIndex; slot != q->writeIndex; slot = Next(slot)) {
    if (!IsDataHeader(q, slot)) count++;
  }
  return count;
}

// The ring's last block leaves it: a record after the ring now starts
// where one in place of that block would.
void DropLast(QicTapeDrive* q) {
  q->writeIndex = Prev(q->writeIndex);
  q->nextPlace = q->slotPlace[q->writeIndex];
  q->slotState[q->writeIndex] = SLOT_EMPTY;
}

// Drops the read-ahead (counting its blocks but the data records' headers)
// and puts a new header at the position; its slot.
uint32_t BuildHeader(QicTapeDrive* q, uint32_t length) {
  const uint32_t discarded = VoidedBlocks(q);
  while (q->writeIndex != q->readIndex) DropLast(q);
  const uint32_t slot = q->writeIndex;
  q->slotState[slot] = SLOT_HEADER;
  q->writeIndex = Next(q->writeIndex);
  q->stopReadAhead = READ_AHEAD_AT_DRIVE;
  q->readIndex = q->writeIndex;
  uint8_t* block = Slot(q, slot);
  memset(block, 0, QIC_BLOCK_SIZE);
  QicBuildHeader(block, length, q->blockCounter, static_cast<uint8_t>(discarded));
  return slot;
}

// The ring's last slot, whose block never reached the tape, leaves it.
void DropUnwritten(QicTapeDrive* q, uint32_t slot) {
  q->slotState[slot] = SLOT_EMPTY;
  q->readIndex = q->writeIndex = slot;
}

// The drive has passed the slot's block, read or written (the block counter
// already counts it). A record written in place of the block starts where
// one after the ring did, and one after the block right behind it. A data
// record's header is followed by its data blocks, the last of them by a
// header.
void Passed(QicTapeDrive* q, uint32_t slot) {
  q->slotPlace[slot] = q->nextPlace;
  q->nextPlace = q->blockCounter;
  const uint8_t* block = Slot(q, slot);
  if (q->slotState[slot] == SLOT_DATA) {
    if (--q->dataBlocksLeft == 0) q->expectHeader = 1;
  } else if (QicHeaderType(block) == QIC_DATA_RECORD && block[1]) {
    q->expectHeader = 0;
    q->dataBlocksLeft = block[1];
  }
}

// Writes the ring's last slot. Written, the drive has passed its block as
// when reading it; not written, the slot leaves the ring.
uint16_t WriteSlot(QicTapeDrive* q, uint32_t slot) {
  const uint32_t outcome = ScsiWriteFixed(q->scsi, Slot(q, slot), 1, QIC_BLOCK_SIZE);
  const uint16_t status = QicWriteStatus(outcome, q->sense);
  if (status != BLOCK_STATUS_OK && status != BLOCK_STATUS_EOT) {
    DropUnwritten(q, slot);
    return status;
  }
  q->blockCounter++;
  q->closePending = 1;
  Passed(q, slot);
  return status;
}

// Takes the drive back to a block (counted from the beginning, filemarks
// passed over): rewound, then read forward to it.
bool Reposition(QicTapeDrive* q, uint32_t target) {
  if (ScsiRewind(q->scsi, false) != SCSI_OUTCOME_GOOD) return false;
  uint8_t block[QIC_BLOCK_SIZE];
  uint32_t filemarks = 0;
  for (uint32_t n = 0; n < target;) {
    const uint32_t outcome = ScsiReadFixed(q->scsi, block, 1, QIC_BLOCK_SIZE);
    if (outcome == SCSI_OUTCOME_GOOD) {
      n++;
      filemarks = 0;
    } else if (!(outcome == SCSI_OUTCOME_CHECK && q->sense.filemark && ++filemarks <= FILEMARK_RUN_MAX)) {
      return false;
    }
  }
  return true;
}

// Before a record (or mark) is written at the position. A later reader
// takes a header only where one is due, and drops what its discard count
// voids only while the ring still holds it: it reads
// QIC_READ_AHEAD_TARGET blocks ahead of its position, and a count above
// QIC_DISCARD_MAX makes the header invalid. So the read-ahead is voided in
// place only when the drive stands at a record's end right after it (every
// block passed in the ring) and a reader can drop it all; otherwise the
// drive is taken back to the position and the record overwrites what
// followed. 7 when the position is inside a record, or the drive cannot be
// brought back to it.
uint16_t PlaceWrite(QicTapeDrive* q) {
  const uint32_t ahead = Ahead(q);
  if (ahead ? q->slotState[q->readIndex] != SLOT_HEADER : !q->expectHeader) return BLOCK_STATUS_ERROR;
  // Where the position is on tape, kept with every block the ring took: an
  // empty slot before it says nothing (a voided read-ahead, a discard drop
  // empties slots in mid-tape).
  const uint32_t target = ahead ? q->slotPlace[q->readIndex] : q->nextPlace;
  if (q->stopReadAhead != READ_AHEAD_FAULT && q->expectHeader && q->blockCounter - target == ahead &&
      ahead < QIC_READ_AHEAD_TARGET && VoidedBlocks(q) <= QIC_DISCARD_MAX) {
    return BLOCK_STATUS_OK;
  }
  while (q->writeIndex != q->readIndex) DropLast(q);  // which leaves nextPlace at target
  if (!Reposition(q, target)) {
    // Where the drive stands is unknown: nothing more is read, and with no
    // record's end in view writes are refused too, until a rewind.
    EmptyRing(q);
    q->stopReadAhead = READ_AHEAD_FAULT;
    q->expectHeader = 0;
    return BLOCK_STATUS_ERROR;
  }
  q->blockCounter = target;
  q->expectHeader = 1;
  q->dataBlocksLeft = 0;
  q->stopReadAhead = READ_AHEAD_AT_DRIVE;
  return BLOCK_STATUS_OK;
}

// A header with a discard count: the blocks it voids are dropped from the
// ring behind it (data records' headers not counted), back to a record's
// start. True when the drop ended on a record's start.
bool DropDiscarded(QicTapeDrive* q, uint32_t count) {
  uint32_t lastState = SLOT_EMPTY;
  while (count > 0 && q->writeIndex != q->readIndex) {
    const uint32_t last = Prev(q->writeIndex);
    lastState = q->slotState[last];
    if (!IsDataHeader(q, last)) count--;
    DropLast(q);
  }
  if (count > 0) return false;
  if (lastState == SLOT_DATA && q->writeIndex != q->readIndex && IsDataHeader(q, Prev(q->writeIndex))) {
    DropLast(q);  // the voided record's header goes too
    return true;
  }
  return lastState == SLOT_HEADER;
}

// Reads one block into the ring; *filemarks counts filemarks passed in a row.
void ReadAhead(QicTapeDrive* q, uint32_t* filemarks) {
  // Cleared: a drive that answers GOOD without moving the data leaves
  // zeros, never what the stack held, to reach the PDP-11.
  uint8_t block[QIC_BLOCK_SIZE] = {};
  const uint32_t outcome = ScsiReadFixed(q->scsi, block, 1, QIC_BLOCK_SIZE);
  if (outcome != SCSI_OUTCOME_GOOD) {
    // A filemark where a header is due closes an earlier write session.
    if (outcome == SCSI_OUTCOME_CHECK && q->sense.filemark && q->expectHeader && ++*filemarks <= FILEMARK_RUN_MAX) {
      return;
    }
    const bool endOfData = outcome == SCSI_OUTCOME_CHECK && q->sense.senseKey == SENSE_BLANK_CHECK;
    q->stopReadAhead = endOfData ? READ_AHEAD_AT_DRIVE : READ_AHEAD_FAULT;
    return;
  }
  *filemarks = 0;
  q->blockCounter++;
  if (q->expectHeader) {
    if (!QicHeaderValid(block)) {
      q->stopReadAhead = READ_AHEAD_FAULT;
      return;
    }
    if ((block[0] & QIC_DISCARD_FLAG) && block[15]) {
      const bool onRecord = DropDiscarded(q, block[15]);
      if (!onRecord) q->stopReadAhead = READ_AHEAD_FAULT;
    }
  }
  const uint32_t slot = q->writeIndex;
  memcpy(Slot(q, slot), block, QIC_BLOCK_SIZE);
  q->slotState[slot] = q->expectHeader ? SLOT_HEADER : SLOT_DATA;
  q->writeIndex = Next(slot);
  Passed(q, slot);
}

void Fill(QicTapeDrive* q) {
  uint32_t filemarks = 0;
  while (Ahead(q) < QIC_READ_AHEAD_TARGET && !q->stopReadAhead) ReadAhead(q, &filemarks);
}

// The next data slot of the record being taken; false when none is left.
bool TakeDataSlot(QicTapeDrive* q, uint32_t* slot) {
  Fill(q);
  if (Ahead(q) == 0 || q->slotState[q->readIndex] != SLOT_DATA) return false;
  *slot = q->readIndex;
  q->readIndex = Next(q->readIndex);
  return true;
}

uint16_t QicRead(QicTapeDrive* q, const StorageBoardOps* board, BlockPacket& p) {
  p.done = 0;
  q->tapeMarkSeen = 0;
  if (p.count > TAPE_MAX_RECORD || !BoardRangeFits(p.buffer, p.count)) return BLOCK_STATUS_BAD_REQUEST;
  Fill(q);
  if (Ahead(q) == 0 || q->slotState[q->readIndex] != SLOT_HEADER) return BLOCK_STATUS_ERROR;
  const uint8_t* header = Slot(q, q->readIndex);
  q->readIndex = Next(q->readIndex);
  if (QicHeaderType(header) == QIC_TAPE_MARK) {
    q->tapeMarkSeen = 1;
    return BLOCK_STATUS_TAPEMARK;
  }
  const uint32_t length = QicHeaderLength(header);
  int64_t difference = -1;
  for (uint32_t offset = 0; offset < length; offset += QIC_BLOCK_SIZE) {
    uint32_t slot;
    if (!TakeDataSlot(q, &slot)) return BLOCK_STATUS_ERROR;
    const uint32_t piece = length - offset < QIC_BLOCK_SIZE ? length - offset : QIC_BLOCK_SIZE;
    const uint32_t n = p.count > p.done ? (piece < p.count - p.done ? piece : p.count - p.done) : 0;
    if (n == 0) continue;
    if (p.function == TAPE_FN_READ || p.function == TAPE_FN_READ_2) {
      if (!board->WriteMemory(p.buffer + p.done, Slot(q, slot), n)) return BLOCK_STATUS_ERROR;
    } else if (p.function == TAPE_FN_COMPARE && difference < 0) {
      const int32_t at = board->CompareMemory(p.buffer + p.done, Slot(q, slot), n);
      if (at < 0) return BLOCK_STATUS_ERROR;
      if (at > 0) difference = p.done + (at - 0x10000);
    }
    p.done += n;
  }
  if (difference >= 0) {
    p.done = static_cast<uint32_t>(difference);
    return BLOCK_STATUS_COMPARE;
  }
  if (p.done == length) return BLOCK_STATUS_OK;
  p.done = length;
  return p.function == TAPE_FN_COMPARE ? BLOCK_STATUS_COMPARE : BLOCK_STATUS_LONG_RECORD;
}

uint16_t QicWrite(QicTapeDrive* q, const StorageBoardOps* board, BlockPacket& p) {
  p.done = 0;
  q->tapeMarkSeen = 0;
  // The header's length is 16 bits: longer records are refused, as a tape
  // container refuses them.
  if (p.count > TAPE_MAX_RECORD || !BoardRangeFits(p.buffer, p.count)) return BLOCK_STATUS_BAD_REQUEST;
  uint16_t status = PlaceWrite(q);
  if (status != BLOCK_STATUS_OK) return status;
  status = WriteSlot(q, BuildHeader(q, p.count));
  if (status != BLOCK_STATUS_OK && status != BLOCK_STATUS_EOT) return status;
  bool endOfMedium = status == BLOCK_STATUS_EOT;
  for (uint32_t offset = 0; offset < p.count; offset += QIC_BLOCK_SIZE) {
    const uint32_t slot = q->readIndex;
    q->slotState[slot] = SLOT_DATA;
    q->readIndex = Next(q->readIndex);
    q->writeIndex = q->readIndex;
    const uint32_t piece = p.count - offset < QIC_BLOCK_SIZE ? p.count - offset : QIC_BLOCK_SIZE;
    memset(Slot(q, slot), 0, QIC_BLOCK_SIZE);
    if (!board->ReadMemory(p.buffer + offset, Slot(q, slot), piece)) {
      DropUnwritten(q, slot);
      return BLOCK_STATUS_ERROR;
    }
    status = WriteSlot(q, slot);
    if (status == BLOCK_STATUS_EOT) {
      endOfMedium = true;
    } else if (status != BLOCK_STATUS_OK) {
      return status;
    }
  }
  p.done = p.count;
  return endOfMedium ? BLOCK_STATUS_EOT : BLOCK_STATUS_OK;
}

// One record backwards, within what the ring holds: 4 over a mark, 1 over
// a record, 7 (nothing moved) past the ring's start.
uint16_t StepBack(QicTapeDrive* q) {
  for (uint32_t slot = Prev(q->readIndex); slot != q->writeIndex; slot = Prev(slot)) {
    if (q->slotState[slot] == SLOT_EMPTY) break;
    if (q->slotState[slot] == SLOT_HEADER) {
      q->readIndex = slot;
      return QicHeaderType(Slot(q, slot)) == QIC_TAPE_MARK ? BLOCK_STATUS_TAPEMARK : BLOCK_STATUS_OK;
    }
  }
  return BLOCK_STATUS_ERROR;
}

uint16_t StepForward(QicTapeDrive* q) {
  Fill(q);
  if (Ahead(q) == 0 || q->slotState[q->readIndex] != SLOT_HEADER) return BLOCK_STATUS_ERROR;
  const uint8_t* header = Slot(q, q->readIndex);
  q->readIndex = Next(q->readIndex);
  if (QicHeaderType(header) == QIC_TAPE_MARK) return BLOCK_STATUS_TAPEMARK;
  const uint32_t blocks = (QicHeaderLength(header) + QIC_BLOCK_SIZE - 1) / QIC_BLOCK_SIZE;
  for (uint32_t i = 0; i < blocks; i++) {
    uint32_t slot;
    if (!TakeDataSlot(q, &slot)) return BLOCK_STATUS_ERROR;
  }
  return BLOCK_STATUS_OK;
}

uint16_t QicSpace(QicTapeDrive* q, BlockPacket& p) {
  const uint16_t flags = p.functionWord;
  uint32_t targetRecords = p.buffer, targetFiles = p.count, records = 0, files = 0;
  if (flags & TAPE_FLAG_SWAP) {
    if ((flags & TAPE_FLAG_NO_WAIT) && targetRecords == 0 && targetFiles == 0) q->deferred = 1;
    const uint32_t outcome = RingReset(q);
    // A call the port refused at once never reached the completion: the
    // next command is not this one.
    if (q->deferred == 1) q->deferred = 0;
    if (outcome != SCSI_OUTCOME_GOOD) return BLOCK_STATUS_ERROR;
  }
  if (flags & TAPE_FLAG_PAD) targetFiles = 0;
  const bool doubleMarks = (flags & (TAPE_FLAG_DOUBLE_MARK | TAPE_FLAG_PAD | TAPE_FLAG_REVERSE)) == TAPE_FLAG_DOUBLE_MARK;
  uint16_t status = BLOCK_STATUS_OK;
  bool twoMarks = false;
  while (files != targetFiles || records != targetRecords) {
    status = (flags & TAPE_FLAG_REVERSE) ? StepBack(q) : StepForward(q);
    if (status == BLOCK_STATUS_TAPEMARK) {
      if (doubleMarks && q->tapeMarkSeen) {
        twoMarks = true;
        break;
      }
      q->tapeMarkSeen = 1;
    } else if (status == BLOCK_STATUS_OK) {
      q->tapeMarkSeen = 0;
    } else {
      break;
    }
    const bool mark = status == BLOCK_STATUS_TAPEMARK;
    if (files < targetFiles) {
      if (mark) files++;
    } else if (mark && !(flags & TAPE_FLAG_PAD)) {
      break;
    } else {
      records++;
    }
    status = BLOCK_STATUS_OK;
  }
  if (twoMarks) {
    // Back between the two marks.
    const uint32_t slot = Prev(q->readIndex);
    if (q->slotState[slot] == SLOT_HEADER) q->readIndex = slot;
    status = BLOCK_STATUS_DOUBLE_MARK;
  }
  p.buffer = records;
  p.count = files;
  return status;
}

uint16_t QicOnline(QicTapeDrive* q) {
  q->online = 0;
  q->tapeMarkSeen = 0;
  uint32_t outcome = ScsiTestUnitReady(q->scsi);
  if (outcome == SCSI_OUTCOME_CHECK && q->sense.senseKey == SENSE_UNIT_ATTENTION) {
    outcome = ScsiTestUnitReady(q->scsi);
  }
  bool good = outcome == SCSI_OUTCOME_GOOD && ScsiLoad(q->scsi, 0) == SCSI_OUTCOME_GOOD &&
              RingReset(q) == SCSI_OUTCOME_GOOD;
  if (good) {
    uint8_t mode[MODE_SENSE_LENGTH] = {};
    good = ScsiModeSense(q->scsi, mode, MODE_SENSE_LENGTH) == SCSI_OUTCOME_GOOD;
    ModeParameters parameters;
    ParseModeParameters(mode, &parameters);
    if (good) q->writeProtected = parameters.writeProtected;
    const ModeParameters fixed{1, 0, 0, 0, QIC_BLOCK_SIZE};
    BuildModeParameters(mode, &fixed, MODE_PARAMETERS_LENGTH);
    good = good && ScsiModeSelect(q->scsi, mode, MODE_PARAMETERS_LENGTH) == SCSI_OUTCOME_GOOD;
  }
  if (!good) return BLOCK_STATUS_ERROR;
  q->online = 1;
  return BLOCK_STATUS_OK;
}

bool IsWrite(uint16_t function) {
  return function == TAPE_FN_WRITE || function == TAPE_FN_WRITE_2 || function == TAPE_FN_WRITE_MARK;
}

}  // namespace

void QicTapeDriveInit(QicTapeDrive* q, ScsiTarget* scsi) {
  q->scsi = scsi;
  q->ring = static_cast<uint8_t*>(Allocate(QIC_RING_SLOTS * QIC_BLOCK_SIZE));
  q->expectHeader = 1;
}

uint32_t QicTapeCompletion(ScsiTarget* target) {
  QicTapeDrive* q = static_cast<QicTapeDrive*>(ScsiContext(target));
  if (q->deferred == 1) {
    q->deferred = 2;  // the command runs on; the next request waits for it
    return SCSI_OUTCOME_GOOD;
  }
  return FinishCommand(q);
}

void QicTapePerform(QicTapeDrive* q, const StorageBoardOps* board, BlockPacket* packet) {
  BlockPacket& p = *packet;
  uint16_t status = BLOCK_STATUS_OK;
  if (q->deferred == 2) {
    q->deferred = 0;
    if (FinishCommand(q) != SCSI_OUTCOME_GOOD) status = BLOCK_STATUS_ERROR;
  }
  // Anything but a write after blocks were written: a filemark closes the
  // written data on tape. Only then: a write refused before it wrote has
  // left the drive where a filemark would cut the tape short.
  if (q->closePending && !IsWrite(p.function)) {
    ScsiWriteFilemarks(q->scsi, 1);
    q->closePending = 0;
  }
  if (status == BLOCK_STATUS_OK) {
    switch (p.function) {
      case TAPE_FN_ONLINE:
        status = QicOnline(q);
        break;
      case TAPE_FN_REWIND: {
        bool good = RingReset(q) == SCSI_OUTCOME_GOOD;
        if (good && (p.functionWord & TAPE_FLAG_UNLOAD)) good = ScsiUnload(q->scsi, 0) == SCSI_OUTCOME_GOOD;
        status = good ? BLOCK_STATUS_OK : BLOCK_STATUS_ERROR;
        break;
      }
      case TAPE_FN_READ:
      case TAPE_FN_READ_2:
      case TAPE_FN_COMPARE:
      case TAPE_FN_CHECK:
        status = QicRead(q, board, p);
        break;
      case TAPE_FN_SPACE:
        status = QicSpace(q, p);
        break;
      case TAPE_FN_WRITE:
      case TAPE_FN_WRITE_2:
        status = QicWrite(q, board, p);
        break;
      case TAPE_FN_WRITE_MARK:
        q->tapeMarkSeen = 0;
        status = PlaceWrite(q);
        if (status == BLOCK_STATUS_OK) status = WriteSlot(q, BuildHeader(q, 0));
        break;
      default:
        status = BLOCK_STATUS_ERROR;
        break;
    }
  }
  if (p.function != TAPE_FN_ONLINE && q->deferred != 2) p.offset &= 0xFFFFFFFF00000000ull;
  p.status = status;
}
