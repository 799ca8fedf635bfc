// The NI-488 device type, as the device-type table names it.
#pragma once
#include "core/framework/device.h"

extern DeviceType gGpibType;  // "NI-488": a host GPIB board through GPIB-32.DLL
