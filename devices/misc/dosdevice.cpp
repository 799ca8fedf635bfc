// The DOSDEVICE device type: the one unit of the DOS-device file service.
//
//   DosDeviceCreate   the single line, without options
//   DosDeviceStart    a request thread of its own
//   DosDeviceRequest  DOSDEVICE_CALL: a request block in PDP-11 memory
//   DosDeviceReset    bus reset: every file closed
//   DosDeviceDelete   at exit: the same, and the unit unlinked; its record stays
#include "devices/misc/dosdevice.h"

#include <mutex>

#include "core/board/boardaddress.h"
#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/bringup/identity.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"
#include "core/util/memory.h"
#include "devices/misc/dosguest.h"
#include "devices/misc/dosservice.h"

namespace {

// The private record of the unit. Its request thread record outlives it,
// as a started thread's record must.
struct DosUnit {
  DosService service;
  RequestThread* thread;
  bool deleted;  // under gDosLock: a late request opens no file after Delete closed them all
};

// The request thread and a bus reset (on the CPU unit's thread) never use
// or close a file under each other. The lock outlives every unit, so a
// request still in flight at exit finds it in place.
std::mutex gDosLock;

Unit* DosDeviceCreate(DeviceType* type);
void DosDeviceStart(Unit* unit);
uint32_t DosDeviceRequest(Unit* unit, UnitRequest* request);
void DosDeviceReset(Controller* controller);
void DosDeviceDelete(Unit* unit);

Unit* DosDeviceCreate(DeviceType* type) {
  if (type->controllers) FatalExit("Only one Dos Device allowed");
  const char *name, *value;
  while (NextOption(&name, &value)) InvalidOption();
  Unit* unit = CreateUnit(CreateController(type, nullptr), 0, nullptr);
  DosUnit* dos = AllocateRecord<DosUnit>();
  DosServiceInit(&dos->service, 0);
  dos->thread = AllocateRecord<RequestThread>();
  dos->thread->priority = 0;
  dos->thread->stackWords = 8192;
  unit->privateRecord = dos;
  return unit;
}

void DosDeviceStart(Unit* unit) {
  DosUnit* dos = static_cast<DosUnit*>(unit->privateRecord);
  // J11 memory was sized before the device pass.
  dos->service.memoryBytes = gBoardIdentity.j11MemoryKb * 1024u;
  BindRequestThread(dos->thread, unit, 0);
}

// The block lies wholly inside the sized J11 memory.
bool BlockFits(const DosService& service, uint32_t at) {
  return at < BOARD_SPACE_SIZE && DosRangeFits(at, sizeof(DosRequest), service.memoryBytes);
}

uint32_t DosDeviceRequest(Unit* unit, UnitRequest* request) {
  if (request->code != REQUEST_DOSDEVICE_CALL) return 0;
  const uint32_t at = request->argument;
  {
    std::lock_guard<std::mutex> hold(gDosLock);
    DosUnit* dos = static_cast<DosUnit*>(unit->privateRecord);
    DosService& service = dos->service;
    DosRequest block;
    if (!dos->deleted && BlockFits(service, at) && BoardReadMemory(J11_MEMORY_BASE | at, &block, sizeof block)) {
      if (block.function != DOS_SEEK) block.address &= DOS_ADDRESS_MASK;
      DosServe(&service, &block);
      BoardWriteMemory(J11_MEMORY_BASE | at, &block, sizeof block);
    }
  }
  // Also for a block that could not be read, or a unit deleted: the
  // PDP-11's driver waits for it.
  PostEvent(unit, EVENT_DOSDEVICE_DONE, 0);
  return 0;
}

void DosDeviceReset(Controller* controller) {
  std::lock_guard<std::mutex> hold(gDosLock);
  for (Unit* unit = controller->units; unit; unit = unit->next) {
    DosCloseFiles(&static_cast<DosUnit*>(unit->privateRecord)->service);
  }
}

// The record stays allocated until the process ends: a request the exit
// path stopped waiting for may still reach it, and is then answered
// without being served.
void DosDeviceDelete(Unit* unit) {
  std::lock_guard<std::mutex> hold(gDosLock);
  DosUnit* dos = static_cast<DosUnit*>(unit->privateRecord);
  DosCloseAll(&dos->service);
  dos->deleted = true;
  Controller* controller = unit->controller;
  if (DeleteUnit(unit)) DeleteController(controller);
}

}  // namespace

DeviceType gDosDeviceType = {"DOSDEVICE",      DEVICE_KIND_DOSDEVICE, nullptr,         DosDeviceCreate,
                             DosDeviceStart,   DosDeviceRequest,      DosDeviceReset,  DosDeviceDelete,
                             nullptr};
