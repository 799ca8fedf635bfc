// The CPU device type: the host's side of the J11 processor. Exactly one
// CPU line; its unit's device block is the CPU control block.
#pragma once
#include "core/framework/device.h"

extern DeviceType gCpuType;
