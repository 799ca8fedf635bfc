/*
 * Checks the calculations behind a console window: cell and font sizes, colours and blinking,
 * special characters, mouse selection and pasting. Most cases pass plain numbers and compare the
 * results, without any window. Only the text of a selection needs a TerminalScreen, which the
 * fixture creates afresh for each test and frees afterwards. Selections are made from boundaries
 * between cells, while the finished selection names its first and last cells, so the tests convert
 * between the two.
 */
#include "console/gui/consolelayout.h"

#include <gtest/gtest.h>

#include <string>

#include "console/terminal/screen.h"

namespace {

TEST(ConsoleGeometry, CellsFitWithTwoPixelsToSpareAndTheGridCentred) {
  struct Case {
    int32_t width, height;
    uint32_t columns, rows;
    ConsoleGeometry expected;
  };
  // Four pixels come off each dimension before dividing: (644 - 4) / 80 gives 8 and (484 - 4) / 24
  // gives 20, and half of what the grid leaves over is the margin. Margins may be negative and
  // round towards zero: (-5 - 80) / 2 becomes -42.
  const Case cases[] = {
      {644, 484, 80, 24, {8, 20, 2, 2}},
      {650, 490, 80, 24, {8, 20, 5, 5}},
      {1060, 484, 132, 24, {8, 20, 2, 2}},
      // Too small for one pixel per cell: cells stay one pixel, the grid overflows.
      {100, 20, 80, 24, {1, 1, 10, -2}},
      {0, 0, 132, 24, {1, 1, -66, -12}},
      {-5, 3, 80, 24, {1, 1, -42, -10}},
      {10, 10, 0, 0, {6, 6, 2, 2}},  // no columns or rows counts as one
  };
  for (const Case& c : cases) {
    ConsoleGeometry g = ComputeConsoleGeometry(c.width, c.height, c.columns, c.rows);
    EXPECT_EQ(g.cellWidth, c.expected.cellWidth) << c.width << "x" << c.height;
    EXPECT_EQ(g.cellHeight, c.expected.cellHeight) << c.width << "x" << c.height;
    EXPECT_EQ(g.leftMargin, c.expected.leftMargin) << c.width << "x" << c.height;
    EXPECT_EQ(g.topMargin, c.expected.topMargin) << c.width << "x" << c.height;
  }
}

TEST(ConsoleGeometry, FontsNeverAskForSizeZero) {
  // Index 6: underlined, double-height top: 200 % of the cell each way.
  ConsoleFontSize big = ConsoleFontSizeOf(6, 8, 20);
  EXPECT_EQ(big.height, 40);
  EXPECT_EQ(big.width, 16);
  EXPECT_TRUE(big.underline);
  // Index 9: small, double width: 60 % high, 120 % wide.
  ConsoleFontSize small = ConsoleFontSizeOf(9, 8, 20);
  EXPECT_EQ(small.height, 12);
  // 120 % of 8 is 9.6, and the fraction is dropped.
  EXPECT_EQ(small.width, 9);
  EXPECT_FALSE(small.underline);
  // At one pixel a cell, 60 % would come down to 0, so every font index has to be held at 1 or
  // more.
  for (int index = 0; index < CONSOLE_FONT_COUNT; index++) {
    ConsoleFontSize tiny = ConsoleFontSizeOf(index, 1, 1);
    EXPECT_GE(tiny.height, 1) << index;
    EXPECT_GE(tiny.width, 1) << index;
  }
}

// Selection and reverse video each flip bit 0x10 of the colour index, so 0x05 becomes 0x15 with
// either one and stays 0x05 with both.
TEST(ConsoleColours, SelectionAndReverseVideoFlipTheInverseBit) {
  EXPECT_EQ(ConsoleColourIndex(0x00, false, false), 0);
  EXPECT_EQ(ConsoleColourIndex(0x0F, false, false), 15);
  EXPECT_EQ(ConsoleColourIndex(0x10, false, false), 0);  // a protected cell is no colour
  EXPECT_EQ(ConsoleColourIndex(0x05, true, false), 0x15);
  EXPECT_EQ(ConsoleColourIndex(0x05, false, true), 0x15);
  EXPECT_EQ(ConsoleColourIndex(0x05, true, true), 0x05);
  // Plain text is grey on black; selected it is black on white.
  EXPECT_EQ(kConsoleForeground[0], 2);
  EXPECT_EQ(kConsoleBackground[0], 0);
  EXPECT_EQ(kConsoleForeground[0x10], 1);
  EXPECT_EQ(kConsoleBackground[0x10], 3);
}

TEST(ConsoleColours, BlinkPhasesRunThroughTheFourTables) {
  // Entry 16 (the cursor pen) is white in tables A and C, black in B and D.
  const int pen = CURSOR_PEN_ENTRY - CONSOLE_BLINK_FIRST;
  const uint8_t expected[8] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
  for (uint32_t phase = 0; phase < 8; phase++) EXPECT_EQ(ConsoleBlinkLevels(phase)[pen], expected[phase]) << phase;
  // Entry 4 is black in A and B, grey 55 in C and D.
  EXPECT_EQ(ConsoleBlinkLevels(1)[0], 0x00);
  // Phases 4 and 7 are in the second half of the cycle, where entry 4 stays grey while the pen
  // goes on alternating.
  EXPECT_EQ(ConsoleBlinkLevels(4)[0], 0x55);
  EXPECT_EQ(ConsoleBlinkLevels(7)[0], 0x55);
}

TEST(ConsolePictures, LettersOffsetsAndCopies) {
  EXPECT_EQ(ControlPictureFirst(0xFFF0), 'H');
  EXPECT_EQ(ControlPictureSecond(0xFFF0), 'T');
  EXPECT_EQ(ControlPictureFirst(0xFFF4), 'N');
  EXPECT_EQ(ControlPictureSecond(0xFFF5), 'T');
  EXPECT_TRUE(IsControlPicture(0xFFF5));
  EXPECT_FALSE(IsControlPicture(0xFFF6));
  EXPECT_FALSE(IsSpecialCode(0xFFFB));
  // Scan line 1 sits above the middle line, 9 below it.
  EXPECT_EQ(ScanLineOffset(0xFFF6, 20, false), -7);
  EXPECT_EQ(ScanLineOffset(0xFFF8, 20, false), 0);
  EXPECT_EQ(ScanLineOffset(0xFFFA, 20, false), 8);
  EXPECT_EQ(ScanLineOffset(0xFFFA, 20, true), 16);
  // The internal codes mean nothing outside the console, so a copy replaces them with ordinary
  // Unicode characters; other characters pass unchanged.
  EXPECT_EQ(CopiedCharacter(0xFFF2), 0x2190);
  EXPECT_EQ(CopiedCharacter(0xFFF9), 0x005F);
  EXPECT_EQ(CopiedCharacter(0x2500), 0x2500);
  EXPECT_EQ(CursorBarHeight(20, false), 2);
  EXPECT_EQ(CursorBarHeight(20, true), 4);
  // The bar keeps two pixels even in a cell one pixel high.
  EXPECT_EQ(CursorBarHeight(1, false), 2);
}

TEST(ConsoleSelection, BoundariesAndCells) {
  // The switch comes at half a cell: 3 pixels past the margin still belong to boundary 0, and 4 of
  // 8 go to boundary 1. Positions outside the grid are held to 0 and 80, the latter being the
  // right edge of the last column.
  EXPECT_EQ(NearestBoundary(2 + 3, 2, 8, 80), 0);
  EXPECT_EQ(NearestBoundary(2 + 4, 2, 8, 80), 1);
  EXPECT_EQ(NearestBoundary(-100, 2, 8, 80), 0);
  EXPECT_EQ(NearestBoundary(5000, 2, 8, 80), 80);

  EXPECT_FALSE(SelectionBetween(3, 2, 3, 5).present);  // no column
  EXPECT_FALSE(SelectionBetween(3, 2, 7, 2).present);  // no row
  // The corners are sorted first, and each larger boundary less one is the last cell: boundaries 3
  // and 7 select columns 3 to 6.
  ConsoleSelection s = SelectionBetween(7, 4, 3, 2);  // dragged up and left
  ASSERT_TRUE(s.present);
  EXPECT_EQ(s.firstColumn, 3);
  EXPECT_EQ(s.lastColumn, 6);
  EXPECT_EQ(s.firstRow, 2);
  EXPECT_EQ(s.lastRow, 3);
  EXPECT_TRUE(CellSelected(s, LINE_SINGLE, 3, 2));
  EXPECT_FALSE(CellSelected(s, LINE_SINGLE, 7, 2));
  EXPECT_FALSE(CellSelected(s, LINE_SINGLE, 3, 4));
  // Double width: the pair 2-3 counts as a whole, and 6-7 too.
  EXPECT_TRUE(CellSelected(s, LINE_DOUBLE_WIDTH, 2, 2));
  EXPECT_TRUE(CellSelected(s, LINE_DOUBLE_WIDTH, 7, 3));
  EXPECT_FALSE(CellSelected(s, LINE_DOUBLE_WIDTH, 8, 3));
}

class SelectionTextTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ScreenCreate(&screen, 4, 10, 0), 1); }
  void TearDown() override { ScreenFree(&screen); }
  // Writes from column 0 without a bounds check, so the text must not be longer than the row's 10
  // cells.
  void Row(uint32_t row, const std::u16string& text, uint8_t lineAttribute = LINE_SINGLE) {
    for (size_t i = 0; i < text.size(); i++) screen->chars[row * screen->columns + i] = text[i];
    screen->lineAttrs[row] = lineAttribute;
  }
  std::u16string Text(int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow) {
    // The arguments name cells, both ends included; adding one turns the last cell into the
    // boundary after it.
    std::vector<uint16_t> text = SelectionText(screen, SelectionBetween(firstColumn, firstRow, lastColumn + 1, lastRow + 1));
    return std::u16string(text.begin(), text.end());
  }
  TerminalScreen* screen = nullptr;
};

