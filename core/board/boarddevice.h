// The board device: the one seam between the board library and the driver.
// The product links the real device (CreateFileA on "\\.\<name>",
// DeviceIoControl); the simulator build and the tests link the simulated
// board, which answers the same codes with the same records.
#pragma once
#include <cstdint>

#include <windows.h>

// Opens the device at its full path ("\\.\" and the board name) for reading
// and writing, unshared, existing; INVALID_HANDLE_VALUE with the last error
// set when that fails.
HANDLE BoardDeviceOpen(const char* devicePath);

// One synchronous control call. For the "neither" codes the input pointer
// may be a value in place of a buffer (a BoardAddress) with input size 0.
// True on success with *returned the driver's byte count; false with the
// driver's error as the last error.
bool BoardDeviceControl(HANDLE device, uint32_t code, void* input, uint32_t inputSize, void* output,
                        uint32_t outputSize, uint32_t* returned);

void BoardDeviceClose(HANDLE device);
