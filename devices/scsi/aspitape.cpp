// The AspiTape device type.
//
//   AspiTapeCreate       parse a device line, open the target, INQUIRY, block size
//   AspiTapeStart        request thread, poll timer
//   AspiTapeRequest      MEDIA_POLL and BLOCK_IO on the drive
//   AspiTapeDelete       rewind (after a request under way), unlink the unit (it stays)
//   AspiTapeQueryStatus  the unit dialogs' view (not changeable)
#include "devices/scsi/aspitape.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/framework/timer.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "core/util/fields.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "devices/disk/blockstatus.h"
#include "devices/disk/storageboard.h"
#include "devices/scsi/scsitapeformat.h"
#include "devices/scsi/scsiunits.h"
#include "devices/tape/tapeprotocol.h"

namespace {

constexpr uint32_t ASPI_TAPE_BUFFER_SIZE = 64512;
constexpr uint32_t DEFAULT_POLL_MS = 3000;
constexpr uint32_t POLL_SECONDS_MAX = 60;
constexpr uint8_t SEQUENTIAL_DEVICE_TYPE = 1;

enum DriveCode : uint32_t { DRIVE_GENERIC = 0, DRIVE_TZ30 = 1 };
const char* const kTapeDrives[] = {"GENERIC", "TZ30"};

struct AspiTapeUnit {
  Unit* unit;
  ScsiAddress address;
  uint32_t bufferSize;
  uint8_t* buffer;
  uint32_t lastRecordBlocks;  // fixed mode: blocks of the record before the position
  uint32_t blockSize;         // 0 variable mode
  std::atomic<uint32_t> writeProtected;  // also read by the unit dialogs
  std::atomic<uint32_t> online;
  uint32_t tapeMarkSeen;
  std::atomic<uint32_t> deferred;  // 0, 1 the next command completes at once, 2 one is outstanding
  SenseSummary sense;
  ScsiTarget* scsi;
  uint32_t driveCode;
  Timer* pollTimer;
  uint32_t pollMs;
  uint32_t logging;
  RequestThread* thread;
  // Held by the request thread for a whole request, whose commands follow
  // one another on the one target: the exit's rewind comes between
  // requests (after the one under way), and no request's command after it.
  std::mutex requestLock;
  std::atomic<bool> deleted;
  bool exitRewound;  // under requestLock
};

Unit* AspiTapeCreate(DeviceType* type);
void AspiTapeStart(Unit* unit);
uint32_t AspiTapeRequest(Unit* unit, UnitRequest* request);
void AspiTapeDelete(Unit* unit);

const UnitStatusOps kAspiTapeStatusOps = {{.storage = AspiTapeQueryStatus}, {.storage = nullptr}};

AspiTapeUnit* RecordOf(Unit* unit) { return static_cast<AspiTapeUnit*>(unit->privateRecord); }

void ParseUnitSense(AspiTapeUnit* t) {
  if (t->driveCode == DRIVE_TZ30) {
    ParseSenseTz30(t->scsi, &t->sense);
  } else {
    ParseSense(t->scsi, &t->sense);
  }
}

uint32_t FinishCommand(AspiTapeUnit* t) {
  const uint32_t outcome = ScsiWaitOutcome(t->scsi);
  if (outcome == SCSI_OUTCOME_CHECK) ParseUnitSense(t);
  if (t->logging) ScsiLogCommand(t->scsi, ScsiLogUnit(&t->address));
  return outcome;
}

uint32_t AspiTapeCompletion(ScsiTarget* target) {
  AspiTapeUnit* t = static_cast<AspiTapeUnit*>(target->context);
  if (t->deferred == 1) {
    t->deferred = 2;  // the command runs on; the next request waits for it
    return SCSI_OUTCOME_GOOD;
  }
  return FinishCommand(t);
}

void AspiTapePollTimer(Timer* timer) {
  AspiTapeUnit* t = static_cast<AspiTapeUnit*>(timer->context);
  if (!t || t->deferred == 2 || ScsiBusy(t->scsi)) return;
  UnitRequest request{t->unit->physicalIndex, REQUEST_MEDIA_POLL, 0};
  QueueRequest(&request);
}

// The outcome of a command run during Create (no completion yet), with its sense.
uint32_t Checked(AspiTapeUnit* t, uint32_t outcome) {
  if (outcome == SCSI_OUTCOME_CHECK) ParseUnitSense(t);
  return outcome;
}

[[noreturn]] void CommandError(AspiTapeUnit* t, uint32_t outcome, const char* command) {
  if (outcome == SCSI_OUTCOME_CHECK) {
    ConfigError("ASPI %s sense error %02X on %s command", t->address.displayName, t->sense.senseKey, command);
  }
  ConfigError("ASPI %s aspi error %02X on %s command", t->address.displayName, outcome, command);
}

// MODE SENSE, then MODE SELECT of the block size; false when the drive
// refuses the size and the caller asked quietly.
bool SetTapeBlockSize(AspiTapeUnit* t, uint32_t size, bool fatal) {
  uint8_t mode[MODE_SENSE_LENGTH] = {};
  uint32_t outcome = Checked(t, ScsiModeSense(t->scsi, mode, MODE_SENSE_LENGTH));
  if (outcome != SCSI_OUTCOME_GOOD && !(outcome == SCSI_OUTCOME_CHECK && t->sense.senseKey == SENSE_NO_SENSE)) {
    CommandError(t, outcome, "mode sense");
  }
  ModeParameters sensed;
  ParseModeParameters(mode, &sensed);
  t->blockSize = size;
  t->writeProtected = sensed.writeProtected;
  const ModeParameters sent{1, sensed.speed, 0, size ? sensed.blockCount : 0, size};
  uint8_t length = MODE_PARAMETERS_LENGTH;
  if (t->driveCode == DRIVE_TZ30) {
    BuildModeParametersTz30(mode, &sent);
    length = MODE_PARAMETERS_TZ30_LENGTH;
  } else {
    BuildModeParameters(mode, &sent, MODE_PARAMETERS_LENGTH);
  }
  outcome = Checked(t, ScsiModeSelect(t->scsi, mode, length));
  if (outcome == SCSI_OUTCOME_GOOD || (outcome == SCSI_OUTCOME_CHECK && t->sense.senseKey == SENSE_NO_SENSE)) {
    return true;
  }
  if (outcome == SCSI_OUTCOME_CHECK && t->sense.senseKey == SENSE_ILLEGAL_REQUEST) {
    if (fatal) ConfigError("Unable to set ASPI %s to block size %u", t->address.displayName, size);
    return false;
  }
  CommandError(t, outcome, "mode select");
}

Unit* AspiTapeCreate(DeviceType* type) {
  AspiTapeUnit* t = new (Allocate(sizeof(AspiTapeUnit))) AspiTapeUnit{};
  t->pollMs = DEFAULT_POLL_MS;
  char* unitName = nullptr;
  uint32_t blockSize = 0;
  bool blockSizeGiven = false;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    uint32_t number = 0;
    if (ScsiTakeAddressOption(&t->address, name, value)) continue;
    if (GetOptionU32("POLL", name, value, &number, 10, 0, POLL_SECONDS_MAX)) {
      t->pollMs = number * 1000;
      continue;
    }
    if (GetOptionU32("BLOCKSIZE", name, value, &blockSize, 10, 0, 1024)) {
      if (blockSize != 0 && blockSize != 512 && blockSize != 1024) ConfigError("Blocksize must be 0, 512, or 1024");
      blockSizeGiven = true;
      continue;
    }
    if (CompareNoCase(name, "DRIVE") == 0) {
      bool found = false;
      for (uint32_t row = 0; row < sizeof kTapeDrives / sizeof kTapeDrives[0]; row++) {
        if (CompareNoCase(value, kTapeDrives[row]) == 0) {
          t->driveCode = row;
          found = true;
        }
      }
      if (!found) ConfigError("Unknown drive name");
      continue;
    }
    if (GetBoolOption("LOGGING", name, value, &t->logging) || GetUnitNameOption(name, value, &unitName)) continue;
    InvalidOption();
  }
  Controller* controller = ScsiTypeController(type);
  ScsiFinishAddress(&t->address, &gAspiTapeUnitCounter);
  Unit* unit = CreateUnit(controller, t->address.number, unitName);
  FreeMemory(unitName);
  t->unit = unit;
  unit->privateRecord = t;
  t->bufferSize = ASPI_TAPE_BUFFER_SIZE;
  t->buffer = static_cast<uint8_t*>(Allocate(ASPI_TAPE_BUFFER_SIZE));
  t->scsi = ScsiOpenAddress(&t->address, t);
  uint8_t deviceType = 0;
  ScsiDeviceType(t->scsi, &deviceType);
  if (deviceType != SEQUENTIAL_DEVICE_TYPE) {
    ConfigError("ASPI %s not a sequential access device: %02X", t->address.displayName, deviceType);
  }
  ScsiTestUnitReady(t->scsi);
  if (blockSizeGiven) {
    SetTapeBlockSize(t, blockSize, true);
  } else if (!SetTapeBlockSize(t, 0, false) && !SetTapeBlockSize(t, 512, false)) {
    SetTapeBlockSize(t, 1024, true);
  }
  t->scsi->completion = AspiTapeCompletion;
  t->thread = AllocateRecord<RequestThread>();
  t->thread->priority = 0;
  t->thread->stackWords = 1024;
  return unit;
}

