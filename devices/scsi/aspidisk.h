// The AspiDisk device type: a PDP-11 disk served by a host SCSI
// direct-access device through the pass-through layer, with a request
// thread of its own and a poll timer that notices media changes.
#pragma once
#include <cstdint>

#include "core/framework/device.h"

extern DeviceType gAspiDiskType;

// Numbers AspiDisk units opened by NAME (from 128).
extern uint16_t gAspiDiskUnitCounter;

uint32_t AspiDiskQueryStatus(Unit* unit, int32_t* state, const char** name, uint32_t* writeProtect, uint32_t* size,
                             uint32_t* writeBack, uint32_t* rx50, uint32_t* notify);
