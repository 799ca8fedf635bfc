// The AspiDisk device type.
//
//   AspiDiskCreate       parse a device line, open the target, INQUIRY, poll timer
//   AspiDiskStart        request thread
//   AspiDiskRequest      MEDIA_POLL and BLOCK_IO on the target
//   AspiDiskDelete       unlink the unit (it and the target stay until exit)
//   AspiDiskQueryStatus  the unit dialogs' view (not changeable)
#include "devices/scsi/aspidisk.h"

#include <atomic>
#include <cstring>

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
#include "devices/disk/diskmedium.h"
#include "devices/disk/storageboard.h"
#include "devices/scsi/scsistatus.h"
#include "devices/scsi/scsiunits.h"

namespace {

// Serves PDP-11 disk requests from a host SCSI disk. Create parses the device line, then opens and
// identifies the target; Start binds the thread on which AspiDiskRequest handles polls and block
// requests. A block request is read from the board as a packet, brings the disk online if need be,
// moves its data in chunks through one buffer, and is written back before its event is posted.
// Command completions leave sense data in the unit record for the retry and the status mapping.
// The online and write-protect flags carry over between requests, polls and the status query.
constexpr uint32_t ASPI_DISK_BUFFER_SIZE = 8192;
// 8192 / 512 = 16 blocks, which also keeps block counts within the uint8_t the SCSI calls are
// given.
constexpr uint32_t CHUNK_BLOCKS = ASPI_DISK_BUFFER_SIZE / DISK_BLOCK_SIZE;
constexpr uint16_t DEFAULT_POLL_MS = 3000;
constexpr uint32_t POLL_SECONDS_MAX = 60;
constexpr uint8_t MODE_SENSE_ONLINE_LENGTH = 12;

// Reached from the unit's privateRecord and as the context of both target and timer. The buffer
// has no lock, so it must be used from the unit's request thread alone.
struct AspiDiskUnit {
  Unit* unit;
  ScsiAddress address;
  uint32_t bufferSize;
  uint8_t* buffer;
  uint32_t sizeBlocks;
  std::atomic<uint32_t> writeProtected;  // also read by the unit dialogs
  std::atomic<uint32_t> online;
  // Refreshed only when a command ends in CHECK, so it may describe an older command: test the
  // outcome before the key.
  SenseSummary sense;
  ScsiTarget* scsi;
  uint32_t driveCode;
  uint32_t logging;
  // Null when POLL is 0; code that uses it tests for that.
  Timer* pollTimer;
  uint16_t pollMs;
  RequestThread* thread;
};

// The disk drive table: GENERIC only.
const char* const kDiskDrives[] = {"GENERIC"};

Unit* AspiDiskCreate(DeviceType* type);
void AspiDiskStart(Unit* unit);
uint32_t AspiDiskRequest(Unit* unit, UnitRequest* request);
void AspiDiskDelete(Unit* unit);

const UnitStatusOps kAspiDiskStatusOps = {{.storage = AspiDiskQueryStatus}, {.storage = nullptr}};

AspiDiskUnit* RecordOf(Unit* unit) { return static_cast<AspiDiskUnit*>(unit->privateRecord); }

// Collects the outcome of a finished command. The sense is parsed here, before the outcome is
// returned, because TestReady and TransferStatus read d->sense afterwards.
uint32_t AspiDiskCompletion(ScsiTarget* target) {
  AspiDiskUnit* d = static_cast<AspiDiskUnit*>(target->context);
  const uint32_t outcome = ScsiWaitOutcome(target);
  if (outcome == SCSI_OUTCOME_CHECK) ParseSense(target, &d->sense);
  if (d->logging) ScsiLogCommand(target, ScsiLogUnit(&d->address));
  return outcome;
}

// On the timer thread: only queues a poll to the unit's own thread, and none
// while a command is outstanding.
void AspiDiskPollTimer(Timer* timer) {
  AspiDiskUnit* d = static_cast<AspiDiskUnit*>(timer->context);
  // The context is null once AspiDiskDelete has detached the timer.
  if (!d || ScsiBusy(d->scsi)) return;
  UnitRequest request{d->unit->physicalIndex, REQUEST_MEDIA_POLL, 0};
  QueueRequest(&request);
}

Unit* AspiDiskCreate(DeviceType* type) {
  // The raw allocation is constructed in place, with zeroed fields, because the record holds
  // atomics.
  AspiDiskUnit* d = new (Allocate(sizeof(AspiDiskUnit))) AspiDiskUnit{};
  d->pollMs = DEFAULT_POLL_MS;
  char* unitName = nullptr;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    uint32_t seconds = 0;
    if (ScsiTakeAddressOption(&d->address, name, value)) continue;
    if (GetOptionU32("POLL", name, value, &seconds, 10, 0, POLL_SECONDS_MAX)) {
      // The upper limit of 60 seconds gives 60000, which still fits the 16-bit field; 100 seconds
      // would not.
      d->pollMs = static_cast<uint16_t>(seconds * 1000);
      continue;
    }
    if (CompareNoCase(name, "DRIVE") == 0) {
      bool found = false;
      for (uint32_t row = 0; row < sizeof kDiskDrives / sizeof kDiskDrives[0]; row++) {
        if (CompareNoCase(value, kDiskDrives[row]) == 0) {
          d->driveCode = row;
          found = true;
        }
      }
      if (!found) ConfigError("Unknown drive name");
      continue;
    }
    if (GetBoolOption("LOGGING", name, value, &d->logging) || GetUnitNameOption(name, value, &unitName)) continue;
    InvalidOption();
  }
  Controller* controller = ScsiTypeController(type);
  // Must come before CreateUnit, which takes the unit number from the finished address.
  ScsiFinishAddress(&d->address, &gAspiDiskUnitCounter);
  Unit* unit = CreateUnit(controller, d->address.number, unitName);
  FreeMemory(unitName);
  d->unit = unit;
  unit->privateRecord = d;
  d->bufferSize = ASPI_DISK_BUFFER_SIZE;
  d->buffer = static_cast<uint8_t*>(Allocate(ASPI_DISK_BUFFER_SIZE));
  d->scsi = ScsiOpenAddress(&d->address, d);
  uint8_t deviceType = 0;
  const uint32_t outcome = ScsiDeviceType(d->scsi, &deviceType);
  if (outcome != SCSI_OUTCOME_GOOD) ConfigError("Error getting device type: %02X", outcome);
  if (deviceType != DISK_DEVICE_TYPE) {
    ConfigError("ASPI %s not a direct access device: %02X", d->address.displayName, deviceType);
  }
  // Set only after the device type query, whose outcome is checked directly above without parsed
  // sense.
  d->scsi->completion = AspiDiskCompletion;
  if (d->pollMs) {
    d->pollTimer = CreateTimer(AspiDiskPollTimer);
    d->pollTimer->context = d;
    SetTimerPeriod(d->pollTimer, d->pollMs);
    EnableTimer(d->pollTimer);
  }
  d->thread = AllocateRecord<RequestThread>();
  d->thread->priority = 0;
  d->thread->stackWords = 1024;
  return unit;
}

