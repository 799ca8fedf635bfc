// Attribute expressions of VT100.CNF COLOR lines: words such as
// "Bright Yellow On Red" evaluated against a table of attribute names.
#pragma once
#include <cstdint>

// Which side of an attribute a name may apply to.
enum : uint16_t {
  SIDE_BOTH = 1,
  SIDE_FOREGROUND = 2,
  SIDE_BACKGROUND = 3,
};

struct AttributeName {
  const char* name;
  uint16_t mask;
  uint16_t value;  // attribute = (attribute AND NOT mask) OR value
  uint16_t side;
};

// A PC text attribute (foreground bits 0-3, background 4-6, blink 7), or -1.
int32_t ScreenAttributeFromText(const char* text);
// A cell attribute of the terminal (bold, underline, reverse, blink), or -1.
int32_t Vt100AttributeFromText(const char* text);
