/*
 * Runs tables of texts through the two attribute parsers and compares each result, where -1 means
 * the text was refused.
 */
#include <gtest/gtest.h>

#include "console/terminal/attributes.h"

namespace {

struct Case {
  const char* text;
  int32_t value;
};

// The background goes in the high four bits and the foreground in the low four; Bright adds 8 and
// Blink 0x80. Bright Yellow On Red is therefore 4 and 6 + 8, giving 0x4E.
TEST(ScreenAttributeFromText, ColoursSidesAndSeparators) {
  const Case cases[] = {
      {"White On Blue", 0x17},        {"Bright Yellow On Red", 0x4E}, {"white on blue", 0x17},
      {"Bright+Yellow,On&Red", 0x4E}, {"  Green\tOn  Black ", 0x02},  {"Normal", 0x07},
      {"Reverse", 0x70},              {"Blink White On Black", 0x87}, {"Underline", 0x01},
      {"7 On 1", 0x17},               {"Pink", 0x0C},                 {"Gray On Gray", 0x08},
      {"LtBlue On Brown", 0x63},      {"Yellow On Blue Bri", 0x1E},   {"Cyan On Red Blink", 0xC3},
      {"Red ForeGround", 0x04},       {"On Blue BackGround Red", 0x14},
      // Errors: nothing, a second On, a name that does not fit the side, an unknown name.
      {"", -1}, {" , + ", -1}, {"White On Blue On Red", -1}, {"On Pink", -1}, {"Bold", -1},
      {"White On Blue1", -1},         {"On 16", -1},  {"300", -1},
      {"20", 0x14},
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenAttributeFromText(c.text), c.value) << c.text;
}

// Here the names stand for single bits that combine: blink 1, reverse 2, underline 4 and highlight
// 8, so H U gives 0xC.
TEST(Vt100AttributeFromText, CellAttributes) {
  const Case cases[] = {
      {"Reverse", 0x2}, {"H U", 0xC},          {"Highlight Blink", 0x9}, {"Normal", 0x0},
      {"r,b", 0x3},     {"ReverseVideo", 0x2}, {"Bold", -1},             {"On Red", -1},
      {"15", 0xF},      {"On 1", 0x10},        {"", -1},                 {"16", 0x10},
  };
  for (const Case& c : cases) EXPECT_EQ(Vt100AttributeFromText(c.text), c.value) << c.text;
}

}  // namespace
