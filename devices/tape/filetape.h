// The FileTape device type: an emulated tape drive on a TAP/TIX container,
// with a request thread of its own per unit.
#pragma once
#include <cstdint>

#include "core/framework/device.h"

extern DeviceType gFileTapeType;

// Numbers FileTape units.
extern uint16_t gTapeUnitCounter;

// The unit dialogs' pair, on the GUI thread. The query does not wait for a
// request under way: it then answers the state that the last one left.
uint32_t FileTapeQueryStatus(Unit* unit, int32_t* state, const char** name, uint32_t* writeProtect, uint32_t* size,
                             uint32_t* writeBack, uint32_t* rx50, uint32_t* notify);
char* FileTapeChangeStatus(Unit* unit, int32_t* state, const char* name, uint32_t writeProtect, uint32_t maxSizeKB,
                           uint32_t writeBack, uint32_t rx50, uint32_t notify);