void AspiDiskStart(Unit* unit) { BindRequestThread(RecordOf(unit)->thread, unit, 0); }

uint16_t TransferStatus(AspiDiskUnit* d, uint32_t outcome) {
  return ScsiDiskTransferStatus(outcome, d->sense.senseKey);
}

// TEST UNIT READY, once more after a unit attention.
uint32_t TestReady(AspiDiskUnit* d) {
  // The retry depends on AspiDiskCompletion having parsed the sense of the first try. A second
  // unit attention is not retried and counts as not ready.
  uint32_t outcome = ScsiTestUnitReady(d->scsi);
  if (outcome == SCSI_OUTCOME_CHECK && d->sense.senseKey == SENSE_UNIT_ATTENTION) {
    outcome = ScsiTestUnitReady(d->scsi);
  }
  return outcome;
}

// Runs the whole online sequence and sets the online flag last, so a step that fails returns
// NOT_READY without marking the unit online. It does not clear a flag that was already set.
uint16_t AspiDiskOnline(AspiDiskUnit* d) {
  if (TestReady(d) != SCSI_OUTCOME_GOOD) return BLOCK_STATUS_NOT_READY;
  if (ScsiStartUnit(d->scsi) != SCSI_OUTCOME_GOOD) return BLOCK_STATUS_NOT_READY;
  uint8_t capacity[8] = {};
  if (ScsiReadCapacity(d->scsi, capacity) != SCSI_OUTCOME_GOOD) return BLOCK_STATUS_NOT_READY;
  // Disks with any other block size are refused, since offsets are split into 512-byte blocks
  // throughout.
  if (GetBigEndian(&capacity[7], 4) != DISK_BLOCK_SIZE) return BLOCK_STATUS_NOT_READY;
  // READ CAPACITY gives the address of the last block, not a count: a last block of 999 means 1000
  // blocks.
  d->sizeBlocks = GetBigEndian(&capacity[3], 4) + 1;
  BoardWriteLong(FarAdd(d->unit->deviceBlock, 4), d->sizeBlocks);
  uint8_t mode[MODE_SENSE_LENGTH] = {};
  // Asks for 12 bytes only; the rest of the zeroed array stays zero for the parser.
  if (ScsiModeSense(d->scsi, mode, MODE_SENSE_ONLINE_LENGTH) != SCSI_OUTCOME_GOOD) return BLOCK_STATUS_NOT_READY;
  ModeParameters parameters;
  ParseModeParameters(mode, &parameters);
  d->writeProtected = parameters.writeProtected;
  d->online = 1;
  return BLOCK_STATUS_OK;
}

