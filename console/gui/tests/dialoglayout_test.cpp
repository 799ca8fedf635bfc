// Sizing dialogs to their text and placing them on the desktop.
#include <gtest/gtest.h>

#include <string>

#include "console/gui/dialoglayout.h"

TEST(MeasureTextLines, LinesWrapsAndTheLongestLine) {
  struct Case {
    const char* text;
    int maxColumns;
    int columns, lines;
    bool wrapped;
  } cases[] = {
      {"", 10, 0, 0, false},
      {"abc", 10, 3, 1, false},
      {"a\nbb\n", 10, 2, 2, false},         // a final line feed adds no line
      {"a\n\nb", 10, 1, 3, false},          // an empty line counts
      {"0123456789", 10, 10, 1, false},     // exactly the width: no wrap
      {"0123456789A", 10, 10, 2, true},
      {"0123456789012345678901234", 10, 10, 3, true},
      {"line one\r\nline two\r\n", 10, 8, 2, false},  // carriage returns take no column
  };
  for (const Case& c : cases) {
    TextExtent e = MeasureTextLines(c.text, c.maxColumns);
    EXPECT_EQ(e.columns, c.columns) << c.text;
    EXPECT_EQ(e.lines, c.lines) << c.text;
    EXPECT_EQ(e.wrapped, c.wrapped) << c.text;
  }
}

TEST(ShowErrorMarkers, BlanksUnlessTheTextWraps) {
  std::string marker = "DISK /X:1\n\x7F\x7F\x7F\x7F\x7F^\n";
  std::string fits = marker, wraps = marker;
  ShowErrorMarkers(fits.data(), false);
  EXPECT_EQ(fits, "DISK /X:1\n     ^\n");
  ShowErrorMarkers(wraps.data(), true);
  EXPECT_EQ(wraps, "DISK /X:1\n\x85\x85\x85\x85\x85^\n");
}

TEST(FitText, ClampedBetweenTheTemplateAndTheDesktop) {
  TextFitInput in{8, 16, 40, 100, 1024, 768, 20, 3};
  // Small text: the template's size.
  TextFit small = FitText(in, "short");
  EXPECT_EQ(small.columns, 20);
  EXPECT_EQ(small.lines, 3);
  EXPECT_EQ(small.textWidth, 160);
  EXPECT_EQ(small.dialogWidth, 200);
  EXPECT_EQ(small.dialogHeight, 3 * 16 + 100);
  EXPECT_FALSE(small.wrapped);
  // A line wider than the desktop wraps at (1024 - 40) / 8 = 123 columns.
  std::string wide(300, 'w');
  TextFit big = FitText(in, wide.c_str());
  EXPECT_TRUE(big.wrapped);
  EXPECT_EQ(big.columns, 123);
  EXPECT_EQ(big.lines, 3);
  // Too many lines for the desktop: (768 - 100) / 16 = 41.
  std::string tall;
  for (int i = 0; i < 60; i++) tall += "x\n";
  EXPECT_EQ(FitText(in, tall.c_str()).lines, 41);
}

TEST(PlaceButtonRow, OneToFourButtons) {
  int x[4];
  PlaceButtonRow(400, 8, 60, 1, x);
  EXPECT_EQ(x[0], 170);
  PlaceButtonRow(400, 8, 60, 2, x);
  EXPECT_EQ(x[0], 324);  // right edge less two characters
  EXPECT_EQ(x[1], 16);
  PlaceButtonRow(400, 8, 60, 3, x);
  EXPECT_EQ(x[2], 170);
  PlaceButtonRow(400, 8, 60, 4, x);
  EXPECT_EQ(x[2], (400 + 16 - 60) / 3);
  EXPECT_EQ(x[3], 2 * (400 - 8 - 60) / 3);
}

TEST(CentredPosition, CentredButKeptOnTheDesktop) {
  int x, y;
  CentredPosition(LayoutBox{100, 100, 500, 400}, 1024, 768, 200, 100, &x, &y);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 200);
  CentredPosition(LayoutBox{900, 700, 1100, 800}, 1024, 768, 200, 100, &x, &y);
  EXPECT_EQ(x, 824);  // not past the desktop's right edge
  EXPECT_EQ(y, 668);
  CentredPosition(LayoutBox{0, 0, 100, 100}, 1024, 768, 300, 300, &x, &y);
  EXPECT_EQ(x, 0);  // never left of or above 0
  EXPECT_EQ(y, 0);
}
