// The QICTAPE device type.
//
//   QicTapeCreate       parse a device line, open the target, INQUIRY
//   QicTapeStart        request thread
//   QicTapeRequest      BLOCK_IO through the ring of read-ahead blocks
//   QicTapeDelete       rewind (after a request under way), unlink the unit (it stays)
//   QicTapeQueryStatus  the unit dialogs' view (not changeable)
#include "devices/scsi/qictape.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "core/util/memory.h"
#include "devices/disk/blockstatus.h"
#include "devices/disk/storageboard.h"
#include "devices/scsi/scsitapeformat.h"
#include "devices/scsi/scsiunits.h"
#include "devices/tape/tapeprotocol.h"

namespace {

constexpr uint32_t RING_SLOTS = 40;
constexpr uint32_t READ_AHEAD_TARGET = 20;
constexpr uint8_t SEQUENTIAL_DEVICE_TYPE = 1;
// Filemarks passed over in a row before the read-ahead gives up: a drive
// that reports a filemark without moving would otherwise hold the thread.
constexpr uint32_t FILEMARK_RUN_MAX = 8;

enum SlotState : uint32_t { SLOT_EMPTY = 0, SLOT_DATA = 1, SLOT_HEADER = 2 };

struct QicTapeUnit {
  Unit* unit;
  ScsiAddress address;
  std::atomic<uint32_t> online;  // also read by the unit dialogs
  std::atomic<uint32_t> writeProtected;
  uint32_t tapeMarkSeen;
  uint32_t deferred;  // 0, 1 the next command completes at once, 2 one is outstanding
  SenseSummary sense;
  ScsiTarget* scsi;
  uint32_t logging;
  uint8_t* ring;
  uint32_t slotState[RING_SLOTS];
  uint32_t expectHeader;
  uint32_t dataBlocksLeft;
  uint32_t stopReadAhead;
  uint32_t readIndex;
  uint32_t writeIndex;
  uint32_t blockCounter;
  uint32_t lastFunction;
  RequestThread* thread;
  // Held by the request thread for a whole request, whose commands follow
  // one another on the one target: the exit's rewind comes between
  // requests (after the one under way), and no request's command after it.
  std::mutex requestLock;
  std::atomic<bool> deleted;
  bool exitRewound;  // under requestLock
};

Unit* QicTapeCreate(DeviceType* type);
void QicTapeStart(Unit* unit);
uint32_t QicTapeRequest(Unit* unit, UnitRequest* request);
void QicTapeDelete(Unit* unit);

const UnitStatusOps kQicTapeStatusOps = {{.storage = QicTapeQueryStatus}, {.storage = nullptr}};

QicTapeUnit* RecordOf(Unit* unit) { return static_cast<QicTapeUnit*>(unit->privateRecord); }
uint32_t Next(uint32_t slot) { return (slot + 1) % RING_SLOTS; }
uint32_t Prev(uint32_t slot) { return (slot + RING_SLOTS - 1) % RING_SLOTS; }
uint8_t* Slot(QicTapeUnit* q, uint32_t slot) { return q->ring + slot * QIC_BLOCK_SIZE; }
uint32_t Ahead(const QicTapeUnit* q) { return (q->writeIndex + RING_SLOTS - q->readIndex) % RING_SLOTS; }

// The wait of a command: its outcome, its sense data, its log record.
uint32_t FinishCommand(QicTapeUnit* q) {
  const uint32_t outcome = ScsiWaitOutcome(q->scsi);
  if (outcome == SCSI_OUTCOME_CHECK) ParseSense(q->scsi, &q->sense);
  if (q->logging) ScsiLogCommand(q->scsi, ScsiLogUnit(&q->address));
  return outcome;
}

uint32_t QicTapeCompletion(ScsiTarget* target) {
  QicTapeUnit* q = static_cast<QicTapeUnit*>(target->context);
  if (q->deferred == 1) {
    q->deferred = 2;  // the command runs on; the next request waits for it
    return SCSI_OUTCOME_GOOD;
  }
  return FinishCommand(q);
}

Unit* QicTapeCreate(DeviceType* type) {
  QicTapeUnit* q = new (Allocate(sizeof(QicTapeUnit))) QicTapeUnit{};
  char* unitName = nullptr;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (ScsiTakeAddressOption(&q->address, name, value)) continue;
    if (GetBoolOption("LOGGING", name, value, &q->logging) || GetUnitNameOption(name, value, &unitName)) continue;
    InvalidOption();
  }
  Controller* controller = ScsiTypeController(type);
  ScsiFinishAddress(&q->address, &gQicTapeUnitCounter);
  Unit* unit = CreateUnit(controller, q->address.number, unitName);
  FreeMemory(unitName);
  q->unit = unit;
  unit->privateRecord = q;
  q->scsi = ScsiOpenAddress(&q->address, q);
  q->ring = static_cast<uint8_t*>(Allocate(RING_SLOTS * QIC_BLOCK_SIZE));
  q->expectHeader = 1;
  uint8_t deviceType = 0;
  ScsiDeviceType(q->scsi, &deviceType);
  if (deviceType != SEQUENTIAL_DEVICE_TYPE) {
    ConfigError("ASPI %s not a sequential access device: %02X", q->address.displayName, deviceType);
  }
  ScsiTestUnitReady(q->scsi);
  q->scsi->completion = QicTapeCompletion;
  q->thread = AllocateRecord<RequestThread>();
  q->thread->priority = 0;
  q->thread->stackWords = 1024;
  return unit;
}

