#include "devices/tape/tapeprotocol.h"

namespace {

// Exchanges the bytes of every pair; an odd last byte b becomes the pair
// (0, b) while the buffer has room.
uint32_t SwapBytes(uint8_t* buffer, uint32_t n, uint32_t c) {
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    uint8_t a = buffer[i];
    buffer[i] = buffer[i + 1];
    buffer[i + 1] = a;
  }
  if (n % 2 && n < c) {
    buffer[n] = buffer[n - 1];
    buffer[n - 1] = 0;
    n++;
  }
  return n;
}

}  // namespace

uint32_t UnpackTapeData(uint8_t* buffer, uint32_t n, uint32_t c, uint16_t flags) {
  if (flags & TAPE_FLAG_NIBBLES) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < n; i += 2, out++) {
      uint8_t low = buffer[i] & 0x0F;
      uint8_t high = i + 1 < n ? static_cast<uint8_t>((buffer[i + 1] & 0x0F) << 4) : 0;
      buffer[out] = static_cast<uint8_t>(low | high);
    }
    n = out;
  }
  if (flags & TAPE_FLAG_SWAP) n = SwapBytes(buffer, n, c);
  return n;
}

uint32_t PackTapeData(uint8_t* buffer, uint32_t n, uint32_t c, uint16_t flags) {
  if (flags & TAPE_FLAG_SWAP) n = SwapBytes(buffer, n, c);
  if (flags & TAPE_FLAG_NIBBLES) {
    uint32_t limit = c & ~1u;
    if (n > limit / 2) n = limit / 2;
    for (uint32_t i = n; i-- > 0;) {  // from the end: the data grows in place
      uint8_t byte = buffer[i];
      buffer[2 * i] = byte & 0x0F;
      buffer[2 * i + 1] = byte >> 4;
    }
    n *= 2;
  }
  return n;
}
