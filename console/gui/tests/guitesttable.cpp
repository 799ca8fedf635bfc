// The window tests make no units: the program's walks over the device
// types find none. A test program that brings its own table of test types
// defines it instead, and this one is not linked.
#include "core/framework/devicetable.h"

DeviceType* const gDeviceTypeTable[] = {nullptr};