void QicTapeStart(Unit* unit) { BindRequestThread(RecordOf(unit)->thread, unit, 0); }

void EmptyRing(QicTapeUnit* q) {
  q->tapeMarkSeen = 0;
  q->stopReadAhead = 0;
  q->readIndex = q->writeIndex = q->blockCounter = 0;
  q->expectHeader = 1;
  q->dataBlocksLeft = 0;
  memset(q->slotState, 0, sizeof q->slotState);
}

uint32_t RingReset(QicTapeUnit* q) {
  EmptyRing(q);
  return ScsiRewind(q->scsi, false);
}

// Drops the read-ahead (counting its blocks but the data records' headers)
// and puts a new header at the position; its slot.
uint32_t BuildHeader(QicTapeUnit* q, uint32_t length) {
  uint32_t discarded = 0;
  while (q->writeIndex != q->readIndex) {
    q->writeIndex = Prev(q->writeIndex);
    const uint8_t* block = Slot(q, q->writeIndex);
    if (!(q->slotState[q->writeIndex] == SLOT_HEADER && QicHeaderType(block) == QIC_DATA_RECORD)) discarded++;
    q->slotState[q->writeIndex] = SLOT_EMPTY;
  }
  const uint32_t slot = q->writeIndex;
  q->slotState[slot] = SLOT_HEADER;
  q->writeIndex = Next(q->writeIndex);
  q->stopReadAhead = 1;
  q->readIndex = q->writeIndex;
  uint8_t* block = Slot(q, slot);
  memset(block, 0, QIC_BLOCK_SIZE);
  QicBuildHeader(block, length, q->blockCounter, static_cast<uint8_t>(discarded));
  return slot;
}

uint16_t WriteSlot(QicTapeUnit* q, uint32_t slot) {
  const uint32_t outcome = ScsiWriteFixed(q->scsi, Slot(q, slot), 1, QIC_BLOCK_SIZE);
  q->blockCounter++;
  return QicWriteStatus(outcome, q->sense);
}

