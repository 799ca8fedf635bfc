// The QICTAPE device type.
//
//   QicTapeCreate       parse a device line, open the target, INQUIRY
//   QicTapeStart        request thread
//   QicTapeRequest      BLOCK_IO through the ring of read-ahead blocks
//   QicTapeDelete       rewind (after a request under way), unlink the unit (it stays)
//   QicTapeQueryStatus  the unit dialogs' view (not changeable)
#include "devices/scsi/qictape.h"

#include <atomic>
#include <mutex>

#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "core/util/memory.h"
#include "devices/disk/disktypes.h"
#include "devices/scsi/qictapedrive.h"
#include "devices/scsi/scsiunits.h"
#include "devices/tape/tapeprotocol.h"

namespace {

struct QicTapeUnit {
  Unit* unit;
  ScsiAddress address;
  QicTapeDrive drive;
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

Unit* QicTapeCreate(DeviceType* type) {
  QicTapeUnit* q = new (Allocate(sizeof(QicTapeUnit))) QicTapeUnit{};
  char* unitName = nullptr;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (ScsiTakeAddressOption(&q->address, name, value)) continue;
    if (GetBoolOption("LOGGING", name, value, &q->drive.logging) || GetUnitNameOption(name, value, &unitName)) {
      continue;
    }
    InvalidOption();
  }
  Controller* controller = ScsiTypeController(type);
  ScsiFinishAddress(&q->address, &gQicTapeUnitCounter);
  Unit* unit = CreateUnit(controller, q->address.number, unitName);
  FreeMemory(unitName);
  q->unit = unit;
  unit->privateRecord = q;
  QicTapeDriveInit(&q->drive, ScsiOpenAddress(&q->address, &q->drive));
  q->drive.logUnit = ScsiLogUnit(&q->address);
  ScsiTarget* scsi = q->drive.scsi;
  uint8_t deviceType = 0;
  ScsiDeviceType(scsi, &deviceType);
  if (deviceType != SEQUENTIAL_DEVICE_TYPE) {
    ConfigError("ASPI %s not a sequential access device: %02X", q->address.displayName, deviceType);
  }
  ScsiTestUnitReady(scsi);
  ScsiSetCompletion(scsi, QicTapeCompletion);
  q->thread = AllocateRecord<RequestThread>();
  q->thread->priority = 0;
  q->thread->stackWords = 1024;
  return unit;
}

void QicTapeStart(Unit* unit) { BindRequestThread(RecordOf(unit)->thread, unit, 0); }

struct HostPacket {
  BlockPacket packet;
  uint16_t spare;
};
static_assert(sizeof(HostPacket) == BUS_LOG_PACKET_SIZE);

void QicTapeBlockIo(QicTapeUnit* q, FarPointer at) {
  HostPacket host{};
  BlockPacket& p = host.packet;
  ReadBlockPacket(at, &p);
  const uint8_t logUnit = q->drive.logUnit;
  if (q->drive.logging) BusLogBlockRequest(reinterpret_cast<const uint8_t*>(&host), logUnit);
  QicTapePerform(&q->drive, &kBoardStorage, &p);
  if (p.function == TAPE_FN_ONLINE) BoardWriteWord(FarAdd(q->unit->deviceBlock, 2), q->drive.writeProtected ? 1 : 0);
  WriteBlockPacket(at, &p);
  PostEvent(q->unit, EVENT_BLOCK_DONE, at);
  if (q->drive.logging) BusLogBlockResult(reinterpret_cast<const uint8_t*>(&host), logUnit);
}

// The exit's rewind, once: by the exit when no request was under way, else
// by the request thread when the request ends.
void ExitRewind(QicTapeUnit* q) {
  if (q->exitRewound) return;
  q->exitRewound = true;
  ScsiExitRewind(q->drive.scsi, q->drive.deferred == 2);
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
  if (state) *state = static_cast<int32_t>(q->drive.online.load());
  if (name) *name = q->address.displayName;
  if (writeProtect) *writeProtect = q->drive.writeProtected;
  if (size) *size = 0;
  if (writeBack) *writeBack = 0;
  if (rx50) *rx50 = 0;
  if (notify) *notify = 0;
  return UNIT_STATUS_TAPE;
}
