// The properties' registry texts: what a stored value sets and leaves.
#include <gtest/gtest.h>

#include <string>

#include "console/gui/properties.h"

// ParsePropertiesValue writes into the struct it is given and reports no count, so the caller
// seeds it with defaults first: "2 1" fills options 0 and 1, and the others keep whatever they
// held.
TEST(PropertiesValue, AShorterValueSetsTheFirstOptionsAndLeavesTheRest) {
  GuiProperties p = DefaultGuiProperties();
  ParsePropertiesValue("2 1", &p);
  EXPECT_EQ(p.blinkMode, BLINK_ALWAYS);
  EXPECT_EQ(p.enableHaltRunButton, 1u);
  GuiProperties d = DefaultGuiProperties();
  // The loop starts at 2 because the two numbers went to options 0 and 1.
  for (int i = 2; i < PROPERTY_COUNT; i++) EXPECT_EQ(*PropertyOption(&p, i), *PropertyOption(&d, i)) << i;
}

// The numbers before the bad one stay applied, not rolled back: "0 1 1 x 0" sets options 0 to 2
// and leaves the others as seeded.
TEST(PropertiesValue, ParsingStopsAtTheFirstNumberThatDoesNotParse) {
  GuiProperties p = DefaultGuiProperties();
  ParsePropertiesValue("0 1 1 x 0", &p);
  EXPECT_EQ(p.blinkMode, 0u);
  EXPECT_EQ(p.enableSwitchesEdit, 1u);
  EXPECT_EQ(p.beepOnError, 1u);  // the default, not the 0 after the x
}

TEST(PropertiesValue, WrittenInStoredOrderAndReadBack) {
  GuiProperties p = DefaultGuiProperties();
  char text[REGISTRY_VALUE_SIZE];
  FormatPropertiesValue(p, text, sizeof text);
  EXPECT_STREQ(text, "1 0 0 1 1 1 1 1 0 0 1 0");
  // The pattern 0 1 2 0 1 2 gives neighbouring options different values, so two swapped places in
  // the stored order would show.
  for (int i = 0; i < PROPERTY_COUNT; i++) *PropertyOption(&p, i) = static_cast<uint32_t>(i % 3);
  FormatPropertiesValue(p, text, sizeof text);
  GuiProperties back = DefaultGuiProperties();
  ParsePropertiesValue(text, &back);
  for (int i = 0; i < PROPERTY_COUNT; i++) EXPECT_EQ(*PropertyOption(&back, i), static_cast<uint32_t>(i % 3));
}

TEST(FontValue, ALongFaceNameIsCutToItsField) {
  GuiProperties p = DefaultGuiProperties();
  EXPECT_STREQ(p.fontFace, "Lucida Console");
  // Sixty characters overrun the face field, which keeps 31 of them and the terminating null.
  std::string longName(60, 'F');
  SetFontFace(&p, longName.c_str());
  EXPECT_EQ(std::string(p.fontFace), std::string(31, 'F'));
  EXPECT_EQ(p.italicFont, 0u);  // the field after the face is untouched
}

TEST(WindowValue, AllSixNumbersOrNothing) {
  // The nines mark fields that a refused parse must leave alone; none of them occurs in the texts
  // below.
  FramePlacementValue v{9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(ParseWindowValue("1 0 10 20 300", &v));
  EXPECT_EQ(v.showCommand, 9);
  ASSERT_TRUE(ParseWindowValue("3 1 10 20 300 400", &v));
  EXPECT_EQ(v.showCommand, 3);
  EXPECT_EQ(v.consolesMaximised, 1);
  EXPECT_EQ(v.bottom, 400);
  char text[REGISTRY_VALUE_SIZE];
  FormatWindowValue(v, text, sizeof text);
  EXPECT_STREQ(text, "3 1 10 20 300 400");
}

// A start command of 1 or 10 yields to the stored state, while the minimised and maximised starts
// tried here win over it: 3 with a stored 1 gives 3.
TEST(WindowValue, StartShowCommand) {
  struct Case {
    int32_t start, stored, shown;
  } cases[] = {
      {1, 3, 3},   {10, 3, 3},  // started normally: the stored state
      {1, 2, 1},   {10, 7, 1},  // a stored minimised state comes back normal
      {7, 3, 7},   {2, 1, 2},   // started minimised stays minimised
      {3, 1, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(StartShowCommand(c.start, c.stored), c.shown) << c.start << " " << c.stored;
}

TEST(ConsolePlacementValue, SevenNumbers) {
  ConsolePlacementValue v{};
  // Six numbers are one short and the whole value is refused, as with the window value.
  EXPECT_FALSE(ParseConsolePlacementValue("1 2 3 4 5 6", &v));
  // The negative number shows that positions keep their sign both ways.
  ASSERT_TRUE(ParseConsolePlacementValue("1 -2 3 4 5 6 7", &v));
  EXPECT_EQ(v.left, -2);
  EXPECT_EQ(v.iconY, 7);
  char text[REGISTRY_VALUE_SIZE];
  FormatConsolePlacementValue(v, text, sizeof text);
  EXPECT_STREQ(text, "1 -2 3 4 5 6 7");
}
