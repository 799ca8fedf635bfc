// Every number routine over arbitrary text: no read past the terminator, the
// scanners never claim more characters than the text has, and a number is
// taken only as the exact value of its digits: by the 32-bit forms when
// that value fits in 32 bits (else refused as too large), by the 16-bit
// forms as its low 16 bits. A plain model of the whole-token form, apart
// from the routines, gives the exact value.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/util/numbers.h"

namespace {

// How the whole-token form reads a token, by the model.
struct Model {
  bool number = false;
  bool tooLarge = false;  // the digits' value passes 32 bits
  uint32_t value = 0;     // when it does not
  uint16_t low = 0;       // its low 16 bits
};

int DigitOf(char c, int base, bool plain) {
  if (plain) return c >= '0' && c <= '9' && c - '0' < base ? c - '0' : -1;
  if (!isxdigit(static_cast<unsigned char>(c))) return -1;
  int d = isdigit(static_cast<unsigned char>(c)) ? c - '0' : toupper(static_cast<unsigned char>(c)) - 'A' + 10;
  return d < base ? d : -1;
}

Model Reference(const std::string& token, int radix) {
  Model m;
  if (token.empty()) return m;
  std::string body = token;
  int base = radix;
  bool plain = false;
  if (token.back() == '.') {
    body.pop_back();
    base = 10;
    if (body.empty()) return m;
  } else if (token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    body = token.substr(2);
    base = 16;
    if (body.empty()) return m;
  } else if (token[0] == '0') {
    base = 8;
  } else if (radix != 8 && radix != 10 && radix != 16) {
    plain = true;
  }
  size_t i = 0;
  bool complement = false, negate = false;
  if (!plain && i < body.size() && body[i] == '~') {
    complement = true;
    i++;
  }
  if (!plain && i < body.size() && (body[i] == '-' || body[i] == '+')) {
    negate = body[i] == '-';
    i++;
  }
  uint64_t exact = 0;
  uint16_t low = 0;
  bool any = false;
  for (; i < body.size(); i++) {
    int d = DigitOf(body[i], base, plain);
    if (d < 0) return m;
    low = static_cast<uint16_t>(low * base + d);
    if (!m.tooLarge) exact = exact * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (exact > 0xFFFFFFFFu) m.tooLarge = true;
    any = true;
  }
  m.number = true;
  m.value = static_cast<uint32_t>(exact);
  if (negate) {
    m.value = 0u - m.value;
    low = static_cast<uint16_t>(0u - low);
  }
  if (complement && any) {
    m.value = ~m.value;
    low = static_cast<uint16_t>(~low);
  }
  m.low = low;
  return m;
}

// A scanner stops only at the end of its number or before a digit that
// would carry it past 32 bits; what it used reads as the same number.
void CheckScanner(const char* t, int (*scan)(const char*, uint32_t*), bool (*parse)(const char*, uint32_t*),
                  bool (*isDigit)(char)) {
  uint32_t value = 0, again = 0;
  size_t used = static_cast<size_t>(scan(t, &value));
  if (used > strlen(t)) abort();
  if (used == 0) return;
  std::string prefix(t, used);
  if (!parse(prefix.c_str(), &again) || again != value) abort();
  if (isDigit(t[used]) && parse((prefix + t[used]).c_str(), &again)) abort();
}

bool Octal(char c) { return c >= '0' && c <= '7'; }
bool Decimal(char c) { return c >= '0' && c <= '9'; }
bool Hex(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();
  size_t length = strlen(t);
  for (int radix : {2, 8, 10, 16}) {
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    size_t used32 = static_cast<size_t>(ScanNumber32(t, &v32, radix));
    size_t used16 = static_cast<size_t>(ScanNumber16(t, &v16, radix));
    if (used16 > length || used32 > used16) abort();
    if (used32 == used16 ? static_cast<uint16_t>(v32) != v16 : !Hex(t[used32])) abort();

    const Model m = Reference(std::string(t, length), radix);
    NumberRead read = ReadNumber32(t, &v32, radix);
    bool ok32 = ParseNumber32(t, &v32, radix);
    bool ok16 = ParseNumber16(t, &v16, radix);
    if (ok32 != (read == NUMBER_TAKEN) || ok16 != m.number) abort();
    if (!m.number && read != NUMBER_MALFORMED) abort();
    if (m.number && read != (m.tooLarge ? NUMBER_TOO_LARGE : NUMBER_TAKEN)) abort();
    if (ok32 && v32 != m.value) abort();
    if (ok16 && v16 != m.low) abort();
  }
  CheckScanner(t, ScanDecimal32, ParseDecimal32, Decimal);
  CheckScanner(t, ScanOctal32, ParseOctal32, Octal);
  CheckScanner(t, ScanHex32, ParseHex32, Hex);
  return 0;
}