// Compares the flags before and after, so a media change is announced only when one of them moved.
// If the online sequence fails, the unit stays offline and the next poll tries again.
void AspiDiskPoll(AspiDiskUnit* d) {
  const uint32_t wasOnline = d->online, wasProtected = d->writeProtected;
  const bool ready = TestReady(d) == SCSI_OUTCOME_GOOD;
  if (ready && !wasOnline) {
    // Back online: the medium may be another one, so its capacity is read
    // again with the rest of the online sequence.
    AspiDiskOnline(d);
  } else {
    uint8_t mode[MODE_SENSE_LENGTH] = {};
    // When MODE SENSE fails, the last known write protection is kept.
    if (ready && ScsiModeSense(d->scsi, mode, MODE_SENSE_LENGTH) == SCSI_OUTCOME_GOOD) {
      ModeParameters parameters;
      ParseModeParameters(mode, &parameters);
      d->writeProtected = parameters.writeProtected;
    }
    d->online = ready ? 1 : 0;
  }
  if (d->online != wasOnline || d->writeProtected != wasProtected) {
    ScsiMediaChanged(d->unit, d->online, d->writeProtected, true);
  }
}

// Reads k blocks into the buffer, cleared first: a drive that answers GOOD
// without moving the data leaves zeros, not the bytes of an earlier
// transfer, for the PDP-11 to read or to be merged into a write.
uint16_t ReadChunk(AspiDiskUnit* d, uint32_t k, uint32_t b) {
  memset(d->buffer, 0, k * DISK_BLOCK_SIZE);
  return TransferStatus(d, ScsiReadBlocks(d->scsi, d->buffer, static_cast<uint8_t>(k), b));
}

// Functions 2 to 5: 16-block chunks from the device; the first may start
// within a block.
uint16_t AspiDiskRead(AspiDiskUnit* d, const BlockPacket& p, uint32_t* done) {
  // Splits the byte offset into block b and start s within it: offset 1000 gives block 1 and s =
  // 488. The first full chunk then holds 8192 - 488 = 7704 bytes.
  uint32_t b = static_cast<uint32_t>(p.offset >> 9), s = static_cast<uint32_t>(p.offset & 511);
  uint32_t n = ASPI_DISK_BUFFER_SIZE - s, k = CHUNK_BLOCKS;
  *done = 0;
  while (*done < p.count) {
    if (n > p.count - *done) {
      n = p.count - *done;
      // Rounds up to the blocks touched, counting the skipped start: 100 bytes from s = 488 need
      // (100 + 488 + 511) / 512 = 2 blocks.
      k = (n + s + 511) / 512;
    }
    const uint16_t status = ReadChunk(d, k, b);
    // On a failure, done keeps the bytes of the chunks completed before this one.
    if (status != BLOCK_STATUS_OK) return status;
    const uint32_t at = p.buffer + *done;
    // DISK_CHECK matches neither branch: its data is read from the disk and then dropped.
    if (p.function == DISK_READ || p.function == DISK_READ_2) {
      if (!BoardWriteMemory(at, d->buffer + s, n)) return BLOCK_STATUS_ERROR;
    } else if (p.function == DISK_COMPARE) {
      const int32_t difference = BoardCompareMemory(at, d->buffer + s, n);
      if (difference < 0) return BLOCK_STATUS_ERROR;
      if (difference > 0) {
        *done += static_cast<uint32_t>(difference - 0x10000);
        return BLOCK_STATUS_COMPARE;
      }
    }
    *done += n;
    b += k;
    // Restores the full chunk size after a first chunk shortened by s, 7704 + 488 = 8192; later
    // chunks start on a block boundary.
    n += s;
    s = 0;
  }
  return BLOCK_STATUS_OK;
}

