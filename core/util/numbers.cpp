#include "core/util/numbers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/util/memory.h"

namespace {

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

// '~', sign and digits of one radix; the common body of the three scanners.
int ScanRadix(const char* text, uint32_t* out, uint32_t radix, bool (*isDigit)(char)) {
  const char* start = text ? text : "";
  const char* p = start;
  bool complement = false, negate = false;
  if (*p == '~') {
    complement = true;
    p++;
  }
  if (*p == '-') {
    negate = true;
    p++;
  } else if (*p == '+') {
    p++;
  }
  uint32_t value = 0;
  bool anyDigit = false;
  for (; isDigit(*p); p++) {
    value = value * radix + static_cast<uint32_t>(HexDigitValue(*p));
    anyDigit = true;
  }
  if (negate) value = 0u - value;
  if (complement && anyDigit) value = ~value;
  *out = value;
  return static_cast<int>(p - start);
}

bool IsHexPrefix(const char* p) { return p[0] == '0' && (p[1] == 'x' || p[1] == 'X'); }

// A parser built on a scanner: the number must use the whole token.
bool WholeToken(const char* token, uint32_t* out, int (*scan)(const char*, uint32_t*)) {
  if (!token || !*token) return false;
  return token[scan(token, out)] == 0;
}

template <typename Scan32>
int Scan16(const char* text, uint16_t* out, Scan32 scan) {
  uint32_t value = 0;
  int used = scan(text, &value);
  *out = static_cast<uint16_t>(value);
  return used;
}

template <typename Parse32>
bool Parse16(const char* token, uint16_t* out, Parse32 parse) {
  uint32_t value = 0;
  bool ok = parse(token, &value);
  *out = static_cast<uint16_t>(value);
  return ok;
}

}  // namespace

int HexDigitValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  return toupper(static_cast<unsigned char>(c)) - 55;
}

int ScanDecimal32(const char* text, uint32_t* out) { return ScanRadix(text, out, 10, IsDecimalDigit); }
int ScanOctal32(const char* text, uint32_t* out) { return ScanRadix(text, out, 8, IsOctalDigit); }
int ScanHex32(const char* text, uint32_t* out) { return ScanRadix(text, out, 16, IsHexDigit); }

int ScanNumber32(const char* text, uint32_t* out, int radix) {
  const char* p = text ? text : "";
  if (IsHexPrefix(p)) return 2 + ScanHex32(p + 2, out);
  if (p[0] == '~' && IsHexPrefix(p + 1)) {
    int used = 3 + ScanHex32(p + 3, out);
    *out = ~*out;
    return used;
  }
  if (p[0] == '0' || (p[0] == '~' && p[1] == '0')) return ScanOctal32(p, out);
  const char* q = p;
  if (*q == '+' || *q == '-') q++;
  while (IsDecimalDigit(*q)) q++;
  if (*q == '.') return ScanDecimal32(p, out) + 1;
  if (radix == 8) return ScanOctal32(p, out);
  if (radix == 10) return ScanDecimal32(p, out);
  return ScanHex32(p, out);
}

bool ParseDecimal32(const char* token, uint32_t* out) {
  if (!token || !*token || (token[0] == '.' && token[1] == 0)) return false;
  int used = ScanDecimal32(token, out);
  return token[used] == 0 || (token[used] == '.' && token[used + 1] == 0);
}

bool ParseOctal32(const char* token, uint32_t* out) { return WholeToken(token, out, ScanOctal32); }

bool ParseHex32(const char* token, uint32_t* out) {
  if (token && IsHexPrefix(token)) {
    token += 2;
    if (!*token) return false;
  }
  return WholeToken(token, out, ScanHex32);
}

bool ParseNumber32(const char* token, uint32_t* out, int radix) {
  if (!token || !*token) return false;
  const char* last = token;
  while (last[1]) last++;
  if (*last == '.') return ParseDecimal32(token, out);
  if (token[0] == '0') {
    return (token[1] == 'x' || token[1] == 'X') ? ParseHex32(token, out) : ParseOctal32(token, out);
  }
  switch (radix) {
    case 8: return ParseOctal32(token, out);
    case 10: return ParseDecimal32(token, out);
    case 16: return ParseHex32(token, out);
  }
  uint32_t value = 0;
  for (const char* p = token; *p; p++) {
    if (!IsDecimalDigit(*p) || *p - '0' >= radix) return false;
    value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(*p - '0');
  }
  *out = value;
  return true;
}

int ScanDecimal16(const char* text, uint16_t* out) { return Scan16(text, out, ScanDecimal32); }
int ScanOctal16(const char* text, uint16_t* out) { return Scan16(text, out, ScanOctal32); }
int ScanHex16(const char* text, uint16_t* out) { return Scan16(text, out, ScanHex32); }
int ScanNumber16(const char* text, uint16_t* out, int radix) {
  return Scan16(text, out, [radix](const char* t, uint32_t* v) { return ScanNumber32(t, v, radix); });
}
bool ParseDecimal16(const char* token, uint16_t* out) { return Parse16(token, out, ParseDecimal32); }
bool ParseOctal16(const char* token, uint16_t* out) { return Parse16(token, out, ParseOctal32); }
bool ParseHex16(const char* token, uint16_t* out) { return Parse16(token, out, ParseHex32); }
bool ParseNumber16(const char* token, uint16_t* out, int radix) {
  return Parse16(token, out, [radix](const char* t, uint32_t* v) { return ParseNumber32(t, v, radix); });
}

int ScanReal(const char* text, double* out) {
  if (!text) return 0;
  const char* p = text;
  if (*p == '+' || *p == '-') p++;
  int digits = 0;
  while (IsDecimalDigit(*p)) p++, digits++;
  if (*p == '.') {
    p++;
    while (IsDecimalDigit(*p)) p++, digits++;
  }
  if (digits == 0) return 0;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') e++;
    if (IsDecimalDigit(*e)) {
      while (IsDecimalDigit(*e)) e++;
      p = e;
    }
  }
  // strtod on exactly the text scanned: by itself it would also take "inf",
  // "nan" and hexadecimal forms.
  size_t length = static_cast<size_t>(p - text);
  char* number = static_cast<char*>(Allocate(length + 1));
  memcpy(number, text, length);
  *out = strtod(number, nullptr);
  FreeMemory(number);
  return static_cast<int>(length);
}
