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
  // On a block the ring does not hold (an invalid header, a filemark
  // inside a record, a discard count that reaches past the position): what
  // lies between the ring and the drive is unknown, but the ring holds what
  // every reader finds, which stops there too.
  READ_AHEAD_FAULT = 2,
  // The drive failed a read: where it stands is unknown, and so is what
  // follows the ring, whose headers may void the ring's last blocks.
  READ_AHEAD_DRIVE_FAILED = 3,
};

// What a block buffer holds before a read. A drive (or adapter) that
// answers GOOD without moving the data leaves it so: a block still holding
// it was not read. Its first byte makes it no header; no record is likely
// to hold it, and one that did would read as an error, never as other data.
struct UnreadBlock {
  uint8_t bytes[QIC_BLOCK_SIZE];
  constexpr UnreadBlock() : bytes() {
    uint32_t x = 0x2545F491;
    for (uint8_t& b : bytes) {
      x = x * 1664525 + 1013904223;
      b = static_cast<uint8_t>(x >> 24);
    }
    bytes[0] = 0;
  }
};
constexpr UnreadBlock kUnread;

uint32_t Next(uint32_t slot) { return (slot + 1) % QIC_RING_SLOTS; }
uint32_t Prev(uint32_t slot) { return (slot + QIC_RING_SLOTS - 1) % QIC_RING_SLOTS; }
uint8_t* Slot(QicTapeDrive* q, uint32_t slot) { return q->ring + slot * QIC_BLOCK_SIZE; }
uint32_t Ahead(const QicTapeDrive* q) { return (q->writeIndex + QIC_RING_SLOTS - q->readIndex) % QIC_RING_SLOTS; }
bool IsDataHeader(QicTapeDrive* q, uint32_t slot) {
  return q->slotState[slot] == SLOT_HEADER && QicHeaderType(Slot(q, slot)) == QIC_DATA_RECORD;
}

// The wait of a command: its outcome, its sense data, its log record. A
// recovered error speaks as no sense: success, unless a filemark, the end
// of medium or a residue (the command stopped short) says otherwise.
uint32_t FinishCommand(QicTapeDrive* q) {
  uint32_t outcome = ScsiWaitOutcome(q->scsi);
  if (outcome == SCSI_OUTCOME_CHECK) ParseSense(q->scsi, &q->sense);
  if (q->logging) ScsiLogCommand(q->scsi, q->logUnit);
  if (outcome == SCSI_OUTCOME_CHECK && q->sense.senseKey == SENSE_RECOVERED) {
    q->sense.senseKey = SENSE_NO_SENSE;
    const SenseSummary& s = q->sense;
    if (!s.filemark && !s.endOfMedium && !s.illegalLength && s.information == 0) outcome = SCSI_OUTCOME_GOOD;
  }
  return outcome;
}

// The beginning of the tape, with nothing read.
void EmptyRing(QicTapeDrive* q) {
  q->lost = 0;
  q->stopReadAhead = READ_AHEAD_ON;
  q->readIndex = q->writeIndex = q->blockCounter = q->nextPlace = 0;
  q->expectHeader = 1;
  q->dataBlocksLeft = 0;
  memset(q->slotState, 0, sizeof q->slotState);
}

// The drive failed a command that moves the tape (or may have moved it):
// nothing is served until a good rewind, and no filemark is written where
// the drive happens to be.
void Lose(QicTapeDrive* q) {
  EmptyRing(q);
  q->lost = 1;
  q->closePending = 0;
}

// The beginning of the tape only once the drive has rewound to it (a
// rewind that does not wait is taken as good; the next request learns).
uint32_t RingReset(QicTapeDrive* q) {
  const uint32_t outcome = ScsiRewind(q->scsi, false);
  if (outcome == SCSI_OUTCOME_GOOD) {
    EmptyRing(q);
  } else {
    Lose(q);
  }
  return outcome;
}