// Functions 9 and 10: a piece that does not cover whole blocks is merged
// into the blocks read first; zeros follow the data to the fill size.
uint16_t AspiDiskWrite(AspiDiskUnit* d, const BlockPacket& p, uint32_t* done) {
  uint32_t b = static_cast<uint32_t>(p.offset >> 9), s = static_cast<uint32_t>(p.offset & 511);
  uint32_t n = ASPI_DISK_BUFFER_SIZE - s, k = CHUNK_BLOCKS;
  *done = 0;
  while (*done < p.count) {
    if (n > p.count - *done) {
      n = p.count - *done;
      k = (n + s + 511) / 512;
    }
    // Whole blocks skip this read. Without it, a partial piece would overwrite its neighbours in
    // the same block with stale buffer bytes.
    if (s != 0 || n % DISK_BLOCK_SIZE != 0) {
      const uint16_t status = ReadChunk(d, k, b);
      if (status != BLOCK_STATUS_OK) return status;
    }
    if (!BoardReadMemory(p.buffer + *done, d->buffer + s, n)) return BLOCK_STATUS_ERROR;
    // The fill runs to a multiple of the fill size from the piece's first
    // block, never past the blocks written.
    const uint32_t end = s + n, blocksEnd = k * DISK_BLOCK_SIZE;
    const uint32_t fill = p.functionWord;
    // With 100 bytes from s = 0 and a fill size of 64, zeros run to 128 and bytes 128 to 511 keep
    // what was read from the disk. A fill size of 0, or of 8192 and more, zeros to the end of the
    // last block; 1024 gives 1024, cut to 512 below.
    uint32_t limit = fill && fill < ASPI_DISK_BUFFER_SIZE ? (end + fill - 1) / fill * fill : blocksEnd;
    if (limit > blocksEnd) limit = blocksEnd;
    if (limit > end) memset(d->buffer + end, 0, limit - end);
    const uint16_t status = TransferStatus(d, ScsiWriteBlocks(d->scsi, d->buffer, static_cast<uint8_t>(k), b));
    if (status != BLOCK_STATUS_OK) return status;
    *done += n;
    b += k;
    n += s;
    s = 0;
  }
  return BLOCK_STATUS_OK;
}

// Brings the packet up to the size the bus log expects, as the assertion below checks; the log
// calls are handed the whole struct.
struct HostPacket {
  BlockPacket packet;
  uint16_t spare;
};
static_assert(sizeof(HostPacket) == BUS_LOG_PACKET_SIZE);

