/*
 * Turns attribute expressions into the bits of one attribute byte. Both entry points share one
 * evaluator and differ only in the name table they hand it. It reads the text word by word from
 * left to right, and each name clears the bits of its mask and sets its value, so later words
 * override earlier ones. The result is -1 for text without a word, an unknown name or a value
 * above 0xFF.
 */
#include "console/terminal/attributes.h"

#include <cctype>
#include <cstring>

#include "core/util/numbers.h"
#include "core/util/strings.h"

namespace {

const AttributeName kVt100Names[] = {
    {"Normal", 0xF, 0x0, SIDE_BOTH},       {"Highlight", 0x8, 0x8, SIDE_BOTH},  {"Intense", 0x8, 0x8, SIDE_BOTH},
    {"H", 0x8, 0x8, SIDE_BOTH},            {"Underscore", 0x4, 0x4, SIDE_BOTH}, {"Underline", 0x4, 0x4, SIDE_BOTH},
    {"U", 0x4, 0x4, SIDE_BOTH},            {"Reverse", 0x2, 0x2, SIDE_BOTH},    {"ReverseVideo", 0x2, 0x2, SIDE_BOTH},
    {"R", 0x2, 0x2, SIDE_BOTH},            {"Blink", 0x1, 0x1, SIDE_BOTH},      {"Blinking", 0x1, 0x1, SIDE_BOTH},
    {"B", 0x1, 0x1, SIDE_BOTH},            {nullptr, 0, 0, 0},
};

// A colour name is a foreground row followed by a background row.
#define COLOUR(name, fg, bg) \
  {name, 0x07, fg, SIDE_FOREGROUND}, { name, 0x70, bg, SIDE_BACKGROUND }

// The first row that matches both the name and the side wins, and the null name ends the search.
// Plain colours leave the intensity bit alone, so Bright may stand before or after them; Pink
// carries that bit itself and has no background row, so "On Pink" fails.
const AttributeName kScreenNames[] = {
    {"Normal", 0xFF, 0x07, SIDE_BOTH},
    {"Bright", 0x08, 0x08, SIDE_BOTH},
    {"Bri", 0x08, 0x08, SIDE_BOTH},
    {"Highlight", 0x08, 0x08, SIDE_BOTH},
    {"Intense", 0x08, 0x08, SIDE_BOTH},
    {"Underscore", 0x01, 0x01, SIDE_BOTH},
    {"Underline", 0x01, 0x01, SIDE_BOTH},
    {"Reverse", 0x77, 0x70, SIDE_BOTH},
    {"Blink", 0x80, 0x80, SIDE_BOTH},
    {"Blinking", 0x80, 0x80, SIDE_BOTH},
    {"Bli", 0x80, 0x80, SIDE_BOTH},
    {"Gray", 0x0F, 0x08, SIDE_FOREGROUND},
    {"Gray", 0x78, 0x08, SIDE_BACKGROUND},
    {"Grey", 0x0F, 0x08, SIDE_FOREGROUND},
    {"Grey", 0x78, 0x08, SIDE_BACKGROUND},
    COLOUR("Black", 0x00, 0x00),
    COLOUR("Blue", 0x01, 0x10),
    COLOUR("Green", 0x02, 0x20),
    COLOUR("Cyan", 0x03, 0x30),
    COLOUR("LtBlue", 0x03, 0x30),
    COLOUR("LightBlue", 0x03, 0x30),
    COLOUR("Red", 0x04, 0x40),
    {"Pink", 0x0F, 0x0C, SIDE_FOREGROUND},
    COLOUR("Magenta", 0x05, 0x50),
    COLOUR("Purple", 0x05, 0x50),
    COLOUR("Yellow", 0x06, 0x60),
    COLOUR("Orange", 0x06, 0x60),
    COLOUR("Brown", 0x06, 0x60),
    COLOUR("White", 0x07, 0x70),
    {nullptr, 0, 0, 0},
};
#undef COLOUR

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '+' || c == '&'; }

// Text must not be null. "Bright Yellow On Red" goes 0x08, then 0x0E, then On switches to the
// background side, and Red replaces bits 4-6 to give 0x4E. The value starts at 0, so "On Blue"
// alone is 0x10, with a black foreground.
int32_t Evaluate(const char* text, const AttributeName* table) {
  uint32_t value = 0;
  bool background = false, sawOn = false, sawWord = false;
  char word[64];
  const char* p = text;
  for (;;) {
    while (IsSeparator(*p)) p++;
    if (!*p) break;
    size_t n = 0;
    while (*p && !IsSeparator(*p)) {
      if (n + 1 >= sizeof word) return -1;  // no name or number is this long
      word[n++] = *p++;
    }
    word[n] = 0;
    sawWord = true;
    if (CompareNoCase(word, "ForeGround") == 0 || CompareNoCase(word, "BackGround") == 0) {
      background = false;
    } else if (CompareNoCase(word, "On") == 0) {
      // One switch to the background is allowed; a second "On" makes the whole expression invalid.
      if (sawOn) return -1;
      sawOn = background = true;
    } else if (isdigit(static_cast<unsigned char>(word[0]))) {
      uint32_t number;
      // After On, 15 is the largest number that passes: 16 shifts to 0x100 and fails the final
      // test.
      if (!ParseDecimal32(word, &number) || number > 0xFF) return -1;
      // A number too large for its four bits spills over, so that the
      // callers' range checks see it.
      value = background ? (value & ~0xF0u) | number << 4 : (value & ~0x0Fu) | number;
    } else {
      const AttributeName* row = table;
      for (; row->name; row++) {
        bool fits = row->side == SIDE_BOTH || row->side == (background ? SIDE_BACKGROUND : SIDE_FOREGROUND);
        if (fits && CompareNoCase(row->name, word) == 0) break;
      }
      if (!row->name) return -1;
      // Only masked bits change: Normal in the screen table masks 0xFF and so discards everything
      // before it.
      value = (value & ~static_cast<uint32_t>(row->mask)) | row->value;
    }
  }
  // More than a byte is no attribute.
  return sawWord && value <= 0xFF ? static_cast<int32_t>(value) : -1;
}

}  // namespace

int32_t ScreenAttributeFromText(const char* text) { return Evaluate(text, kScreenNames); }

int32_t Vt100AttributeFromText(const char* text) { return Evaluate(text, kVt100Names); }