TEST_F(SelectionTextTest, RowsJoinedWithoutTrailingBlanks) {
  Row(0, u"abc   de");
  Row(1, u"x");
  Row(2, u"  y");
  EXPECT_EQ(Text(0, 0, 9, 2), u"abc   de\r\nx\r\n  y");
  // Row 1 has only blanks in columns 1 to 4, yet the line break before it stays.
  EXPECT_EQ(Text(1, 0, 4, 1), u"bc\r\n");
  EXPECT_EQ(Text(5, 1, 9, 1), u"");
}

TEST_F(SelectionTextTest, DoubleWidthRowsGiveEachCharacterOnceAndBottomHalvesNothing) {
  // In a wide row the characters stand in the even columns, and the cells between them are not
  // copied.
  Row(0, u"W W I D E", LINE_DOUBLE_WIDTH);
  Row(1, u"T O P", LINE_DOUBLE_TOP);
  Row(2, u"T O P", LINE_DOUBLE_BOTTOM);
  // The literals are split because a hexadecimal escape would otherwise take the following b as
  // another digit.
  Row(3, u"a\xFFF0" u"b\xFFF8");
  EXPECT_EQ(Text(0, 0, 9, 0), u"WWIDE");
  EXPECT_EQ(Text(3, 0, 6, 0), u"WID");  // from the even column 2 to column 6
  // The bottom half in row 2 adds neither text nor a line break, as its characters already came
  // from the top half.
  EXPECT_EQ(Text(0, 1, 9, 3), u"TOP\r\na\x2194" u"b\x2500");
  EXPECT_EQ(Text(0, 2, 9, 2), u"");
}

TEST(ConsolePaste, PrintableCharactersAndCarriageReturnOnly) {
  // Tab, line feed, 0x7F and 0x01 are dropped, so a CR LF pair sends a single carriage return.
  const char text[] = "AB\tC\r\nD\x7F\x01";
  std::string sent;
  for (const char* p = text; *p; p++) {
    if (PastedByte(static_cast<uint8_t>(*p))) sent += *p;
  }
  EXPECT_EQ(sent, "ABC\rD");
}

}  // namespace
