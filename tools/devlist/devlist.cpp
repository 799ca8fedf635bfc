// devlist: prints the host's DOS device names, each with its first target.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "core/hooks.h"
#include "core/log/syserror.h"
#include "tools/devlist/devlistcore.h"

namespace {

// The context goes unused because the system itself is the source. *error is written only on a
// zero return, so after a success it keeps what the caller put there.
uint32_t QueryHost(void*, const char* name, char* buffer, uint32_t size, uint32_t* error) {
  DWORD stored = QueryDosDeviceA(name, buffer, size);
  if (stored == 0) *error = GetLastError();
  return stored;
}

}  // namespace

// Ends the process with the same -1 that main returns when the list cannot be read.
void OutOfMemory() {
  fputs("\nFatal error: out of memory\n", stderr);
  exit(-1);
}

int main() {
  DosDeviceQuery query = {QueryHost, nullptr};
  uint32_t error = 0;
  if (!ListDosDevices(&query, stdout, &error)) {
    char text[256];
    fprintf(stderr, "Cannot read the DOS device names\nError code %lu: %s\n", static_cast<unsigned long>(error),
            SystemErrorReason(error, text, sizeof text));
    return -1;
  }
  return 0;
}
