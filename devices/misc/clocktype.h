// The CLOCK device type: a line clock that the board's firmware emulates by
// itself; the host keeps only the units, so that the lines are accepted.
#pragma once
#include <cstdint>

#include "core/framework/device.h"

extern DeviceType gClockType;

// Numbers the CLOCK units, one per line.
extern uint16_t gClockUnitCounter;
