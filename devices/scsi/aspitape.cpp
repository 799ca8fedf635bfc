// The AspiTape device type.
//
//   AspiTapeCreate       parse a device line, open the target, INQUIRY, block size
//   AspiTapeStart        request thread, poll timer
//   AspiTapeRequest      MEDIA_POLL and BLOCK_IO on the drive
//   AspiTapeDelete       rewind (after a request under way), unlink the unit (it stays)
//   AspiTapeQueryStatus  the unit dialogs' view (not changeable)
#include "devices/scsi/aspitape.h"

#include <atomic>
#include <mutex>

#include "core/board/boarddriver.h"
#include "core/board/packets.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/framework/timer.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "devices/disk/disktypes.h"
#include "devices/scsi/aspitapedrive.h"
#include "devices/scsi/scsiunits.h"

namespace {

constexpr uint32_t DEFAULT_POLL_MS = 3000;
constexpr uint32_t POLL_SECONDS_MAX = 60;

const char* const kTapeDrives[] = {"GENERIC", "TZ30"};

struct AspiTapeUnit {
  Unit* unit;
  ScsiAddress address;
  AspiTapeDrive drive;
  Timer* pollTimer;
  uint32_t pollMs;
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

void AspiTapePollTimer(Timer* timer) {
  AspiTapeUnit* t = static_cast<AspiTapeUnit*>(timer->context);
  if (!t || t->drive.deferred == 2 || ScsiBusy(t->drive.scsi)) return;
  UnitRequest request{t->unit->physicalIndex, REQUEST_MEDIA_POLL, 0};
  QueueRequest(&request);
}

// The outcome of a command run during Create (no completion yet), with its sense.
uint32_t Checked(AspiTapeUnit* t, uint32_t outcome) {
  if (outcome == SCSI_OUTCOME_CHECK) AspiTapeParseSense(&t->drive);
  return outcome;
}

[[noreturn]] void CommandError(AspiTapeUnit* t, uint32_t outcome, const char* command) {
  if (outcome == SCSI_OUTCOME_CHECK) {
    ConfigError("ASPI %s sense error %02X on %s command", t->address.displayName, t->drive.sense.senseKey, command);
  }
  ConfigError("ASPI %s aspi error %02X on %s command", t->address.displayName, outcome, command);
}

// GOOD, or a check of no sense or of a recovered error: the drive did it.
bool Done(const AspiTapeUnit* t, uint32_t outcome) {
  return outcome == SCSI_OUTCOME_GOOD || (outcome == SCSI_OUTCOME_CHECK && t->drive.sense.senseKey <= SENSE_RECOVERED);
}

// MODE SENSE, then MODE SELECT of the block size; false when the drive
// refuses the size and the caller asked quietly.
bool SetTapeBlockSize(AspiTapeUnit* t, uint32_t size, bool fatal) {
  uint8_t mode[MODE_SENSE_LENGTH] = {};
  uint32_t outcome = Checked(t, ScsiModeSense(t->drive.scsi, mode, MODE_SENSE_LENGTH));
  if (!Done(t, outcome)) CommandError(t, outcome, "mode sense");
  ModeParameters sensed;
  ParseModeParameters(mode, &sensed);
  t->drive.blockSize = size;
  t->drive.writeProtected = sensed.writeProtected;
  const ModeParameters sent{1, sensed.speed, 0, size ? sensed.blockCount : 0, size};
  uint8_t length = MODE_PARAMETERS_LENGTH;
  if (t->drive.driveCode == ASPI_DRIVE_TZ30) {
    BuildModeParametersTz30(mode, &sent);
    length = MODE_PARAMETERS_TZ30_LENGTH;
  } else {
    BuildModeParameters(mode, &sent, MODE_PARAMETERS_LENGTH);
  }
  outcome = Checked(t, ScsiModeSelect(t->drive.scsi, mode, length));
  if (Done(t, outcome)) return true;
  if (outcome == SCSI_OUTCOME_CHECK && t->drive.sense.senseKey == SENSE_ILLEGAL_REQUEST) {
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
          t->drive.driveCode = row;
          found = true;
        }
      }
      if (!found) ConfigError("Unknown drive name");
      continue;
    }
    if (GetBoolOption("LOGGING", name, value, &t->drive.logging) || GetUnitNameOption(name, value, &unitName)) {
      continue;
    }
    InvalidOption();
  }
  Controller* controller = ScsiTypeController(type);
  ScsiFinishAddress(&t->address, &gAspiTapeUnitCounter);
  Unit* unit = CreateUnit(controller, t->address.number, unitName);
  FreeMemory(unitName);
  t->unit = unit;
  unit->privateRecord = t;
  AspiTapeDriveInit(&t->drive, ScsiOpenAddress(&t->address, &t->drive));
  t->drive.logUnit = ScsiLogUnit(&t->address);
  ScsiTarget* scsi = t->drive.scsi;
  uint8_t deviceType = 0;
  ScsiDeviceType(scsi, &deviceType);
  if (deviceType != SEQUENTIAL_DEVICE_TYPE) {
    ConfigError("ASPI %s not a sequential access device: %02X", t->address.displayName, deviceType);
  }
  ScsiTestUnitReady(scsi);
  if (blockSizeGiven) {
    SetTapeBlockSize(t, blockSize, true);
  } else if (!SetTapeBlockSize(t, 0, false) && !SetTapeBlockSize(t, 512, false)) {
    SetTapeBlockSize(t, 1024, true);
  }
  ScsiSetCompletion(scsi, AspiTapeCompletion);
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

