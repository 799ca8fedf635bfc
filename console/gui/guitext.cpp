/*
 * Small text routines for dialog fields and stored values, working in buffers the caller owns and
 * keeping no state between calls.
 */
#include "console/gui/guitext.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

size_t TrimBlanks(char* text) {
  size_t start = 0;
  while (text[start] && isspace(static_cast<unsigned char>(text[start]))) start++;
  size_t end = strlen(text);
  while (end > start && isspace(static_cast<unsigned char>(text[end - 1]))) end--;
  // The ranges may overlap, hence memmove: for two blanks, "ab" and a blank, start is 2 and end is
  // 4, so two characters move to the front.
  memmove(text, text + start, end - start);
  text[end - start] = 0;
  return end - start;
}

bool ParseOctalWord(const char* text, uint16_t* value) {
  const char* p = text;
  while (*p == ' ') p++;
  uint32_t result = 0;
  while (*p >= '0' && *p <= '7') {
    result = result * 8 + static_cast<uint32_t>(*p - '0');
    // Checked after each digit, so the 32-bit result cannot overflow: 177777 gives 65535 and
    // passes, 200000 gives 65536 and fails. *value is untouched on failure.
    if (result > 0xFFFF) return false;
    p++;
  }
  while (*p == ' ') p++;
  if (*p) return false;
  *value = static_cast<uint16_t>(result);
  return true;
}

void FormatOctal(uint16_t value, char* out, int digits) {
  // Fills from the right, three bits a digit: 8 in three digits gives "010". A full 16-bit value
  // needs six digits; with fewer, the high ones are lost.
  for (int i = digits - 1; i >= 0; i--) {
    out[i] = static_cast<char>('0' + (value & 7));
    value = static_cast<uint16_t>(value >> 3);
  }
}

int ParseNumberList(const char* text, int32_t* out, int max) {
  int count = 0;
  const char* p = text;
  while (count < max) {
    char* end;
    errno = 0;
    long long value = strtoll(p, &end, 10);
    // No characters were used, so the text has ended or holds no number here.
    if (end == p) break;
    if (errno == ERANGE || value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    out[count++] = static_cast<int32_t>(value);
    p = end;
  }
  return count;
}