// One block read into block: a GOOD read that left it unread failed.
uint32_t ReadBlock(QicTapeDrive* q, uint8_t* block) {
  memcpy(block, kUnread.bytes, QIC_BLOCK_SIZE);
  const uint32_t outcome = ScsiReadFixed(q->scsi, block, 1, QIC_BLOCK_SIZE);
  if (outcome == SCSI_OUTCOME_GOOD && memcmp(block, kUnread.bytes, QIC_BLOCK_SIZE) == 0) return SCSI_OUTCOME_FAILED;
  return outcome;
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
// when reading it. A write the drive failed may have reached the tape, or
// part of it (end of medium with a residue did not): neither what the tape
// holds after the position nor where the drive stands is known.
uint16_t WriteSlot(QicTapeDrive* q, uint32_t slot) {
  const uint32_t outcome = ScsiWriteFixed(q->scsi, Slot(q, slot), 1, QIC_BLOCK_SIZE);
  uint16_t status = QicWriteStatus(outcome, q->sense);
  if (status == BLOCK_STATUS_EOT && q->sense.information != 0) status = BLOCK_STATUS_ERROR;
  if (status != BLOCK_STATUS_OK && status != BLOCK_STATUS_EOT) {
    Lose(q);
    return status;
  }
  q->blockCounter++;
  q->closePending = 1;
  Passed(q, slot);
  return status;
}

// The drive passed a filemark (and read nothing else).
bool IsFilemark(const QicTapeDrive* q, uint32_t outcome) {
  return outcome == SCSI_OUTCOME_CHECK && q->sense.senseKey == SENSE_NO_SENSE && q->sense.filemark;
}

// Takes the drive back to a block (counted from the beginning, filemarks
// passed over): rewound, then read forward to it.
bool Reposition(QicTapeDrive* q, uint32_t target) {
  if (ScsiRewind(q->scsi, false) != SCSI_OUTCOME_GOOD) return false;
  uint8_t block[QIC_BLOCK_SIZE];
  uint32_t filemarks = 0;
  for (uint32_t n = 0; n < target;) {
    const uint32_t outcome = ReadBlock(q, block);
    if (outcome == SCSI_OUTCOME_GOOD) {
      n++;
      filemarks = 0;
    } else if (!(IsFilemark(q, outcome) && ++filemarks <= FILEMARK_RUN_MAX)) {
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
  const bool atDrive = q->stopReadAhead == READ_AHEAD_ON || q->stopReadAhead == READ_AHEAD_AT_DRIVE;
  if (atDrive && q->expectHeader && q->blockCounter - target == ahead &&
      ahead < QIC_READ_AHEAD_TARGET && VoidedBlocks(q) <= QIC_DISCARD_MAX) {
    return BLOCK_STATUS_OK;
  }
  while (q->writeIndex != q->readIndex) DropLast(q);  // which leaves nextPlace at target
  if (!Reposition(q, target)) {
    Lose(q);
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

// The drive says the data end here and it read nothing (the information
// field counts the block not read).
bool IsEndOfData(const QicTapeDrive* q, uint32_t outcome) {
  return outcome == SCSI_OUTCOME_CHECK && q->sense.senseKey == SENSE_BLANK_CHECK && q->sense.information == 1;
}

// Why a read stopped the read-ahead: the end of the data, a filemark
// inside a record (the tape's own, as every reader finds it), else a
// failure. The end is taken only when the drive says so again: what the
// ring holds is then served as final, and a header a false end hid could
// void it.
uint32_t ReadStop(QicTapeDrive* q, uint32_t outcome, uint8_t* block) {
  if (IsEndOfData(q, outcome)) {
    outcome = ReadBlock(q, block);
    if (IsEndOfData(q, outcome)) return READ_AHEAD_AT_DRIVE;
    // A block after all: the drive cannot be trusted to have said it.
    return READ_AHEAD_DRIVE_FAILED;
  }
  return IsFilemark(q, outcome) && !q->expectHeader ? READ_AHEAD_FAULT : READ_AHEAD_DRIVE_FAILED;
}

// Reads one block into the ring; *filemarks counts filemarks passed in a row.
void ReadAhead(QicTapeDrive* q, uint32_t* filemarks) {
  uint8_t block[QIC_BLOCK_SIZE];
  const uint32_t outcome = ReadBlock(q, block);
  if (outcome != SCSI_OUTCOME_GOOD) {
    // A filemark where a header is due closes an earlier write session;
    // many in a row are a drive that does not move.
    if (IsFilemark(q, outcome) && q->expectHeader && ++*filemarks <= FILEMARK_RUN_MAX) return;
    q->stopReadAhead = ReadStop(q, outcome, block);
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

// Whether a slot's block is as every reader finds it. A header not yet
// read voids at most what a reader holds ahead of its position, and a
// reader takes a block only with the read-ahead's blocks after it read: so
// after a failed read, the ring's last blocks are not known to be live.
bool Confirmed(const QicTapeDrive* q, uint32_t slot) {
  return q->stopReadAhead != READ_AHEAD_DRIVE_FAILED ||
         (q->writeIndex + QIC_RING_SLOTS - slot) % QIC_RING_SLOTS >= QIC_READ_AHEAD_TARGET;
}

// The next slot, taken when it holds a block of this state that the unit
// can vouch for; false when none is left.
bool TakeSlot(QicTapeDrive* q, uint32_t state, uint32_t* slot) {
  Fill(q);
  if (Ahead(q) == 0 || q->slotState[q->readIndex] != state || !Confirmed(q, q->readIndex)) return false;
  *slot = q->readIndex;
  q->readIndex = Next(q->readIndex);
  return true;
}

// A read or space that failed inside a record goes back to the record's
// start (taken slots since), where the ring still holds it; a record longer
// than the ring has left it, and with it every place the unit knew.
void ReturnTo(QicTapeDrive* q, uint32_t start, uint32_t taken) {
  if (taken + Ahead(q) < QIC_RING_SLOTS) {
    q->readIndex = start;
  } else {
    Lose(q);
  }
}

// A read that fails leaves the position before the record.
uint16_t QicRead(QicTapeDrive* q, const StorageBoardOps* board, BlockPacket& p) {
  p.done = 0;
  if (p.count > TAPE_MAX_RECORD || !BoardRangeFits(p.buffer, p.count)) return BLOCK_STATUS_BAD_REQUEST;
  if (q->lost) return BLOCK_STATUS_ERROR;
  const uint32_t start = q->readIndex;
  uint32_t slot;
  if (!TakeSlot(q, SLOT_HEADER, &slot)) return BLOCK_STATUS_ERROR;
  const uint8_t* header = Slot(q, slot);
  if (QicHeaderType(header) == QIC_TAPE_MARK) return BLOCK_STATUS_TAPEMARK;
  const uint32_t length = QicHeaderLength(header);
  int64_t difference = -1;
  uint32_t taken = 1;  // slots taken: the header, then the data
  for (uint32_t offset = 0; offset < length; offset += QIC_BLOCK_SIZE) {
    bool good = TakeSlot(q, SLOT_DATA, &slot);
    if (good) taken++;
    const uint32_t piece = length - offset < QIC_BLOCK_SIZE ? length - offset : QIC_BLOCK_SIZE;
    const uint32_t n = p.count > p.done ? (piece < p.count - p.done ? piece : p.count - p.done) : 0;
    if (good && n > 0 && (p.function == TAPE_FN_READ || p.function == TAPE_FN_READ_2)) {
      good = board->WriteMemory(p.buffer + p.done, Slot(q, slot), n);
    } else if (good && n > 0 && p.function == TAPE_FN_COMPARE && difference < 0) {
      const int32_t at = board->CompareMemory(p.buffer + p.done, Slot(q, slot), n);
      good = at >= 0;
      if (at > 0) difference = p.done + (at - 0x10000);
    }
    if (!good) {
      ReturnTo(q, start, taken);
      return BLOCK_STATUS_ERROR;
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

// Before a record or mark is written: refused on a tape the drive said is
// write-protected (a write the drive refuses would leave the position
// unknown), and where the position is not known.
uint16_t WriteRefusal(const QicTapeDrive* q) {
  if (q->writeProtected) return BLOCK_STATUS_WRITE_PROTECTED;
  return q->lost ? BLOCK_STATUS_ERROR : BLOCK_STATUS_OK;
}

uint16_t QicWrite(QicTapeDrive* q, const StorageBoardOps* board, BlockPacket& p) {
  p.done = 0;
  // The header's length is 16 bits: longer records are refused, as a tape
  // container refuses them.
  if (p.count > TAPE_MAX_RECORD || !BoardRangeFits(p.buffer, p.count)) return BLOCK_STATUS_BAD_REQUEST;
  uint16_t status = WriteRefusal(q);
  if (status != BLOCK_STATUS_OK) return status;
  status = PlaceWrite(q);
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
      Lose(q);  // a part of the record is on tape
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

// Where on tape (blocks from the beginning) a record written at the
// position would start.
uint32_t PositionPlace(const QicTapeDrive* q) { return Ahead(q) ? q->slotPlace[q->readIndex] : q->nextPlace; }

// One record backwards, within what the ring holds: 4 over a mark, 1 over
// a record, 5 (nothing moved) at the beginning of the tape, 7 (nothing
// moved) past the ring's start.
uint16_t StepBack(QicTapeDrive* q) {
  if (PositionPlace(q) == 0) return BLOCK_STATUS_BOT;
  for (uint32_t slot = Prev(q->readIndex); slot != q->writeIndex; slot = Prev(slot)) {
    if (q->slotState[slot] == SLOT_EMPTY) break;
    if (q->slotState[slot] == SLOT_HEADER) {
      q->readIndex = slot;
      return QicHeaderType(Slot(q, slot)) == QIC_TAPE_MARK ? BLOCK_STATUS_TAPEMARK : BLOCK_STATUS_OK;
    }
  }
  return BLOCK_STATUS_ERROR;
}

// One record forwards: 4 over a mark, 1 over a record, 3 (nothing moved)
// at the end of the data, 7 (nothing moved) where the unit cannot vouch
// for what follows.
uint16_t StepForward(QicTapeDrive* q) {
  const uint32_t start = q->readIndex;
  uint32_t slot;
  if (!TakeSlot(q, SLOT_HEADER, &slot)) {
    const bool end = Ahead(q) == 0 && q->stopReadAhead == READ_AHEAD_AT_DRIVE && q->expectHeader;
    return end ? BLOCK_STATUS_EOT : BLOCK_STATUS_ERROR;
  }
  const uint8_t* header = Slot(q, slot);
  if (QicHeaderType(header) == QIC_TAPE_MARK) return BLOCK_STATUS_TAPEMARK;
  const uint32_t blocks = (QicHeaderLength(header) + QIC_BLOCK_SIZE - 1) / QIC_BLOCK_SIZE;
  for (uint32_t i = 0; i < blocks; i++) {
    if (!TakeSlot(q, SLOT_DATA, &slot)) {
      ReturnTo(q, start, 1 + i);
      return BLOCK_STATUS_ERROR;
    }
  }
  return BLOCK_STATUS_OK;
}

// The mark just passed forwards lies right after another mark on the tape:
// the block before its header is a mark's header (a record ends in data).
bool MarkBeforeLast(const QicTapeDrive* q) {
  const uint32_t before = Prev(Prev(q->readIndex));
  return q->slotState[before] == SLOT_HEADER && QicHeaderType(q->ring + before * QIC_BLOCK_SIZE) == QIC_TAPE_MARK;
}

uint16_t QicSpace(QicTapeDrive* q, BlockPacket& p) {
  const uint16_t flags = p.functionWord;
  uint32_t targetRecords = p.buffer, targetFiles = p.count, records = 0, files = 0;
  p.buffer = p.count = 0;
  if (flags & TAPE_FLAG_SWAP) {
    if ((flags & TAPE_FLAG_NO_WAIT) && targetRecords == 0 && targetFiles == 0) q->deferred = 1;
    const uint32_t outcome = RingReset(q);
    // A call the port refused at once never reached the completion: the
    // next command is not this one.
    if (q->deferred == 1) q->deferred = 0;
    if (outcome != SCSI_OUTCOME_GOOD) return BLOCK_STATUS_ERROR;
  }
  if (q->lost) return BLOCK_STATUS_ERROR;
  if (flags & TAPE_FLAG_PAD) targetFiles = 0;
  const bool doubleMarks = (flags & (TAPE_FLAG_DOUBLE_MARK | TAPE_FLAG_PAD | TAPE_FLAG_REVERSE)) == TAPE_FLAG_DOUBLE_MARK;
  uint16_t status = BLOCK_STATUS_OK;
  bool twoMarks = false;
  while (files != targetFiles || records != targetRecords) {
    status = (flags & TAPE_FLAG_REVERSE) ? StepBack(q) : StepForward(q);
    if (status == BLOCK_STATUS_TAPEMARK && doubleMarks && MarkBeforeLast(q)) {
      twoMarks = true;
      break;
    }
    if (status != BLOCK_STATUS_OK && status != BLOCK_STATUS_TAPEMARK) break;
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
  // A load moves the tape: its place is the beginning once the rewind
  // below is good, and unknown if that is never reached.
  Lose(q);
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
    if (FinishCommand(q) != SCSI_OUTCOME_GOOD) {
      Lose(q);  // the rewind taken as good was not
      status = BLOCK_STATUS_ERROR;
      // Nothing of this request is done.
      p.done = 0;
      if (p.function == TAPE_FN_SPACE) p.buffer = p.count = 0;
    }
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
        if (good && (p.functionWord & TAPE_FLAG_UNLOAD)) {
          good = ScsiUnload(q->scsi, 0) == SCSI_OUTCOME_GOOD;
          if (!good) Lose(q);
        }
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
        status = WriteRefusal(q);
        if (status == BLOCK_STATUS_OK) status = PlaceWrite(q);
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