// Handles one block request from packet to event. Every outcome, failures included, goes through
// the same tail, so the host always gets a status and a completion event.
void AspiDiskBlockIo(AspiDiskUnit* d, FarPointer at) {
  HostPacket host{};
  BlockPacket& p = host.packet;
  ReadBlockPacket(at, &p);
  const uint8_t logUnit = ScsiLogUnit(&d->address);
  if (d->logging) BusLogBlockRequest(reinterpret_cast<const uint8_t*>(&host), logUnit);
  uint16_t status = BLOCK_STATUS_OK;
  const uint32_t wasOnline = d->online, wasProtected = d->writeProtected;
  // A transfer to an offline disk tries to bring it online first; if that fails, the switch is
  // skipped and the failure becomes the packet's status.
  if (!d->online && p.function != DISK_ONLINE && p.function != DISK_OFFLINE) status = AspiDiskOnline(d);
  // Starts from the packet's own value, so functions that move no data hand it back unchanged.
  uint32_t done = p.done;
  if (status == BLOCK_STATUS_OK) {
    switch (p.function) {
      case DISK_ONLINE:
        status = AspiDiskOnline(d);
        // Written even when going online failed, from the last write protection known.
        BoardWriteWord(FarAdd(d->unit->deviceBlock, 2), d->writeProtected ? 1 : 0);
        break;
      case DISK_OFFLINE:
        break;
      case DISK_READ:
      case DISK_READ_2:
      case DISK_COMPARE:
      case DISK_CHECK:
        // A read of zero bytes skips the range check and succeeds at once with nothing done.
        status = p.count && !BoardRangeFits(p.buffer, p.count) ? BLOCK_STATUS_BAD_REQUEST : AspiDiskRead(d, p, &done);
        break;
      case DISK_WRITE:
      case DISK_WRITE_2:
        status = !BoardRangeFits(p.buffer, p.count) ? BLOCK_STATUS_BAD_REQUEST : AspiDiskWrite(d, p, &done);
        break;
      default:
        status = BLOCK_STATUS_ERROR;
        break;
    }
  }
  p.done = done;
  p.status = status;
  // The flags are copied out because UpdateMediaFlags takes plain integers, and stored back
  // afterwards.
  uint32_t online = d->online, locked = d->writeProtected;
  UpdateMediaFlags(status, p.function, &online, &locked);
  d->online = online;
  d->writeProtected = locked;
  if (online != wasOnline || locked != wasProtected) ScsiMediaChanged(d->unit, online, locked, false);
  // The packet must be back on the board before the event tells the host that it is finished.
  WriteBlockPacket(at, &p);
  PostEvent(d->unit, EVENT_BLOCK_DONE, at);
  if (d->logging) BusLogBlockResult(reinterpret_cast<const uint8_t*>(&host), logUnit);
  if (d->pollTimer) SetTimerPeriod(d->pollTimer, d->pollMs);
}

uint32_t AspiDiskRequest(Unit* unit, UnitRequest* request) {
  AspiDiskUnit* d = RecordOf(unit);
  if (request->code == REQUEST_MEDIA_POLL) {
    AspiDiskPoll(d);
  } else if (request->code == REQUEST_BLOCK_IO) {
    AspiDiskBlockIo(d, request->argument);
  }
  return 0;
}

// The record stays allocated until the process ends (as the target stays
// open): a request or completion the exit path stopped waiting for may
// still reach it.
void AspiDiskDelete(Unit* unit) {
  AspiDiskUnit* d = RecordOf(unit);
  if (d->pollTimer) {
    // Stops the timer, then clears its context, so a callback that still runs finds null and
    // queues nothing.
    DisableTimer(d->pollTimer);
    d->pollTimer->context = nullptr;
  }
  // Taken before DeleteUnit, whose result decides whether the controller goes as well.
  Controller* controller = unit->controller;
  if (DeleteUnit(unit)) DeleteController(controller);
}

}  // namespace

uint16_t gAspiDiskUnitCounter = 128;

DeviceType gAspiDiskType = {"AspiDisk", DEVICE_KIND_DISK, nullptr, AspiDiskCreate, AspiDiskStart,
                            AspiDiskRequest, nullptr, AspiDiskDelete, &kAspiDiskStatusOps};

// Callers may pass null for any value they do not want. The size is reported as 0 even when the
// capacity is known, and online and write protection come from the atomics, without a command to
// the drive.
uint32_t AspiDiskQueryStatus(Unit* unit, int32_t* state, const char** name, uint32_t* writeProtect, uint32_t* size,
                             uint32_t* writeBack, uint32_t* rx50, uint32_t* notify) {
  AspiDiskUnit* d = RecordOf(unit);
  if (state) *state = static_cast<int32_t>(d->online.load());
  if (name) *name = d->address.displayName;
  if (writeProtect) *writeProtect = d->writeProtected;
  if (size) *size = 0;
  if (writeBack) *writeBack = 0;
  if (rx50) *rx50 = 0;
  if (notify) *notify = 0;
  return UNIT_STATUS_DISK;
}
