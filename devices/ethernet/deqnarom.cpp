// Boot ROM images. The forced checksum lets a patched or truncated image
// pass the PDP-11 boot code's own check: the byte length goes into word 3
// and the 16-bit byte sum of the rest of the image after the last word.
#include "devices/ethernet/deqnarom.h"

#include <cstdio>
#include <cstring>

#include "core/hooks.h"
#include "core/util/filesearch.h"

namespace {

void PutWord(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

void ForceChecksum(uint8_t image[BOOT_ROM_SIZE], uint32_t words) {
  if (words == BOOT_ROM_SIZE / 2) words--;  // the last word of a full image holds the sum
  uint32_t at = 2 * words;
  PutWord(image + 6, at);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < BOOT_ROM_SIZE; i++)
    if (i != at && i != at + 1) sum += image[i];
  PutWord(image + at, sum);
}

}  // namespace

void LoadBootRom(const char* fileName, uint8_t image[BOOT_ROM_SIZE], bool forceChecksum) {
  const char* path = FindFileStatic(fileName);
  FILE* file = fopen(path, "rb");
  if (file == nullptr) FatalExit("DEQNA: cannot open DEQNA ROM file: %s", path);
  memset(image, 0, BOOT_ROM_SIZE);
  size_t bytes = fread(image, 1, BOOT_ROM_SIZE, file);
  fclose(file);
  if (forceChecksum) ForceChecksum(image, static_cast<uint32_t>(bytes / 2));
}
