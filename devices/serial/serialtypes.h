// The serial line types, as the device-type table names them.
#pragma once
#include <cstdint>

#include "core/framework/device.h"

extern DeviceType gComType;       // "COM": a host serial port
extern DeviceType gCharPipeType;  // "CHARPIPE": a named pipe served to a client
extern DeviceType gLptType;       // "Lpt": a printer on a file or a parallel port
extern DeviceType gWrqType;       // "WRQ": a connection of the WRQ terminal application

// The printer's status pair, as the Printers dialog calls it.
uint32_t LptQueryStatus(Unit* unit, uint32_t* connected, const char** fileName, uint32_t* openMode);
char* LptChangeStatus(Unit* unit, uint32_t* connected, const char* fileName, uint32_t openMode);