void AspiTapeStart(Unit* unit) {
  AspiTapeUnit* t = RecordOf(unit);
  BindRequestThread(t->thread, unit, 0);
  if (t->pollMs) {
    t->pollTimer = CreateTimer(AspiTapePollTimer);
    t->pollTimer->context = t;
    SetTimerPeriod(t->pollTimer, t->pollMs);
    EnableTimer(t->pollTimer);
  }
}

uint16_t Status(AspiTapeUnit* t, uint32_t outcome) {
  uint32_t unused = 0;
  return AspiTapeStatus(outcome, t->sense, false, 0, &unused, &t->tapeMarkSeen);
}

uint16_t StatusWithCount(AspiTapeUnit* t, uint32_t outcome, BlockPacket& p) {
  return AspiTapeStatus(outcome, t->sense, t->blockSize == 0, p.count, &p.done, &t->tapeMarkSeen);
}

uint32_t TestReady(AspiTapeUnit* t) {
  uint32_t outcome = ScsiTestUnitReady(t->scsi);
  if (outcome == SCSI_OUTCOME_CHECK && t->sense.senseKey == SENSE_UNIT_ATTENTION) outcome = ScsiTestUnitReady(t->scsi);
  return outcome;
}

// MODE SENSE's write-protect bit, when the command gives one.
void SenseWriteProtect(AspiTapeUnit* t) {
  uint8_t mode[MODE_SENSE_LENGTH] = {};
  const uint32_t outcome = ScsiModeSense(t->scsi, mode, MODE_SENSE_LENGTH);
  if (outcome == SCSI_OUTCOME_GOOD || (outcome == SCSI_OUTCOME_CHECK && t->sense.senseKey == SENSE_NO_SENSE)) {
    ModeParameters parameters;
    ParseModeParameters(mode, &parameters);
    t->writeProtected = parameters.writeProtected;
  }
}

