// Octal words of the Switches dialog and the panel, and trimming.
#include <gtest/gtest.h>

#include <string>

#include "console/gui/guitext.h"

// Pins down the octal and trimming helpers on plain strings: which texts ParseOctalWord takes as a
// 16-bit word (177777 is the largest, blanks alone give zero), which digits FormatOctal writes,
// and that TrimBlanks works in place and returns the new length.
TEST(ParseOctalWord, Cases) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t value;
  } cases[] = {
      {"177777", true, 0177777}, {"200000", false, 0},  {"0000177777", true, 0177777},
      {"", true, 0},             {"   ", true, 0},      {"  17  ", true, 017},
      {"1 2", false, 0},         {"8", false, 0},       {"-1", false, 0},
      {"\t1", false, 0},         {"12x", false, 0},     {"7777777", false, 0},
  };
  for (const Case& c : cases) {
    // A marker no case expects, so the empty and blank texts pass only if zero is really stored.
    uint16_t value = 0xDEAD;
    EXPECT_EQ(ParseOctalWord(c.text, &value), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(FormatOctal, LowestDigitsWithLeadingZerosAndNoTerminator) {
  char out[8] = "xxxxxxx";
  FormatOctal(0177777, out, 6);
  // The x in seventh place shows that six digits were written and nothing after them.
  EXPECT_EQ(std::string(out, 7), "177777x");
  FormatOctal(0123, out, 2);
  EXPECT_EQ(std::string(out, 2), "23");
  FormatOctal(5, out, 6);
  EXPECT_EQ(std::string(out, 6), "000005");
}

TEST(TrimBlanks, BothEnds) {
  char text[] = " \t name.cnf \r\n";
  EXPECT_EQ(TrimBlanks(text), 8u);
  EXPECT_STREQ(text, "name.cnf");
  char blank[] = "   ";
  EXPECT_EQ(TrimBlanks(blank), 0u);
  EXPECT_STREQ(blank, "");
}
