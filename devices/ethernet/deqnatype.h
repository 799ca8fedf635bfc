// The DEQNA network device types, as the device-type table names them.
#pragma once
#include "core/framework/device.h"

extern DeviceType gNa509Type;   // "NA509": a 3C509 card
extern DeviceType gNa90xType;   // "NA90X": a 3C90x card through ethport
extern DeviceType gNa900bType;  // "NA900B": the same
extern DeviceType gNa905bType;  // "NA905B": the same
extern DeviceType gNa905cType;  // "NA905C": the same