uint16_t AspiTapeOnline(AspiTapeUnit* t) {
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

// Fixed mode: reads the header block ahead; 7 for one that is not a
// header or whose record would not fit the buffer.
uint16_t ReadHeader(AspiTapeUnit* t, TapeHeader* header) {
  const uint16_t status = Status(t, ScsiReadFixed(t->scsi, t->buffer, 1, t->blockSize));
  if (status != BLOCK_STATUS_OK) return status;
  if (!TapeReadHeader(t->buffer, header)) return BLOCK_STATUS_ERROR;
  if (header->length > ASPI_TAPE_BUFFER_SIZE || header->blocks > ASPI_TAPE_BUFFER_SIZE / t->blockSize ||
      header->blocks != (header->length + t->blockSize - 1) / t->blockSize) {
    return BLOCK_STATUS_ERROR;
  }
  return BLOCK_STATUS_OK;
}

uint16_t AspiTapeRead(AspiTapeUnit* t, BlockPacket& p) {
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
    status = Status(t, ScsiReadFixed(t->scsi, t->buffer, header.blocks, t->blockSize));
    if (status != BLOCK_STATUS_OK) {
      p.done = 0;
      return status;
    }
    if (p.count < header.length) status = BLOCK_STATUS_LONG_RECORD;
  } else {
    status = StatusWithCount(t, ScsiReadVariable(t->scsi, t->buffer, p.count), p);
  }
  if (p.done == 0) return status;
  const uint32_t n = status == BLOCK_STATUS_LONG_RECORD ? p.count : p.done;
  const uint32_t unpacked = UnpackTapeData(t->buffer, n < need ? n : need, need, p.functionWord);
  const uint32_t moved = unpacked < need ? unpacked : need;
  if (p.function == TAPE_FN_READ || p.function == TAPE_FN_READ_2) {
    if (!BoardWriteMemory(p.buffer, t->buffer, moved)) return BLOCK_STATUS_ERROR;
  } else if (p.function == TAPE_FN_COMPARE) {
    const int32_t at = BoardCompareMemory(p.buffer, t->buffer, moved);
    if (at < 0) return BLOCK_STATUS_ERROR;
    if (at > 0) {
      const uint32_t offset = static_cast<uint32_t>(at - 0x10000);
      p.done = (p.functionWord & TAPE_FLAG_NIBBLES) ? offset * 2 : offset;
      return BLOCK_STATUS_COMPARE;
    }
    if (status == BLOCK_STATUS_LONG_RECORD) return BLOCK_STATUS_COMPARE;
  }
  return status;
}

