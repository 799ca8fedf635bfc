// The device-type table: the framework's registry of device types, searched
// by the device pass and walked by the reset, delete and unit-dialog walks.
#pragma once
#include "core/framework/device.h"

// The rows in search order, ended by a null pointer. The product's table is
// in the main program's folder (library corvan_devicetable);
// a test program supplies its own table of test types instead.
extern DeviceType* const gDeviceTypeTable[];

// The first type of the table whose keyword equals the given one without
// regard to case, or null.
DeviceType* FindDeviceType(const char* keyword);

// A bus reset: for every type in table order and every controller (newest
// first), the type's Reset when it has one; then the bus type (the Unibus
// setting) goes to the board driver. At the end of the device pass and for
// every CPU_BUSRESET request.
void ResetAllControllers();

// The exit path's walk: for every type in table order, every controller and
// every unit, the type's Delete when it has one. The next controller and
// unit are taken before the call, so Delete may free the unit and, with the
// last unit, its controller.
void DeleteAllUnits();
