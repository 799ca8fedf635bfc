/*
 * Checks the number readers in two families. The Parse functions and ReadNumber32 take a text only
 * as a whole, while the Scan functions take the longest usable start and return how many
 * characters they used. Tables of text, radix and expected result drive most tests. The families
 * differ at the 32-bit limit, where the first refuses and the second stops early, and the 16-bit
 * forms of both keep the low bits.
 */
#include "core/util/numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
  const char* text;
  int radix;
  bool ok;
  uint32_t value;
};

TEST(ParseNumber, GeneralFormsAndRadixes) {
  // The form of the text goes before the radix argument: 0x means hex, a leading 0 octal and a
  // closing dot decimal, so 017 is 15 even with radix 16. Radix 2 takes no sign, so -1 fails there
  // though it passes with radix 10.
  const ParseCase cases[] = {
      {"0x1F", 8, true, 31},  {"0x1F", 10, true, 31},  {"0X1f", 16, true, 31}, {"0x1F", 2, true, 31},
      {"017", 8, true, 15},   {"017", 10, true, 15},   {"017", 16, true, 15},
      {"17.", 8, true, 17},   {"17.", 10, true, 17},   {"17.", 16, true, 17},
      {"17", 8, true, 15},    {"17", 10, true, 17},    {"17", 16, true, 23},
      {"101", 2, true, 5},    {"102", 2, false, 0},    {"-1", 2, false, 0},
      {"", 10, false, 0},     {nullptr, 10, false, 0}, {".", 10, false, 0},
      {"18", 8, false, 0},    {"12a", 10, false, 0},   {"12a", 16, true, 298},
      {"0x", 16, false, 0},   {"08", 10, false, 0},    {"-1", 10, true, 0xFFFFFFFF},
      {"1 ", 10, false, 0},   {"+7", 8, true, 7},      {"~0", 10, true, 0xFFFFFFFF},
  };
  for (const ParseCase& c : cases) {
    uint32_t value = 0;
    bool ok = ParseNumber32(c.text, &value, c.radix);
    EXPECT_EQ(ok, c.ok) << (c.text ? c.text : "(null)") << " radix " << c.radix;
    // The value is compared only after a success; the 0 in the failing rows is a filler.
    if (ok && c.ok) {
      EXPECT_EQ(value, c.value) << c.text << " radix " << c.radix;
    }
  }
}

TEST(ParseNumber, ComplementAndSign) {
  uint16_t v16 = 0;
  EXPECT_TRUE(ParseNumber16("~0", &v16, 8));
  // The complement is cut to the width of the result, so 16 bits give 65535.
  EXPECT_EQ(v16, 65535);
  uint32_t v32 = 0;
  EXPECT_TRUE(ParseDecimal32("-1", &v32));
  EXPECT_EQ(v32, 0xFFFFFFFFu);
  EXPECT_TRUE(ParseOctal32("~-1", &v32));  // '-' applies before the complement
  EXPECT_EQ(v32, 0u);
}

