// The AspiTape device type: a PDP-11 tape drive served by a host SCSI tape
// drive, in variable-block mode one SCSI record per PDP-11 record, or in
// fixed-block mode (512 or 1024 bytes) each record as a header block and
// its data blocks. A poll timer notices media changes.
#pragma once
#include <cstdint>

#include "core/framework/device.h"

extern DeviceType gAspiTapeType;

// Numbers AspiTape units opened by NAME (from 128).
extern uint16_t gAspiTapeUnitCounter;

uint32_t AspiTapeQueryStatus(Unit* unit, int32_t* state, const char** name, uint32_t* writeProtect, uint32_t* size,
                             uint32_t* writeBack, uint32_t* rx50, uint32_t* notify);