// A header with a discard count: the blocks it voids are dropped from the
// ring behind it (data records' headers not counted), back to a record's
// start. True when the drop ended on a record's start.
bool DropDiscarded(QicTapeUnit* q, uint32_t count) {
  uint32_t lastState = SLOT_EMPTY;
  while (count > 0 && q->writeIndex != q->readIndex) {
    q->writeIndex = Prev(q->writeIndex);
    lastState = q->slotState[q->writeIndex];
    const bool dataHeader = lastState == SLOT_HEADER && QicHeaderType(Slot(q, q->writeIndex)) == QIC_DATA_RECORD;
    if (!dataHeader) count--;
    q->slotState[q->writeIndex] = SLOT_EMPTY;
  }
  if (count > 0) return false;
  const uint32_t before = Prev(q->writeIndex);
  if (lastState == SLOT_DATA && q->writeIndex != q->readIndex && q->slotState[before] == SLOT_HEADER &&
      QicHeaderType(Slot(q, before)) == QIC_DATA_RECORD) {
    q->writeIndex = before;  // the voided record's header goes too
    q->slotState[before] = SLOT_EMPTY;
    return true;
  }
  return lastState == SLOT_HEADER;
}

// Reads one block into the ring; *filemarks counts filemarks passed in a row.
void ReadAhead(QicTapeUnit* q, uint32_t* filemarks) {
  uint8_t block[QIC_BLOCK_SIZE];
  const uint32_t outcome = ScsiReadFixed(q->scsi, block, 1, QIC_BLOCK_SIZE);
  if (outcome != SCSI_OUTCOME_GOOD) {
    // A filemark where a header is due closes an earlier write session.
    if (outcome == SCSI_OUTCOME_CHECK && q->sense.filemark && q->expectHeader && ++*filemarks <= FILEMARK_RUN_MAX) {
      return;
    }
    q->stopReadAhead = 1;
    return;
  }
  *filemarks = 0;
  q->blockCounter++;
  if (q->expectHeader) {
    if (!QicHeaderValid(block)) {
      q->stopReadAhead = 1;
      return;
    }
    if ((block[0] & QIC_DISCARD_FLAG) && block[15]) {
      const bool onRecord = DropDiscarded(q, block[15]);
      if (!onRecord) q->stopReadAhead = 1;
    }
    memcpy(Slot(q, q->writeIndex), block, QIC_BLOCK_SIZE);
    q->slotState[q->writeIndex] = SLOT_HEADER;
    q->writeIndex = Next(q->writeIndex);
    if (QicHeaderType(block) == QIC_DATA_RECORD && block[1]) {
      q->expectHeader = 0;
      q->dataBlocksLeft = block[1];
    }
    return;
  }
  memcpy(Slot(q, q->writeIndex), block, QIC_BLOCK_SIZE);
  q->slotState[q->writeIndex] = SLOT_DATA;
  q->writeIndex = Next(q->writeIndex);
  if (--q->dataBlocksLeft == 0) q->expectHeader = 1;
}

void Fill(QicTapeUnit* q) {
  uint32_t filemarks = 0;
  while (Ahead(q) < READ_AHEAD_TARGET && !q->stopReadAhead) ReadAhead(q, &filemarks);
}

// The next data slot of the record being taken; false when none is left.
bool TakeDataSlot(QicTapeUnit* q, uint32_t* slot) {
  Fill(q);
  if (Ahead(q) == 0 || q->slotState[q->readIndex] != SLOT_DATA) return false;
  *slot = q->readIndex;
  q->readIndex = Next(q->readIndex);
  return true;
}

