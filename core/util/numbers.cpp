#include "core/util/numbers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/util/memory.h"

namespace {

constexpr uint64_t LARGEST_32 = 0xFFFFFFFFu;

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

// The value of digits taken one at a time: exactly while it fits in 32
// bits, and modulo 2^32 throughout (its low 16 bits are exact however far
// the digits go).
struct Accumulator {
  uint32_t fits = 0;
  uint32_t low = 0;
  bool past = false;  // a digit carried the value past 32 bits
  // False for the digit that carries the value past 32 bits and each after.
  bool Add(uint32_t radix, uint32_t digit) {
    low = low * radix + digit;
    if (!past && fits > (LARGEST_32 - digit) / radix) past = true;
    if (!past) fits = fits * radix + digit;
    return !past;
  }
};

// A number read at the start of a text.
struct Scan {
  int used = 0;        // characters of the number, all of its digits
  int fitting = 0;     // characters before the digit that carries it past 32 bits; used when none does
  uint32_t value = 0;  // the number of the digits that fit
  uint32_t low = 0;    // the number of all the digits, modulo 2^32
};

uint32_t SignAndComplement(uint32_t value, bool negate, bool complement) {
  if (negate) value = 0u - value;
  return complement ? ~value : value;
}

// '~', sign and digits of one radix; the common body of the scanners.
Scan ScanRadix(const char* text, uint32_t radix, bool (*isDigit)(char)) {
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
  Accumulator digits;
  const char* past = nullptr;
  bool anyDigit = false;
  for (; isDigit(*p); p++) {
    if (!digits.Add(radix, static_cast<uint32_t>(HexDigitValue(*p))) && !past) past = p;
    anyDigit = true;
  }
  Scan s;
  s.used = static_cast<int>(p - start);
  s.fitting = past ? static_cast<int>(past - start) : s.used;
  s.value = SignAndComplement(digits.fits, negate, complement && anyDigit);
  s.low = SignAndComplement(digits.low, negate, complement && anyDigit);
  return s;
}

Scan Shifted(Scan s, int by) {
  s.used += by;
  s.fitting += by;
  return s;
}

bool IsHexPrefix(const char* p) { return p[0] == '0' && (p[1] == 'x' || p[1] == 'X'); }

// The general form at the start of a text.
Scan ScanForm(const char* text, int radix) {
  const char* p = text ? text : "";
  if (IsHexPrefix(p)) return Shifted(ScanRadix(p + 2, 16, IsHexDigit), 2);
  if (p[0] == '~' && IsHexPrefix(p + 1)) {
    Scan s = Shifted(ScanRadix(p + 3, 16, IsHexDigit), 3);
    s.value = ~s.value;
    s.low = ~s.low;
    return s;
  }
  if (p[0] == '0' || (p[0] == '~' && p[1] == '0')) return ScanRadix(p, 8, IsOctalDigit);
  const char* q = p;
  if (*q == '+' || *q == '-') q++;
  while (IsDecimalDigit(*q)) q++;
  if (*q == '.') {
    Scan s = ScanRadix(p, 10, IsDecimalDigit);
    // The '.' is part of the number, and of what fits when all of it does.
    if (s.fitting == s.used) s.fitting++;
    s.used++;
    return s;
  }
  if (radix == 8) return ScanRadix(p, 8, IsOctalDigit);
  if (radix == 10) return ScanRadix(p, 10, IsDecimalDigit);
  return ScanRadix(p, 16, IsHexDigit);
}

// A whole token read in one form: number is false when the token is not a
// number of that form at all.
struct Read {
  bool number = false;
  Scan scan;
};

Read ReadDecimal(const char* token) {
  if (!token || !*token || (token[0] == '.' && token[1] == 0)) return {};
  Scan s = ScanRadix(token, 10, IsDecimalDigit);
  const char* rest = token + s.used;
  return {rest[0] == 0 || (rest[0] == '.' && rest[1] == 0), s};
}

Read ReadOctal(const char* token) {
  if (!token || !*token) return {};
  Scan s = ScanRadix(token, 8, IsOctalDigit);
  return {token[s.used] == 0, s};
}

Read ReadHex(const char* token) {
  if (token && IsHexPrefix(token)) token += 2;
  if (!token || !*token) return {};
  Scan s = ScanRadix(token, 16, IsHexDigit);
  return {token[s.used] == 0, s};
}

// Decimal digits below the radix, without sign or '~'.
Read ReadPlainDigits(const char* token, int radix) {
  Accumulator digits;
  for (const char* p = token; *p; p++) {
    if (!IsDecimalDigit(*p) || *p - '0' >= radix) return {};
    digits.Add(static_cast<uint32_t>(radix), static_cast<uint32_t>(*p - '0'));
  }
  Read r;
  r.number = true;
  r.scan.used = static_cast<int>(strlen(token));
  r.scan.fitting = digits.past ? 0 : r.scan.used;
  r.scan.value = digits.fits;
  r.scan.low = digits.low;
  return r;
}

Read ReadForm(const char* token, int radix) {
  if (!token || !*token) return {};
  if (token[strlen(token) - 1] == '.') return ReadDecimal(token);
  if (token[0] == '0') return (token[1] == 'x' || token[1] == 'X') ? ReadHex(token) : ReadOctal(token);
  switch (radix) {
    case 8: return ReadOctal(token);
    case 10: return ReadDecimal(token);
    case 16: return ReadHex(token);
  }
  return ReadPlainDigits(token, radix);
}

int Fitting(const Scan& s, uint32_t* out) {
  *out = s.value;
  return s.fitting;
}

int All16(const Scan& s, uint16_t* out) {
  *out = static_cast<uint16_t>(s.low);
  return s.used;
}

NumberRead Taken32(const Read& r, uint32_t* out) {
  if (!r.number) return NUMBER_MALFORMED;
  if (r.scan.fitting != r.scan.used) return NUMBER_TOO_LARGE;
  *out = r.scan.value;
  return NUMBER_TAKEN;
}

bool Taken16(const Read& r, uint16_t* out) {
  if (!r.number) return false;
  *out = static_cast<uint16_t>(r.scan.low);
  return true;
}

}  // namespace

int HexDigitValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  return toupper(static_cast<unsigned char>(c)) - 55;
}

int ScanDecimal32(const char* text, uint32_t* out) { return Fitting(ScanRadix(text, 10, IsDecimalDigit), out); }
int ScanOctal32(const char* text, uint32_t* out) { return Fitting(ScanRadix(text, 8, IsOctalDigit), out); }
int ScanHex32(const char* text, uint32_t* out) { return Fitting(ScanRadix(text, 16, IsHexDigit), out); }
int ScanNumber32(const char* text, uint32_t* out, int radix) { return Fitting(ScanForm(text, radix), out); }

int ScanDecimal16(const char* text, uint16_t* out) { return All16(ScanRadix(text, 10, IsDecimalDigit), out); }
int ScanOctal16(const char* text, uint16_t* out) { return All16(ScanRadix(text, 8, IsOctalDigit), out); }
int ScanHex16(const char* text, uint16_t* out) { return All16(ScanRadix(text, 16, IsHexDigit), out); }
int ScanNumber16(const char* text, uint16_t* out, int radix) { return All16(ScanForm(text, radix), out); }

bool ParseDecimal32(const char* token, uint32_t* out) { return Taken32(ReadDecimal(token), out) == NUMBER_TAKEN; }
bool ParseOctal32(const char* token, uint32_t* out) { return Taken32(ReadOctal(token), out) == NUMBER_TAKEN; }
bool ParseHex32(const char* token, uint32_t* out) { return Taken32(ReadHex(token), out) == NUMBER_TAKEN; }
bool ParseNumber32(const char* token, uint32_t* out, int radix) {
  return Taken32(ReadForm(token, radix), out) == NUMBER_TAKEN;
}
NumberRead ReadNumber32(const char* token, uint32_t* out, int radix) { return Taken32(ReadForm(token, radix), out); }

bool ParseDecimal16(const char* token, uint16_t* out) { return Taken16(ReadDecimal(token), out); }
bool ParseOctal16(const char* token, uint16_t* out) { return Taken16(ReadOctal(token), out); }
bool ParseHex16(const char* token, uint16_t* out) { return Taken16(ReadHex(token), out); }
bool ParseNumber16(const char* token, uint16_t* out, int radix) { return Taken16(ReadForm(token, radix), out); }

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
