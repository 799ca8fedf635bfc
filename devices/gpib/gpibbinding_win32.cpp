// GPIB-32.DLL found by name, the way the system finds any library, on the
// first call that needs it.
#include <windows.h>

#include "devices/gpib/gpibcalls.h"

void* GpibLibraryResolve(const char* name, uint32_t* error) {
  static HMODULE library;
  if (!library) library = LoadLibraryA(GPIB_LIBRARY);
  if (!library) {
    *error = GetLastError();
    return nullptr;
  }
  void* address = reinterpret_cast<void*>(GetProcAddress(library, name));
  if (!address) *error = GetLastError();
  return address;
}
