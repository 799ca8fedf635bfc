/*
 * Packs and unpacks numbers, bits and BCD digits in the caller's memory, updates two media flags
 * and matches wildcards. Nothing is kept between calls, and the caller must ensure that indexes
 * and counts stay inside its buffers.
 */
#include "core/util/fields.h"

#include <cstring>

uint32_t GetBigEndian(const uint8_t* last, int n) {
  uint32_t value = 0;
  // Starts at the lowest address, the high byte: bytes 12 34 with n = 2 give 0x1234.
  for (int i = n - 1; i >= 0; i--) value = (value << 8) | last[-i];
  return value;
}

void PutBigEndian(uint8_t* last, uint32_t value, int n) {
  for (int i = 0; i < n; i++, value >>= 8) last[-i] = static_cast<uint8_t>(value);
}

uint8_t* BitSet(uint8_t* bits, uint16_t n) {
  bits[n / 8] = static_cast<uint8_t>(bits[n / 8] | (1u << (n % 8)));
  return bits;
}

void BitClear(uint8_t* bits, uint16_t n) { bits[n / 8] = static_cast<uint8_t>(bits[n / 8] & ~(1u << (n % 8))); }

// The result is the masked bit, not 1: bit 10 gives 4 when set.
int BitTest(const uint8_t* bits, uint16_t n) { return bits[n / 8] & (1u << (n % 8)); }

void FillPattern(void* dest, const void* pattern, size_t patternLength, size_t count) {
  uint8_t* out = static_cast<uint8_t*>(dest);
  for (size_t i = 0; i < count; i++, out += patternLength) memcpy(out, pattern, patternLength);
}

uint8_t BinaryToBcd(unsigned value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

unsigned BcdToBinary(uint8_t bcd) { return (bcd >> 4) * 10u + (bcd & 0x0F); }

void UpdateMediaFlags(uint16_t status, uint16_t function, uint32_t* online, uint32_t* writeLocked) {
  // Status 6 locks whatever the function; unlocking takes function 9 or above with a status below
  // 6.
  if (status == 8 && *online) {
    *online = 0;
  } else if (status == 6) {
    *writeLocked = 1;
  } else if (function == 1 && status == 1 && *online) {
    *online = 0;
  } else if (function >= 9 && status < 6) {
    *writeLocked = 0;
  }
}

bool WildcardMatch(const char* text, const char* pattern) {
  while (*text && *pattern) {
    if (*pattern == '*') {
      pattern++;
      // Try the rest of the pattern from the text's end back to here.
      for (const char* from = text + strlen(text);; from--) {
        // For ".b" left of "*.b", the text "a.b" fails at its end and at "b", then matches at
        // ".b".
        if (WildcardMatch(from, pattern)) return true;
        if (from == text) return false;
      }
    }
    if (*pattern != '?' && *pattern != *text) return false;
    pattern++;
    text++;
  }
  while (*pattern == '*') pattern++;
  return *text == 0 && *pattern == 0;
}