void AspiTapePollRequest(AspiTapeUnit* t) {
  if (AspiTapePoll(&t->drive)) ScsiMediaChanged(t->unit, t->drive.online, t->drive.writeProtected, true);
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
  const uint8_t logUnit = t->drive.logUnit;
  if (t->drive.logging) BusLogBlockRequest(reinterpret_cast<const uint8_t*>(&host), logUnit);
  if (AspiTapePerform(&t->drive, &kBoardStorage, &p)) {
    ScsiMediaChanged(t->unit, t->drive.online, t->drive.writeProtected, false);
  }
  WriteBlockPacket(at, &p);
  PostEvent(t->unit, EVENT_BLOCK_DONE, at);
  if (t->drive.logging) BusLogBlockResult(reinterpret_cast<const uint8_t*>(&host), logUnit);
  if (t->pollTimer) SetTimerPeriod(t->pollTimer, t->pollMs);
}

// The exit's rewind, once: by the exit when no request was under way, else
// by the request thread when the request ends.
void ExitRewind(AspiTapeUnit* t) {
  if (t->exitRewound) return;
  t->exitRewound = true;
  ScsiExitRewind(t->drive.scsi, t->drive.deferred == 2);
}

uint32_t AspiTapeRequest(Unit* unit, UnitRequest* request) {
  AspiTapeUnit* t = RecordOf(unit);
  {
    std::lock_guard<std::mutex> hold(t->requestLock);
    if (request->code == REQUEST_MEDIA_POLL) {
      if (!t->deleted) AspiTapePollRequest(t);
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

DeviceType gAspiTapeType = {"AspiTape", DEVICE_KIND_TAPE, nullptr, AspiTapeCreate, AspiTapeStart,
                            AspiTapeRequest, nullptr, AspiTapeDelete, &kAspiTapeStatusOps};

uint32_t AspiTapeQueryStatus(Unit* unit, int32_t* state, const char** name, uint32_t* writeProtect, uint32_t* size,
                             uint32_t* writeBack, uint32_t* rx50, uint32_t* notify) {
  AspiTapeUnit* t = RecordOf(unit);
  if (state) *state = static_cast<int32_t>(t->drive.online.load());
  if (name) *name = t->address.displayName;
  if (writeProtect) *writeProtect = t->drive.writeProtected;
  if (size) *size = 0;
  if (writeBack) *writeBack = 0;
  if (rx50) *rx50 = 0;
  if (notify) *notify = 0;
  return UNIT_STATUS_TAPE;
}
