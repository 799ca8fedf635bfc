/*
 * Turns a SCSI unit's address options into an open target, and carries media changes and late
 * requests back to the board. Options are taken one at a time into a ScsiAddress;
 * ScsiFinishAddress must then settle its defaults, name and number before ScsiOpenAddress uses it.
 * The remaining functions serve units that are running or being shut down.
 */
#include "devices/scsi/scsiunits.h"

#include <cstdio>

#include "core/board/packets.h"
#include "core/board/x86records.h"
#include "core/config/options.h"
#include "core/hooks.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "devices/disk/blockstatus.h"
#include "devices/disk/disktypes.h"
#include "devices/disk/storageframe.h"

bool ScsiTakeAddressOption(ScsiAddress* a, const char* name, const char* value) {
  const char* position = CurrentOptionPosition();
  if (CompareNoCase(name, "NAME") == 0) {
    // Each option checks for those already taken, so a conflict is found in either order.
    if (a->target != 0xFFFF) ConfigError("Cannot specify both /Name: and /Unit:");
    if (a->adapter != 0xFFFF) ConfigError("Cannot specify both /Name: and /Adapter:");
    FreeMemory(a->path);
    a->path = MakeDevicePath(value);
    a->position = position;
    return true;
  }
  if (GetOptionU16("UNIT", name, value, &a->target, 10, 0, 15)) {
    if (a->path) ConfigError("Cannot specify both /Name: and /Unit:");
    a->position = position;
    return true;
  }
  if (GetOptionU16("ADAPTER", name, value, &a->adapter, 10, 0, 7)) {
    if (a->path) ConfigError("Cannot specify both /Name: and /Adapter:");
    return true;
  }
  return false;
}

void ScsiFinishAddress(ScsiAddress* a, uint16_t* counter) {
  // Defaulted only now, because 0xFFFF is how the NAME branch knows that ADAPTER was not given.
  if (a->adapter == 0xFFFF) a->adapter = 0;
  if (!a->path && a->target == 0xFFFF) ConfigError("Must specify either /Name: or /Unit:");
  if (a->path) {
    a->displayName = DuplicateString(a->path);
    a->number = (*counter)++;
  } else {
    char text[40];
    snprintf(text, sizeof text, "Adapter %d, Unit %d", a->adapter, a->target);
    a->displayName = DuplicateString(text);
    // Adapter 1, unit 2 gives 18; the highest is 7 x 16 + 15 = 127.
    a->number = static_cast<uint16_t>(a->adapter * 16 + a->target);
  }
}

ScsiTarget* ScsiOpenAddress(const ScsiAddress* a, void* context) {
  // A named target has no UNIT, so 0 is passed to keep 0xFFFF out of the request's target id and
  // logical unit.
  ScsiTarget* target = AspiOpen(a->adapter, a->path ? 0 : a->target, a->path, nullptr);
  if (!target) {
    SetErrorPosition(a->position);
    ConfigError("Unable to open ASPI %s", a->displayName);
  }
  target->context = context;
  return target;
}

uint8_t ScsiLogUnit(const ScsiAddress* a) { return a->path ? 0xFF : static_cast<uint8_t>(a->target); }

Controller* ScsiTypeController(DeviceType* type) {
  return type->controllers ? type->controllers : CreateController(type, nullptr);
}

void ScsiExitRewind(ScsiTarget* target, bool deferredOutstanding) {
  // Without a completion, ScsiExecute waits for the rewind's outcome itself.
  target->completion = nullptr;
  if (!ScsiBusy(target) && !deferredOutstanding) ScsiRewind(target, true);
}

void ScsiAnswerDeleted(Unit* unit, FarPointer at) {
  BlockPacket p{};
  // Read first so that only the status changes when the packet is written back.
  ReadBlockPacket(at, &p);
  p.status = BLOCK_STATUS_NOT_READY;
  WriteBlockPacket(at, &p);
  PostEvent(unit, EVENT_BLOCK_DONE, at);
}

void ScsiMediaChanged(Unit* unit, uint32_t online, uint32_t writeProtected, bool postMediaState) {
  WriteMediaWords(unit, online != 0, writeProtected != 0);
  gStorageFrame->UnitStatusChanged(unit);
  // Bit 0 is online and bit 1 write-protected: an online, protected medium posts 3.
  if (postMediaState) PostEvent(unit, EVENT_MEDIA_STATE, (online ? 1u : 0u) | (writeProtected ? 2u : 0u));
}