uint16_t AspiTapeWrite(AspiTapeUnit* t, BlockPacket& p) {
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
    if (!BoardReadMemory(p.buffer, t->buffer, boardBytes)) return false;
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
    return StatusWithCount(t, ScsiWriteVariable(t->scsi, t->buffer, length), p);
  }
  const uint32_t length = (flags & TAPE_FLAG_PAD) ? padLength : p.count;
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

uint16_t AspiTapeMark(AspiTapeUnit* t) {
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

uint16_t AspiTapeSpaceBack(AspiTapeUnit* t) {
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
uint16_t ReverseEnd(AspiTapeUnit* t, uint16_t status) {
  if (status != BLOCK_STATUS_EOT) return status;
  return t->sense.information ? BLOCK_STATUS_BOT : BLOCK_STATUS_OK;
}

uint32_t Magnitude(uint32_t information) {
  const int32_t value = static_cast<int32_t>(information);
  return static_cast<uint32_t>(value < 0 ? -value : value);
}

// A SPACE that the drive carries out whole (variable mode): its status, and
// in *spaced the count less what the sense data report as left over.
uint16_t DriveSpace(AspiTapeUnit* t, uint32_t (*space)(ScsiTarget*, int32_t), uint32_t count, bool reverse,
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

uint16_t AspiTapeSpace(AspiTapeUnit* t, BlockPacket& p) {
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
    if (outcome != SCSI_OUTCOME_GOOD) return finish(Status(t, outcome));
  }
  const bool doubleMarks = (flags & (TAPE_FLAG_DOUBLE_MARK | TAPE_FLAG_PAD | TAPE_FLAG_REVERSE)) == TAPE_FLAG_DOUBLE_MARK;
  if (flags & TAPE_FLAG_PAD) targetFiles = 0;
  if (!doubleMarks && !(flags & TAPE_FLAG_PAD) && t->blockSize == 0) {
    // Variable mode: the drive spaces itself.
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

void AspiTapePoll(AspiTapeUnit* t) {
  if (t->deferred == 2) return;  // a rewind runs on: its request comes first
  const uint32_t wasOnline = t->online, wasProtected = t->writeProtected;
  const bool ready = TestReady(t) == SCSI_OUTCOME_GOOD;
  if (ready) SenseWriteProtect(t);
  t->online = ready ? 1 : 0;
  if (t->online != wasOnline || t->writeProtected != wasProtected) {
    ScsiMediaChanged(t->unit, t->online, t->writeProtected, true);
  }
}

struct HostPacket {
  BlockPacket packet;
  uint16_t spare;
};
static_assert(sizeof(HostPacket) == BUS_LOG_PACKET_SIZE);

void AspiTapeBlockIo(AspiTapeUnit* t, FarPointer at) {
  HostPacket host{};
  BlockPacket& p = host.packet;
  ReadBlockPacket(at, &p);
  const uint8_t logUnit = ScsiLogUnit(&t->address);
  if (t->logging) BusLogBlockRequest(reinterpret_cast<const uint8_t*>(&host), logUnit);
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
        status = Status(t, outcome);
        break;
      }
      case TAPE_FN_READ:
      case TAPE_FN_READ_2:
      case TAPE_FN_COMPARE:
      case TAPE_FN_CHECK:
        status = AspiTapeRead(t, p);
        break;
      case TAPE_FN_SPACE:
        status = AspiTapeSpace(t, p);
        break;
      case TAPE_FN_WRITE:
      case TAPE_FN_WRITE_2:
        status = AspiTapeWrite(t, p);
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
    if (t->driveCode == DRIVE_TZ30) {
      if (t->scsi->outcome.load() != SCSI_OUTCOME_CHECK && ScsiRequestSense(t->scsi) == SCSI_OUTCOME_GOOD) {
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
  if (online != wasOnline || locked != wasProtected) ScsiMediaChanged(t->unit, online, locked, false);
  WriteBlockPacket(at, &p);
  PostEvent(t->unit, EVENT_BLOCK_DONE, at);
  if (t->logging) BusLogBlockResult(reinterpret_cast<const uint8_t*>(&host), logUnit);
  if (t->pollTimer) SetTimerPeriod(t->pollTimer, t->pollMs);
}

// The exit's rewind, once: by the exit when no request was under way, else
// by the request thread when the request ends.
void ExitRewind(AspiTapeUnit* t) {
  if (t->exitRewound) return;
  t->exitRewound = true;
  ScsiExitRewind(t->scsi, t->deferred == 2);
}

uint32_t AspiTapeRequest(Unit* unit, UnitRequest* request) {
  AspiTapeUnit* t = RecordOf(unit);
  {
    std::lock_guard<std::mutex> hold(t->requestLock);
    if (request->code == REQUEST_MEDIA_POLL) {
      if (!t->deleted) AspiTapePoll(t);
    } else if (request->code == REQUEST_BLOCK_IO) {
      if (t->deleted) {
        ScsiAnswerDeleted(unit, request->argument);
      } else {
        AspiTapeBlockIo(t, request->argument);
      }
    }
  }
  if (t->deleted) {
    std::lock_guard<std::mutex> hold(t->requestLock);
    ExitRewind(t);
  }
  return 0;
}

// The record stays allocated until the process ends (as the target stays
// open): a request or completion the exit path stopped waiting for may
// still reach it.
void AspiTapeDelete(Unit* unit) {
  AspiTapeUnit* t = RecordOf(unit);
  if (t->pollTimer) {
    DisableTimer(t->pollTimer);
    t->pollTimer->context = nullptr;
  }
  // A request under way keeps the drive (its commands run on, perhaps for
  // long): the exit does not wait for it, and leaves its rewind to the
  // request thread, which sees the flag when the request ends.
  t->deleted = true;
  std::unique_lock<std::mutex> hold(t->requestLock, std::try_to_lock);
  if (hold.owns_lock()) ExitRewind(t);
  Controller* controller = unit->controller;
  if (DeleteUnit(unit)) DeleteController(controller);
}

}  // namespace

uint16_t gAspiTapeUnitCounter = 128;
uint32_t gAspiTapeHeaderCounter;

DeviceType gAspiTapeType = {"AspiTape", DEVICE_KIND_TAPE, nullptr, AspiTapeCreate, AspiTapeStart,
                            AspiTapeRequest, nullptr, AspiTapeDelete, &kAspiTapeStatusOps};

uint32_t AspiTapeQueryStatus(Unit* unit, int32_t* state, const char** name, uint32_t* writeProtect, uint32_t* size,
                             uint32_t* writeBack, uint32_t* rx50, uint32_t* notify) {
  AspiTapeUnit* t = RecordOf(unit);
  if (state) *state = static_cast<int32_t>(t->online.load());
  if (name) *name = t->address.displayName;
  if (writeProtect) *writeProtect = t->writeProtected;
  if (size) *size = 0;
  if (writeBack) *writeBack = 0;
  if (rx50) *rx50 = 0;
  if (notify) *notify = 0;
  return UNIT_STATUS_TAPE;
}
