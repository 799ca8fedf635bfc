// The DOSDEVICE device type: the PDP-11's software opens, creates, deletes,
// reads, writes, searches and inspects host files through it, with the
// rights of the account that runs the program.
#pragma once
#include "core/framework/device.h"

extern DeviceType gDosDeviceType;
