// What the SCSI disk and tape types share: the target's address options
// (UNIT, ADAPTER or NAME), the display name and unit number made of them,
// the open of the target, and the media words and notices of a unit.
#pragma once
#include <cstdint>

#include "core/board/x86records.h"
#include "core/framework/device.h"
#include "devices/scsi/scsitarget.h"

struct ScsiAddress {
  uint16_t target = 0xFFFF;   // UNIT; 0xFFFF when not given
  uint16_t adapter = 0xFFFF;  // ADAPTER; 0 after ScsiFinishAddress when not given
  char* path = nullptr;       // NAME made into a device path, or null
  const char* position = nullptr;  // where NAME or UNIT stood
  char* displayName = nullptr;     // "Adapter %d, Unit %d" or the path
  uint16_t number = 0;             // adapter x 16 + target, or the type's counter
};

// Takes UNIT (0-15), ADAPTER (0-7) and NAME, with the errors of giving a
// name together with either; false for any other option.
bool ScsiTakeAddressOption(ScsiAddress* address, const char* name, const char* value);
// After the options: the adapter's default, "Must specify either /Name: or
// /Unit:", the display name and the unit number (a named target takes the
// counter's value, which then goes up).
void ScsiFinishAddress(ScsiAddress* address, uint16_t* counter);
// Opens the target without a completion; "Unable to open ASPI %s" marked
// at NAME or UNIT when that fails. The context is set.
ScsiTarget* ScsiOpenAddress(const ScsiAddress* address, void* context);
// The unit byte of the bus log's SCSI records: the target, 0xFF by name.
uint8_t ScsiLogUnit(const ScsiAddress* address);

// The controller of the type, created on first use.
Controller* ScsiTypeController(DeviceType* type);

// The exit's rewind of a tape unit's drive, under the unit's request lock:
// the completion removed, then a rewind with the immediate bit unless a
// command is outstanding (a rewind or unload that does not wait runs on).
void ScsiExitRewind(ScsiTarget* target, bool deferredOutstanding);

// A BLOCK_IO request that a request thread serves after the unit was
// deleted at exit: answered not ready without a command, so that nothing
// reaches the drive after the exit's rewind (a write would land at the
// tape's beginning).
void ScsiAnswerDeleted(Unit* unit, FarPointer packet);

// Online (offset 0) and write-protected (offset 2) words, the frame's
// notice, and MEDIA_STATE to the board when asked.
void ScsiMediaChanged(Unit* unit, uint32_t online, uint32_t writeProtected, bool postMediaState);
