// The console device types, as the device-type table names them.
#pragma once
#include "core/framework/device.h"

extern DeviceType gConDeviceType;  // "CON": a serial console line in a terminal window
extern DeviceType gOdtDeviceType;  // "PellixODT": the debugger's console
