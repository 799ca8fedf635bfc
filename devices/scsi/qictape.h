// The QICTAPE device type: a PDP-11 tape drive served by a host SCSI QIC
// cartridge drive, which writes only fixed 512-byte blocks and cannot step
// back. Each record is a header block and its data blocks; a ring of read
// blocks serves short backward spaces and rewrites from memory.
#pragma once
#include <cstdint>

#include "core/framework/device.h"

extern DeviceType gQicTapeType;

// Numbers QICTAPE units opened by NAME (from 128).
extern uint16_t gQicTapeUnitCounter;

uint32_t QicTapeQueryStatus(Unit* unit, int32_t* state, const char** name, uint32_t* writeProtect, uint32_t* size,
                            uint32_t* writeBack, uint32_t* rx50, uint32_t* notify);
