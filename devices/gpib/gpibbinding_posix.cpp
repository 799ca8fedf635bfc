// Without Windows there is no GPIB-32.DLL: every call finds the library
// missing, unless a test binds another resolver.
#include "devices/gpib/gpibcalls.h"

namespace {
constexpr uint32_t MODULE_NOT_FOUND = 126;
}

void* GpibLibraryResolve(const char*, uint32_t* error) {
  *error = MODULE_NOT_FOUND;
  return nullptr;
}
