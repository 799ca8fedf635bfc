// The FLATPROM device type: a PROM window of the board, filled from a host
// file when the device starts. The firmware decides where the window lies
// and how large it is.
#pragma once
#include "core/framework/device.h"

extern DeviceType gFlatPromType;

// The device block as the firmware lays it out: the window's far pointer at
// offset 0, its size in 16-bit words at offset 6.
constexpr uint16_t FLATPROM_BLOCK_WINDOW = 0;
constexpr uint16_t FLATPROM_BLOCK_WORDS = 6;
