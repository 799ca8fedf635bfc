// The real board device, linked only into the product.
#include "core/board/boarddevice.h"

HANDLE BoardDeviceOpen(const char* devicePath) {
  // No overlapped flag is given, so control calls on this handle block until the driver finishes.
  return CreateFileA(devicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool BoardDeviceControl(HANDLE device, uint32_t code, void* input, uint32_t inputSize, void* output,
                        uint32_t outputSize, uint32_t* returned) {
  // Starts at zero, so a failed call that sets no count reports none. The caller may pass null for
  // returned.
  DWORD count = 0;
  BOOL ok = DeviceIoControl(device, code, input, inputSize, output, outputSize, &count, nullptr);
  if (returned) *returned = count;
  return ok != FALSE;
}

void BoardDeviceClose(HANDLE device) { CloseHandle(device); }