uint16_t QicRead(QicTapeUnit* q, BlockPacket& p) {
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
      if (!BoardWriteMemory(p.buffer + p.done, Slot(q, slot), n)) return BLOCK_STATUS_ERROR;
    } else if (p.function == TAPE_FN_COMPARE && difference < 0) {
      const int32_t at = BoardCompareMemory(p.buffer + p.done, Slot(q, slot), n);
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

uint16_t QicWrite(QicTapeUnit* q, BlockPacket& p) {
  p.done = 0;
  q->tapeMarkSeen = 0;
  // The header's length is 16 bits: longer records are refused, as a tape
  // container refuses them.
  if (p.count > TAPE_MAX_RECORD || !BoardRangeFits(p.buffer, p.count)) return BLOCK_STATUS_BAD_REQUEST;
  uint16_t status = WriteSlot(q, BuildHeader(q, p.count));
  if (status != BLOCK_STATUS_OK && status != BLOCK_STATUS_EOT) return status;
  bool endOfMedium = status == BLOCK_STATUS_EOT;
  for (uint32_t offset = 0; offset < p.count; offset += QIC_BLOCK_SIZE) {
    const uint32_t slot = q->readIndex;
    q->slotState[slot] = SLOT_DATA;
    q->readIndex = Next(q->readIndex);
    q->writeIndex = q->readIndex;
    const uint32_t piece = p.count - offset < QIC_BLOCK_SIZE ? p.count - offset : QIC_BLOCK_SIZE;
    memset(Slot(q, slot), 0, QIC_BLOCK_SIZE);
    if (!BoardReadMemory(p.buffer + offset, Slot(q, slot), piece)) return BLOCK_STATUS_ERROR;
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
uint16_t StepBack(QicTapeUnit* q) {
  for (uint32_t slot = Prev(q->readIndex); slot != q->writeIndex; slot = Prev(slot)) {
    if (q->slotState[slot] == SLOT_EMPTY) break;
    if (q->slotState[slot] == SLOT_HEADER) {
      q->readIndex = slot;
      return QicHeaderType(Slot(q, slot)) == QIC_TAPE_MARK ? BLOCK_STATUS_TAPEMARK : BLOCK_STATUS_OK;
    }
  }
  return BLOCK_STATUS_ERROR;
}

uint16_t StepForward(QicTapeUnit* q) {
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

uint16_t QicSpace(QicTapeUnit* q, BlockPacket& p) {
  const uint16_t flags = p.functionWord;
  uint32_t targetRecords = p.buffer, targetFiles = p.count, records = 0, files = 0;
  if (flags & TAPE_FLAG_SWAP) {
    if ((flags & TAPE_FLAG_NO_WAIT) && targetRecords == 0 && targetFiles == 0) q->deferred = 1;
    if (RingReset(q) != SCSI_OUTCOME_GOOD) return BLOCK_STATUS_ERROR;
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

uint16_t QicOnline(QicTapeUnit* q) {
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
  BoardWriteWord(FarAdd(q->unit->deviceBlock, 2), q->writeProtected ? 1 : 0);
  if (!good) return BLOCK_STATUS_ERROR;
  q->online = 1;
  return BLOCK_STATUS_OK;
}

struct HostPacket {
  BlockPacket packet;
  uint16_t spare;
};
static_assert(sizeof(HostPacket) == BUS_LOG_PACKET_SIZE);

bool IsWrite(uint16_t function) {
  return function == TAPE_FN_WRITE || function == TAPE_FN_WRITE_2 || function == TAPE_FN_WRITE_MARK;
}

void QicTapeBlockIo(QicTapeUnit* q, FarPointer at) {
  HostPacket host{};
  BlockPacket& p = host.packet;
  ReadBlockPacket(at, &p);
  const uint8_t logUnit = ScsiLogUnit(&q->address);
  if (q->logging) BusLogBlockRequest(reinterpret_cast<const uint8_t*>(&host), logUnit);
  uint16_t status = BLOCK_STATUS_OK;
  if (q->deferred == 2) {
    q->deferred = 0;
    if (FinishCommand(q) != SCSI_OUTCOME_GOOD) status = BLOCK_STATUS_ERROR;
  }
  // Reading after writing: a filemark closes the written data on tape.
  if (IsWrite(static_cast<uint16_t>(q->lastFunction)) && !IsWrite(p.function)) ScsiWriteFilemarks(q->scsi, 1);
  q->lastFunction = p.function;
  if (status == BLOCK_STATUS_OK) {
    switch (p.function) {
      case TAPE_FN_ONLINE:
        status = QicOnline(q);
        break;
      case TAPE_FN_REWIND: {
        EmptyRing(q);
        bool good = ScsiRewind(q->scsi, false) == SCSI_OUTCOME_GOOD;
        if (good && (p.functionWord & TAPE_FLAG_UNLOAD)) good = ScsiUnload(q->scsi, 0) == SCSI_OUTCOME_GOOD;
        status = good ? BLOCK_STATUS_OK : BLOCK_STATUS_ERROR;
        break;
      }
      case TAPE_FN_READ:
      case TAPE_FN_READ_2:
      case TAPE_FN_COMPARE:
      case TAPE_FN_CHECK:
        status = QicRead(q, p);
        break;
      case TAPE_FN_SPACE:
        status = QicSpace(q, p);
        break;
      case TAPE_FN_WRITE:
      case TAPE_FN_WRITE_2:
        status = QicWrite(q, p);
        break;
      case TAPE_FN_WRITE_MARK:
        q->tapeMarkSeen = 0;
        status = WriteSlot(q, BuildHeader(q, 0));
        break;
      default:
        status = BLOCK_STATUS_ERROR;
        break;
    }
  }
  if (p.function != TAPE_FN_ONLINE && q->deferred != 2) p.offset &= 0xFFFFFFFF00000000ull;
  p.status = status;
  WriteBlockPacket(at, &p);
  PostEvent(q->unit, EVENT_BLOCK_DONE, at);
  if (q->logging) BusLogBlockResult(reinterpret_cast<const uint8_t*>(&host), logUnit);
}

// The exit's rewind, once: by the exit when no request was under way, else
// by the request thread when the request ends.
void ExitRewind(QicTapeUnit* q) {
  if (q->exitRewound) return;
  q->exitRewound = true;
  ScsiExitRewind(q->scsi, q->deferred == 2);
}

uint32_t QicTapeRequest(Unit* unit, UnitRequest* request) {
  if (request->code != REQUEST_BLOCK_IO) return 0;
  QicTapeUnit* q = RecordOf(unit);
  {
    std::lock_guard<std::mutex> hold(q->requestLock);
    if (q->deleted) {
      ScsiAnswerDeleted(unit, request->argument);
    } else {
      QicTapeBlockIo(q, request->argument);
    }
  }
  if (q->deleted) {
    std::lock_guard<std::mutex> hold(q->requestLock);
    ExitRewind(q);
  }
  return 0;
}

// The record stays allocated until the process ends (as the target stays
// open): a request or completion the exit path stopped waiting for may
// still reach it.
void QicTapeDelete(Unit* unit) {
  QicTapeUnit* q = RecordOf(unit);
  // A request under way keeps the drive (its commands run on, perhaps for
  // long): the exit does not wait for it, and leaves its rewind to the
  // request thread, which sees the flag when the request ends.
  q->deleted = true;
  std::unique_lock<std::mutex> hold(q->requestLock, std::try_to_lock);
  if (hold.owns_lock()) ExitRewind(q);
  Controller* controller = unit->controller;
  if (DeleteUnit(unit)) DeleteController(controller);
}

}  // namespace

uint16_t gQicTapeUnitCounter = 128;

DeviceType gQicTapeType = {"QICTAPE", DEVICE_KIND_TAPE, nullptr, QicTapeCreate, QicTapeStart,
                           QicTapeRequest, nullptr, QicTapeDelete, &kQicTapeStatusOps};

uint32_t QicTapeQueryStatus(Unit* unit, int32_t* state, const char** name, uint32_t* writeProtect, uint32_t* size,
                            uint32_t* writeBack, uint32_t* rx50, uint32_t* notify) {
  QicTapeUnit* q = RecordOf(unit);
  if (state) *state = static_cast<int32_t>(q->online.load());
  if (name) *name = q->address.displayName;
  if (writeProtect) *writeProtect = q->writeProtected;
  if (size) *size = 0;
  if (writeBack) *writeBack = 0;
  if (rx50) *rx50 = 0;
  if (notify) *notify = 0;
  return UNIT_STATUS_TAPE;
}
