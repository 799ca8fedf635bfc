/*
 * Turns the raw address, name and mode of a request block into checked values, without touching
 * PDP-11 memory or host files itself.
 */
#include "devices/misc/dosguest.h"

#include <cstring>

namespace {

const DosAccess ACCESS[4] = {DOS_ACCESS_READ_WRITE, DOS_ACCESS_READ, DOS_ACCESS_WRITE, DOS_ACCESS_READ};
const DosSharing SHARING[5] = {DOS_DENY_BOTH, DOS_DENY_NONE, DOS_DENY_READ, DOS_DENY_WRITE, DOS_DENY_BOTH};

}  // namespace

bool DosRangeFits(uint32_t address, uint32_t count, uint32_t memoryBytes) {
  // The sum is taken in 64 bits: in 32, 0xFFFFFFFF + 1 would wrap to 0 and pass.
  return static_cast<uint64_t>(address) + count <= memoryBytes || count == 0;
}

void DosNameFrom(const uint8_t* bytes, uint32_t count, char name[DOS_NAME_SIZE]) {
  if (count >= DOS_NAME_SIZE) count = DOS_NAME_SIZE - 1;
  name[0] = 0;
  if (count == 0) return;  // no bytes at all (bytes may be null)
  const void* zero = memchr(bytes, 0, count);
  size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : count;
  memcpy(name, bytes, length);
  name[length] = 0;
}

bool DosOpenModeOf(uint16_t mode, DosAccess* access, DosSharing* sharing) {
  // Mode 0x12 gives share 4 and access 2: write, denying both.
  uint16_t share = (mode >> 2) & 7;
  if (share >= sizeof SHARING / sizeof SHARING[0]) return false;
  *access = ACCESS[mode & 3];
  *sharing = SHARING[share];
  return true;
}
