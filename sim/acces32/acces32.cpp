// Stand-in of the digital I/O card's port library ACCES32.DLL: its four
// port calls go to the card model of the interrupt-capture service's
// stand-in (sim/evtlatchdrv), which logs them, so that a test sees the
// accesses in order and the inputs the cards show. A port call cannot fail;
// without the service reads give 0.
#include <windows.h>

#include <cstdint>

#include "sim/evtlatchdrv/evtlatchsim.h"

namespace {

HANDLE gDevice = INVALID_HANDLE_VALUE;
INIT_ONCE gOpenOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK AccesOpen(INIT_ONCE*, void*, void**) {
  gDevice = CreateFileA("\\\\.\\EVTLATCH", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  return TRUE;
}

uint16_t AccesPort(uint32_t port, uint8_t width, bool write, uint16_t value) {
  InitOnceExecuteOnce(&gOpenOnce, AccesOpen, nullptr, nullptr);
  EvlSimPort access = {port, value, width, static_cast<uint8_t>(write)};
  uint32_t read = 0;
  DWORD bytes;
  if (gDevice == INVALID_HANDLE_VALUE ||
      !DeviceIoControl(gDevice, IOCTL_EVLSIM_PORT, &access, sizeof access, &read, sizeof read, &bytes, nullptr)) {
    return 0;
  }
  return static_cast<uint16_t>(read);
}

}  // namespace

extern "C" {

__declspec(dllexport) uint16_t __cdecl InPort(uint32_t port) { return AccesPort(port, 2, false, 0); }
__declspec(dllexport) uint8_t __cdecl InPortB(uint32_t port) {
  return static_cast<uint8_t>(AccesPort(port, 1, false, 0));
}
__declspec(dllexport) void __cdecl OutPort(uint32_t port, uint16_t value) { AccesPort(port, 2, true, value); }
__declspec(dllexport) void __cdecl OutPortB(uint32_t port, uint8_t value) { AccesPort(port, 1, true, value); }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved) {
  if (reason == DLL_PROCESS_DETACH && !reserved && gDevice != INVALID_HANDLE_VALUE) CloseHandle(gDevice);
  return TRUE;
}
}
