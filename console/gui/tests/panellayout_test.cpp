// The front panel's layout by the CPU control block's feature word, and its
// field texts.
#include <gtest/gtest.h>

#include "console/gui/panellayout.h"

namespace {
// Checks the panel's layout arithmetic and octal field texts without creating a window. Fixed
// metrics stand in for measured fonts and borders, so each expected position can be worked out by
// hand from the ones before it.
PanelMetrics Metrics() {
  PanelMetrics m{};
  m.charHeight = 16;
  m.maxCharWidth = 10;
  m.runningWidth = 50;
  m.switchesWidth = 120;
  m.lightsWidth = 110;
  m.ledsWidth = 70;
  m.sizingFrameWidth = 4;
  m.sizingFrameHeight = 4;
  m.captionHeight = 18;
  return m;
}
}  // namespace

TEST(PanelLayout, FieldsChosenByTheFeatureWord) {
  PanelLayout all = ComputePanelLayout(Metrics(), true, true);
  EXPECT_EQ(all.stripHeight, 21);
  EXPECT_EQ(all.controlHeight, 18);
  EXPECT_EQ(all.button.x, 2);
  EXPECT_EQ(all.button.width, 2 * 10 + 4 + 50);
  // Each field starts 3 pixels after its neighbour: 2 + 74 + 3 = 79, where 74 is the button's
  // width.
  EXPECT_EQ(all.switches.x, 2 + 74 + 3);
  EXPECT_EQ(all.switches.width, 124);
  EXPECT_EQ(all.lights.x, all.switches.x + 124 + 3);
  EXPECT_EQ(all.leds.x, all.lights.x + 114 + 3);
  EXPECT_EQ(all.totalWidth, all.leds.x + 74 + 2);

  PanelLayout ledsOnly = ComputePanelLayout(Metrics(), false, true);
  EXPECT_FALSE(ledsOnly.switches.present);
  EXPECT_FALSE(ledsOnly.lights.present);
  ASSERT_TRUE(ledsOnly.leds.present);
  EXPECT_EQ(ledsOnly.leds.x, 2 + 74 + 3);  // right after the button

  PanelLayout none = ComputePanelLayout(Metrics(), false, false);
  EXPECT_TRUE(none.button.present);
  EXPECT_FALSE(none.leds.present);
}

TEST(PanelLayout, MinimumClientSize) {
  PanelLayout p = ComputePanelLayout(Metrics(), false, false);
  // 2 * 12 + 328 = 352 wide; the height below is 2 * 30 + 104 + 21 = 185.
  EXPECT_EQ(p.minClientWidth, 2 * (2 * 4 + 4) + 328);
  EXPECT_EQ(p.minClientHeight, 2 * (2 * 4 + 4 + 18) + 104 + 21);
  PanelMetrics wide = Metrics();
  // The switches field becomes 404 wide and the whole panel 679, well over the plain 352.
  wide.switchesWidth = 400;  // a panel wider than the plain minimum wins
  PanelLayout q = ComputePanelLayout(wide, true, true);
  EXPECT_EQ(q.minClientWidth, q.totalWidth);
}

TEST(PanelFields, OctalTexts) {
  char text[32];
  FormatLightsField(0177777, text);
  EXPECT_STREQ(text, " Lights: 177777 ");
  // Only the low six bits are shown: 0123 gives 23.
  FormatLedsField(0123, text);
  EXPECT_STREQ(text, " LEDs: 23 ");
  FormatSwitchesField(7, text);
  EXPECT_STREQ(text, " Switches: 000007 ");
}