TEST(WholeTokenParsers, Table) {
  struct Case {
    bool (*parse)(const char*, uint32_t*);
    const char* text;
    bool ok;
    uint32_t value;
  };
  // A lone sign or '~' is accepted as 0, and '~' is not complemented to 0xFFFFFFFF because no
  // digit follows. The empty text, a lone dot and a bare 0x are refused. A closing dot is allowed
  // in the decimal form only, and only once.
  const Case cases[] = {
      {ParseDecimal32, "123", true, 123},  {ParseDecimal32, "123.", true, 123},
      {ParseDecimal32, "123..", false, 0}, {ParseDecimal32, ".", false, 0},
      {ParseDecimal32, "-", true, 0},      {ParseDecimal32, "~", true, 0},
      {ParseDecimal32, "+", true, 0},      {ParseDecimal32, "12a", false, 0},
      {ParseDecimal32, "", false, 0},      {ParseDecimal32, nullptr, false, 0},
      {ParseOctal32, "777", true, 511},    {ParseOctal32, "8", false, 0},
      {ParseOctal32, "-", true, 0},        {ParseOctal32, "~", true, 0},
      {ParseOctal32, "7.", false, 0},
      {ParseHex32, "ff", true, 255},       {ParseHex32, "0xFF", true, 255},
      {ParseHex32, "0XfF", true, 255},     {ParseHex32, "0x", false, 0},
      {ParseHex32, "12a", true, 298},      {ParseHex32, "g", false, 0},
      {ParseHex32, "-", true, 0},          {ParseHex32, "~", true, 0},
      {ParseHex32, "FFFFFFFFF", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t value = 12345;
    bool ok = c.parse(c.text, &value);
    EXPECT_EQ(ok, c.ok) << (c.text ? c.text : "(null)");
    if (ok && c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// The 32-bit forms take a number only when the value of its digits fits in
// 32 bits; past that they refuse it as too large (no wrap to a number the
// text does not say). Leading zeros, the sign and '~' change nothing of it.
TEST(ParseNumber, ThirtyTwoBitBoundaryInEveryForm) {
  // The limit applies to the digits before '-' and '~' act, so -4294967295 is taken and wraps to
  // 1, while -4294967296 is too large. A wrong character outranks the size: 400000000008 in octal
  // has passed 32 bits before its 8, yet it counts as malformed, so reading must go on to the end
  // of the text.
  struct Case {
    const char* text;
    int radix;
    NumberRead read;
    uint32_t value;
  } cases[] = {
      {"4294967295", 10, NUMBER_TAKEN, 0xFFFFFFFF},
      {"4294967296", 10, NUMBER_TOO_LARGE, 0},
      {"4294967300", 10, NUMBER_TOO_LARGE, 0},
      {"99999999999999999999", 10, NUMBER_TOO_LARGE, 0},
      {"4294967295.", 8, NUMBER_TAKEN, 0xFFFFFFFF},
      {"4294967296.", 16, NUMBER_TOO_LARGE, 0},
      {"37777777777", 8, NUMBER_TAKEN, 0xFFFFFFFF},
      {"40000000000", 8, NUMBER_TOO_LARGE, 0},
      {"037777777777", 10, NUMBER_TAKEN, 0xFFFFFFFF},
      {"040000000000", 16, NUMBER_TOO_LARGE, 0},
      {"FFFFFFFF", 16, NUMBER_TAKEN, 0xFFFFFFFF},
      {"100000000", 16, NUMBER_TOO_LARGE, 0},
      {"0xFFFFFFFF", 10, NUMBER_TAKEN, 0xFFFFFFFF},
      {"0X100000000", 8, NUMBER_TOO_LARGE, 0},
      {"0x00000000000000000001", 10, NUMBER_TAKEN, 1},
      {"00000000000000000000001", 8, NUMBER_TAKEN, 1},
      {"-4294967295", 10, NUMBER_TAKEN, 1},
      {"-4294967296", 10, NUMBER_TOO_LARGE, 0},
      {"~4294967295", 10, NUMBER_TAKEN, 0},
      {"~-100000000", 16, NUMBER_TOO_LARGE, 0},
      {"11111111111111111111111111111111", 2, NUMBER_TAKEN, 0xFFFFFFFF},
      {"100000000000000000000000000000000", 2, NUMBER_TOO_LARGE, 0},
      {"32244002423140", 5, NUMBER_TAKEN, 0xFFFFFFFF},
      {"32244002423141", 5, NUMBER_TOO_LARGE, 0},
      // No number at all stays so, however long.
      {"4294967296x", 10, NUMBER_MALFORMED, 0},
      {"99999999999999999999g", 16, NUMBER_MALFORMED, 0},
      {"400000000008", 8, NUMBER_MALFORMED, 0},
  };
  for (const Case& c : cases) {
    uint32_t value = 12345;
    EXPECT_EQ(ReadNumber32(c.text, &value, c.radix), c.read) << c.text << " radix " << c.radix;
    // ParseNumber32 gives one false for both kinds of refusal; only ReadNumber32 tells them apart.
    EXPECT_EQ(ParseNumber32(c.text, &value, c.radix), c.read == NUMBER_TAKEN) << c.text << " radix " << c.radix;
    if (c.read == NUMBER_TAKEN) {
      EXPECT_EQ(value, c.value) << c.text << " radix " << c.radix;
    }
  }
  // The same boundary for the parsers with a fixed radix, which answer only yes or no.
  struct Single {
    bool (*parse)(const char*, uint32_t*);
    const char* text;
    bool ok;
  } singles[] = {
      {ParseDecimal32, "4294967295", true},  {ParseDecimal32, "4294967296", false},
      {ParseDecimal32, "4294967296.", false}, {ParseOctal32, "37777777777", true},
      {ParseOctal32, "40000000000", false},   {ParseHex32, "0xFFFFFFFF", true},
      {ParseHex32, "100000000", false},       {ParseHex32, "0x100000000", false},
  };
  for (const Single& c : singles) {
    uint32_t value = 0;
    EXPECT_EQ(c.parse(c.text, &value), c.ok) << c.text;
  }
}

// The scanners stop before the digit that would carry the value past 32
// bits: what they used reads as exactly the number it says.
TEST(Scanners, StopBeforeTheDigitThatPassesThirtyTwoBits) {
  // The count includes the prefix characters. For -4294967296 the last 6 would pass the limit, so
  // the sign and nine digits are used, 10 in all, and the value is 429496729 negated.
  struct Case {
    int (*scan)(const char*, uint32_t*);
    const char* text;
    int used;
    uint32_t value;
  } cases[] = {
      {ScanDecimal32, "42949672950", 10, 0xFFFFFFFF},
      {ScanDecimal32, "4294967296", 9, 429496729},
      {ScanDecimal32, "-4294967296", 10, 0u - 429496729u},
      {ScanOctal32, "400000000000", 10, 04000000000},
      {ScanHex32, "123456789", 8, 0x12345678},
      {ScanHex32, "~FFFFFFFFF", 9, 0},
  };
  for (const Case& c : cases) {
    uint32_t value = 12345;
    EXPECT_EQ(c.scan(c.text, &value), c.used) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // The closing dot decides the radix even when the scan stops before reaching it: 99999999999.
  // with radix 8 is read as decimal, and nine digits are used. When all the digits fit, the dot is
  // used too, which makes 11 for 4294967295.
  struct General {
    const char* text;
    int radix;
    int used;
    uint32_t value;
  } general[] = {
      {"99999999999.", 8, 9, 999999999},
      {"4294967295.", 8, 11, 0xFFFFFFFF},
      {"0x100000000", 10, 10, 0x10000000},
      {"~0x100000000", 10, 11, ~0x10000000u},
      {"040000000000", 10, 11, 04000000000},
  };
  for (const General& c : general) {
    uint32_t value = 12345;
    EXPECT_EQ(ScanNumber32(c.text, &value, c.radix), c.used) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// The low 16 bits of the digits' value, which are exact however many
// digits there are, past 32 bits too.
TEST(WholeTokenParsers, SixteenBitFormsKeepLowBits) {
  uint16_t v = 0;
  EXPECT_TRUE(ParseHex16("12345", &v));
  EXPECT_EQ(v, 0x2345);
  EXPECT_TRUE(ParseDecimal16("65537", &v));
  EXPECT_EQ(v, 1);
  // The sign acts on the low bits: 1 negated is 0xFFFF.
  EXPECT_TRUE(ParseOctal16("-1", &v));
  EXPECT_EQ(v, 0xFFFF);
  EXPECT_TRUE(ParseNumber16("4294967297", &v, 10));
  EXPECT_EQ(v, 1);
  // 10^20 is a multiple of 2^16 and the text is one less, hence 65535.
  EXPECT_TRUE(ParseNumber16("99999999999999999999", &v, 10));
  EXPECT_EQ(v, 65535);  // 10^20 modulo 2^16
  EXPECT_TRUE(ParseNumber16("0x123456789", &v, 8));
  EXPECT_EQ(v, 0x6789);
  EXPECT_TRUE(ParseOctal16("4000000000000000000001", &v));
  EXPECT_EQ(v, 1);
  // The digits are 2^32 + 1, whose low 16 bits are 1; negated, that gives 0xFFFF.
  EXPECT_TRUE(ParseNumber16("-4294967297", &v, 10));
  EXPECT_EQ(v, 0xFFFF);
  // All nine digits are used here, where ScanHex32 stops after eight.
  EXPECT_EQ(ScanHex16("123456789z", &v), 9);
  EXPECT_EQ(v, 0x6789);
}

TEST(Scanners, CharactersUsedAndValues) {
  struct Case {
    const char* text;
    int radix;
    int used;
    uint32_t value;
  };
  // A scan may use characters and still find no digit: 0x uses 2 and gives 0, though the parsers
  // refuse it. A dot after plain digits is used and makes them decimal, so 17.+ uses 3 and gives
  // 17, but 17+ with radix 8 gives 15.
  const Case cases[] = {
      {"~0x10", 16, 5, ~16u},  {"0x1Fz", 8, 4, 31},   {"017,", 10, 3, 15},  {"17.+", 8, 3, 17},
      {"17+", 8, 2, 15},       {"17+", 10, 2, 17},    {"1F", 16, 2, 31},    {"1F", 10, 1, 1},
      {"-5.", 8, 3, 0u - 5u},  {"~", 10, 1, 0},       {"-", 8, 1, 0},       {"", 10, 0, 0},
      {"x", 10, 0, 0},         {"0x", 10, 2, 0},      {"~017", 10, 4, ~15u},
  };
  for (const Case& c : cases) {
    // The start value shows that the result is written even when nothing is used: the empty text
    // turns 12345 into 0.
    uint32_t value = 12345;
    EXPECT_EQ(ScanNumber32(c.text, &value, c.radix), c.used) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  uint32_t v = 0;
  EXPECT_EQ(ScanDecimal32("~-12ab", &v), 4);
  // 12 is negated first, then complemented, which gives 11.
  EXPECT_EQ(v, ~(0u - 12u));
  EXPECT_EQ(ScanHex32("+ab-", &v), 3);
  EXPECT_EQ(v, 0xABu);
  // A null text counts as empty and uses nothing.
  EXPECT_EQ(ScanOctal32(nullptr, &v), 0);
  uint16_t w = 0;
  EXPECT_EQ(ScanHex16("12345", &w), 5);
  EXPECT_EQ(w, 0x2345);
}

TEST(ScanReal, DecimalFormsOnly) {
  struct Case {
    const char* text;
    int used;
    double value;
  };
  // An exponent counts only with a digit after it, so 7e and 7e+ use just the 7. Hex, inf and nan
  // are not read as such: 0x10 stops after its 0.
  const Case cases[] = {
      {"18", 2, 18.0},       {"33.3333", 7, 33.3333}, {"-1.5e2x", 6, -150.0}, {".5", 2, 0.5},
      {"5.", 2, 5.0},        {"+2E-1", 5, 0.2},       {"7e", 1, 7.0},          {"7e+", 1, 7.0},
      {"9.5MHz", 3, 9.5},    {"", 0, 0},              {".", 0, 0},             {"-", 0, 0},
      {"inf", 0, 0},         {"nan", 0, 0},           {"0x10", 1, 0.0},        {"e5", 0, 0},
  };
  for (const Case& c : cases) {
    double value = -99;
    EXPECT_EQ(ScanReal(c.text, &value), c.used) << c.text;
    // When nothing is used the value must stay at -99, unlike in the integer scanners, which write
    // 0.
    EXPECT_DOUBLE_EQ(value, c.used ? c.value : -99) << c.text;
  }
  // Leading zeros do not use up any length limit here: all 104 characters count, and the value is
  // still 1.25.
  std::string longest = std::string(100, '0') + "1.25";
  double value = 0;
  EXPECT_EQ(ScanReal(longest.c_str(), &value), 104);
  EXPECT_DOUBLE_EQ(value, 1.25);
}

TEST(HexDigitValue, DigitsAndLetters) {
  // Letters of both cases are covered; nothing here fixes the result for a character that is not a
  // hex digit.
  EXPECT_EQ(HexDigitValue('7'), 7);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
}

}  // namespace
