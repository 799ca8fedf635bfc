// EVTLATCH.DLL: the interrupt-capture service's device for programs. The
// device is opened on the first call that needs it (never while the library
// is being loaded: the service manager may not be called under the loader
// lock); when it is missing, the service is registered and started first.
// Every control code goes out with an event of its own, since the handle is
// opened for overlapped I/O.
#include <windows.h>

#include "evtlatch/evtlatch.h"

#include "core/process/servicestart.h"

namespace {

const char DEVICE_PATH[] = "\\\\.\\EVTLATCH";
const char SERVICE_NAME[] = "EVTLATCH";
const char IMAGE_PATH[] = "%SystemRoot%\\System32\\Drivers\\EVTLATCH.sys";

HANDLE gDevice = nullptr;  // null until the first open, INVALID_HANDLE_VALUE when it failed
INIT_ONCE gOpenOnce = INIT_ONCE_STATIC_INIT;

HANDLE EvlOpenDevice() {
  return CreateFileA(DEVICE_PATH, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// An existing service is started only when it is the driver this library
// means: a kernel driver with the expected image.
bool EvlIsOurService(SC_HANDLE service) {
  DWORD needed = 0;
  QueryServiceConfigA(service, nullptr, 0, &needed);
  if (needed == 0) return false;
  QUERY_SERVICE_CONFIGA* config = static_cast<QUERY_SERVICE_CONFIGA*>(HeapAlloc(GetProcessHeap(), 0, needed));
  if (!config) return false;
  bool ours = false;
  if (QueryServiceConfigA(service, config, needed, &needed) && config->dwServiceType == SERVICE_KERNEL_DRIVER &&
      config->lpBinaryPathName) {
    char expanded[MAX_PATH], found[MAX_PATH];
    DWORD e = ExpandEnvironmentStringsA(IMAGE_PATH, expanded, sizeof expanded);
    DWORD f = ExpandEnvironmentStringsA(config->lpBinaryPathName, found, sizeof found);
    ours = e > 0 && e <= sizeof expanded && f > 0 && f <= sizeof found && lstrcmpiA(expanded, found) == 0;
  }
  HeapFree(GetProcessHeap(), 0, config);
  return ours;
}

// Registers the service (or finds it) and starts it. Only the rights that
// creating and starting need are asked for; failures are not examined, the
// second open tells.
void EvlStartService() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  if (!manager) return;
  SC_HANDLE service =
      CreateServiceA(manager, SERVICE_NAME, SERVICE_NAME, SERVICE_START | SERVICE_QUERY_CONFIG, SERVICE_KERNEL_DRIVER,
                     SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, IMAGE_PATH, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!service) {
    service = OpenServiceA(manager, SERVICE_NAME, SERVICE_START | SERVICE_QUERY_CONFIG);
    if (service && !EvlIsOurService(service)) {
      CloseServiceHandle(service);
      service = nullptr;
    }
  }
  if (service) {
    StartServiceWhenFree(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

BOOL CALLBACK EvlOpen(INIT_ONCE*, void*, void**) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) return TRUE;
  HANDLE device = EvlOpenDevice();
  if (device == INVALID_HANDLE_VALUE) {
    EvlStartService();
    device = EvlOpenDevice();
  }
  gDevice = device;
  return TRUE;
}

HANDLE EvlDevice() {
  InitOnceExecuteOnce(&gOpenOnce, EvlOpen, nullptr, nullptr);
  return gDevice == INVALID_HANDLE_VALUE ? nullptr : gDevice;
}

// One control code on the device, waited for without limit. True when it
// succeeded; *bytes the byte count it returned.
bool EvlControl(DWORD code, void* out, DWORD outSize, DWORD* bytes) {
  *bytes = 0;
  HANDLE device = EvlDevice();
  if (!device) return false;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!overlapped.hEvent) return false;
  bool ok = DeviceIoControl(device, code, nullptr, 0, out, outSize, bytes, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(device, &overlapped, bytes, TRUE);
  CloseHandle(overlapped.hEvent);
  return ok;
}

}  // namespace

extern "C" {

int __cdecl EVL_GetMaxCards() { return EVL_MAX_CARDS; }

int __cdecl EVL_GetCards(CardList* list) {
  if (!list) return 0;
  DWORD bytes;
  bool ok = EvlControl(IOCTL_EVL_GETCARDS, list, sizeof *list, &bytes);
  list->libraryVersion = EVL_LIBRARY_VERSION;
  return ok;
}

int __cdecl EVL_GetData(InterruptData* data) {
  if (!data) return 0;
  DWORD bytes;
  return EvlControl(IOCTL_EVL_GETDATA, data, sizeof *data, &bytes);
}

int __cdecl EVL_GetLastData(InterruptData* data) {
  if (!data) return 0;
  DWORD bytes;
  return EvlControl(IOCTL_EVL_GETLASTDATA, data, sizeof *data, &bytes);
}

// The service returns no bytes for an abort, so the byte count cannot tell
// success from failure: the result is 1 when the abort went through.
uint32_t __cdecl EVL_AbortRequest() {
  DWORD bytes;
  return EvlControl(IOCTL_EVL_ABORT, nullptr, 0, &bytes) ? 1 : 0;
}

int __stdcall VB_EVL_GetMaxCards() { return EVL_GetMaxCards(); }
int __stdcall VB_EVL_GetCards(CardList* list) { return EVL_GetCards(list); }
int __stdcall VB_EVL_GetData(InterruptData* data) { return EVL_GetData(data); }
int __stdcall VB_EVL_GetLastData(InterruptData* data) { return EVL_GetLastData(data); }
uint32_t __stdcall VB_EVL_AbortRequest() { return EVL_AbortRequest(); }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved) {
  // At process exit (reserved non-null) the system closes the handle itself.
  if (reason == DLL_PROCESS_DETACH && !reserved && gDevice && gDevice != INVALID_HANDLE_VALUE) CloseHandle(gDevice);
  return TRUE;
}
}
