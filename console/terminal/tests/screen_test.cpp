/*
 * Drives the screen functions directly on a mirrored screen of 5 rows by 10 columns, then checks
 * cells, line attributes and cursor. The fixture builds and attaches the screen before each test,
 * and its teardown compares the mirror with the planes, so a fixture test also fails when a
 * changed cell was not reported. Cases that need another size create a second screen without a
 * mirror.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/terminal/screen.h"
#include "console/terminal/tests/mirror.h"

namespace {

// A small attached screen with the flags a terminal's screen has (wraps and
// line-feed returns off), mirrored by a mock window.
class ScreenTest : public ::testing::Test {
 protected:
  void Make(uint32_t rows, uint32_t columns) {
    ASSERT_EQ(ScreenCreate(&screen, rows, columns, 0), 1);
    // Creation leaves flags on, so these are cleared first and a test turns back on the one it
    // examines.
    screen->lfReturns = screen->upWraps = screen->downWraps = screen->downScrolls = 0;
    screen->leftWraps = screen->rightWraps = screen->autoWrap = screen->eraseWithCurrent = 0;
    mirror.Attach(screen);
  }
  void SetUp() override { Make(5, 10); }
  void TearDown() override {
    // Compared before ScreenFree, because Compare reads the planes through this pointer and
    // ScreenFree nulls it.
    EXPECT_EQ(mirror.Compare(screen), "");
    ScreenFree(&screen);
    EXPECT_EQ(screen, nullptr);
  }
  void Write(const std::string& text) {
    for (char c : text) PutChar(screen, static_cast<uint8_t>(c));
  }
  // Row r holds its number as text, and line attribute r % 4.
  void Number() {
    for (uint32_t r = 0; r < screen->rows; r++) {
      SetCursor(screen, r, 0);
      Write("row" + std::to_string(r));
      // Written straight into the array without a callback, which the mirror tolerates because it
      // holds no line attributes. Row 4 gets 0 again.
      screen->lineAttrs[r] = static_cast<uint8_t>(r % 4);
    }
  }
  void ExpectCursor(uint32_t row, uint32_t column) {
    EXPECT_EQ(screen->cursorRow, row);
    EXPECT_EQ(screen->cursorColumn, column);
  }

  TerminalScreen* screen = nullptr;
  MirrorFrontEnd mirror;
};

TEST_F(ScreenTest, CreationGivesABlankScreenWithEveryFlagSet) {
  TerminalScreen* fresh = nullptr;
  ASSERT_EQ(ScreenCreate(&fresh, 3, 4, 0), 1);
  for (uint32_t i = 0; i < 12; i++) EXPECT_EQ(fresh->chars[i], 0x20);
  EXPECT_EQ(fresh->regionBottom, 2);
  EXPECT_EQ(fresh->cursorVisible, 1u);
  EXPECT_EQ(fresh->cursorShapeStart, 12u);
  EXPECT_EQ(fresh->trackCursor, 1);
  EXPECT_EQ(fresh->ignoreNul, 1);
  EXPECT_EQ(fresh->attrTable[0x12], 0x70);  // the 16-entry pattern repeats
  EXPECT_EQ(ScreenCreate(&fresh, 0, 4, 0), 0);  // frees the old screen, makes none
  EXPECT_EQ(fresh, nullptr);
}

TEST_F(ScreenTest, WritingTheLastColumnWrapsAtOnceOrStays) {
  SetCursor(screen, 1, 8);
  // a lands in column 8 and b in 9, where the cursor stays, so the c written next replaces b.
  Write("ab");
  ExpectCursor(1, 9);  // without autoWrap the cursor stays in the last column
  Write("c");
  EXPECT_EQ(RowText(screen, 1), "        ac");
  screen->autoWrap = 1;
  Write("d");
  ExpectCursor(2, 0);  // no pending wrap: the move happens as soon as the column is written
  EXPECT_EQ(RowText(screen, 1), "        ad");
}

TEST_F(ScreenTest, AutoWrapOnTheLastRowScrollsTheRegionEvenBelowIt) {
  Number();
  screen->regionTop = 1;
  screen->regionBottom = 2;
  screen->autoWrap = 1;
  SetCursor(screen, 4, 9);
  // x fills column 9 of row 4 first. The wrap then scrolls rows 1 and 2 although the cursor is
  // below them: the text row2 moves up, row 2 goes blank and the cursor returns to column 0 of row
  // 4.
  Write("x");
  ExpectCursor(4, 0);
  EXPECT_EQ(RowText(screen, 1), "row2");
  EXPECT_EQ(RowText(screen, 2), "");
  EXPECT_EQ(RowText(screen, 4), "row4     x");
}

TEST_F(ScreenTest, LineFeedScrollsOnlyTheRegion) {
  Number();
  screen->regionTop = 1;
  screen->regionBottom = 3;
  SetCursor(screen, 3, 2);
  // At the region bottom the cursor stays put while rows 2 and 3 move up with their line
  // attributes. The emptied row 3 gets attribute 0, and column 2 is kept because lfReturns is off.
  LineFeed(screen);
  ExpectCursor(3, 2);
  const char* expected[] = {"row0", "row2", "row3", "", "row4"};
  const uint8_t lines[] = {0, 2, 3, 0, 0};
  for (uint32_t r = 0; r < 5; r++) {
    EXPECT_EQ(RowText(screen, r), expected[r]) << r;
    EXPECT_EQ(screen->lineAttrs[r], lines[r]) << r;
  }
  // Below the region a line feed only moves down, and stops at the last row.
  SetCursor(screen, 4, 0);
  LineFeed(screen);
  ExpectCursor(4, 0);
  EXPECT_EQ(RowText(screen, 1), "row2");
}

TEST_F(ScreenTest, ScrollDownBlanksTheTopRowAndKeepsMovedLineAttributes) {
  Number();
  screen->regionTop = 1;
  screen->regionBottom = 4;
  ScrollDown(screen);
  const char* expected[] = {"row0", "", "row1", "row2", "row3"};
  const uint8_t lines[] = {0, 0, 1, 2, 3};
  for (uint32_t r = 0; r < 5; r++) {
    EXPECT_EQ(RowText(screen, r), expected[r]) << r;
    EXPECT_EQ(screen->lineAttrs[r], lines[r]) << r;
  }
}

TEST_F(ScreenTest, CursorStepsStopAtTheRegionEdges) {
  screen->regionTop = 1;
  screen->regionBottom = 3;
  SetCursor(screen, 2, 5);
  CursorUpN(screen, 7);
  ExpectCursor(1, 5);
  CursorDownN(screen, 9);
  ExpectCursor(3, 5);
  CursorRightN(screen, 30);
  ExpectCursor(3, 9);
  CursorLeftN(screen, 30);
  ExpectCursor(3, 0);
  screen->leftWraps = 1;
  // From column 0 the wrap goes to the last column of the same row, not of the row above.
  CursorLeft(screen);
  ExpectCursor(3, 9);
  screen->downScrolls = 1;
  // With autoWrap off, z in column 9 leaves the cursor on the region bottom, where the index moves
  // z to row 2. The reverse index further down brings it back to row 3.
  Write("z");
  CursorDownScroll(screen);  // index: scrolls at the region bottom
  EXPECT_EQ(RowText(screen, 2), "         z");
  screen->upNoScroll = 0;
  SetCursor(screen, 1, 0);
  CursorUpScroll(screen);  // reverse index: scrolls down at the region top
  EXPECT_EQ(RowText(screen, 3), "         z");
  ExpectCursor(1, 0);
}

TEST_F(ScreenTest, ErasingIncludesTheCursorCellAndUsesTheEraseAttribute) {
  Number();
  screen->attribute = ATTR_REVERSE;
  SetCursor(screen, 1, 5);
  Write("abcd");
  SetCursor(screen, 1, 5);
  // Column 5 itself is erased, so a goes and bcd stays. With eraseWithCurrent off the blanks don't
  // take ATTR_REVERSE, though it is the current attribute.
  EraseFromLineStart(screen);
  EXPECT_EQ(RowText(screen, 1), "      bcd");
  EXPECT_EQ(screen->attrs[1 * 10 + 3], 0);  // fillAttribute
  screen->eraseWithCurrent = 1;
  SetCursor(screen, 2, 2);
  EraseToScreenEnd(screen);  // a run over three rows is reported row by row
  EXPECT_EQ(RowText(screen, 2), "ro");
  EXPECT_EQ(RowText(screen, 4), "");
  EXPECT_EQ(screen->attrs[4 * 10 + 9], ATTR_REVERSE);
  SetCursor(screen, 0, 3);
  EraseToLineEnd(screen);
  EXPECT_EQ(RowText(screen, 0), "row");
  SetCursor(screen, 1, 0);
  EraseFromScreenStart(screen);
  EXPECT_EQ(RowText(screen, 1), "      bcd");
  EXPECT_EQ(RowText(screen, 0), "");
  ExpectCursor(1, 0);
}

TEST_F(ScreenTest, NulIsIgnoredAndSevenBitScreensMaskCharacters) {
  // The length is given because a plain literal would end at the NUL. With the NUL ignored, b
  // follows a directly and the next write goes to column 2.
  Write(std::string("a\0b", 3));
  EXPECT_EQ(RowText(screen, 0), "ab");
  screen->eightBit = 0;
  Write("\xC1");
  EXPECT_EQ(screen->chars[2], 0x41);
  screen->eightBit = 1;
  Write("\xC1");
  EXPECT_EQ(screen->chars[3], 0xC1);
}

TEST_F(ScreenTest, SetCursorClampsToTheScreen) {
  TerminalScreen* big = nullptr;
  ASSERT_EQ(ScreenCreate(&big, 24, 80, 0), 1);
  SetCursor(big, 200, 300);
  EXPECT_EQ(big->cursorRow, 23u);
  EXPECT_EQ(big->cursorColumn, 79u);
  EXPECT_EQ(big->shownRow, 23u);  // trackCursor
  ScreenFree(&big);
}

TEST_F(ScreenTest, WidthStaysWithinThePlanesAndKeepsTheCursorOnScreen) {
  SetCursor(screen, 2, 9);
  SetScreenWidth(screen, 4);
  EXPECT_EQ(screen->columns, 4u);
  EXPECT_EQ(screen->cursorColumn, 3u);
  // Zero is raised to one column and 500 is held at the 10 allocated. Both still report a width
  // change, as the count of 3 shows.
  SetScreenWidth(screen, 0);
  EXPECT_EQ(screen->columns, 1u);
  SetScreenWidth(screen, 500);
  EXPECT_EQ(screen->columns, 10u);
  EXPECT_EQ(mirror.widthChanges, 3);
}

TEST_F(ScreenTest, AttributesAreTranslatedWithOrWithoutBlink) {
  screen->attrTable[ATTR_BOLD | ATTR_BLINK] = 0x4E;
  EXPECT_EQ(TranslateAttribute(screen, ATTR_BOLD | ATTR_BLINK), 0x4E);
  screen->blinkAllowed = 0;
  EXPECT_EQ(TranslateAttribute(screen, ATTR_BOLD | ATTR_BLINK), 0x0F);
  EXPECT_EQ(TranslateAttribute(screen, ATTR_UNDERLINE | ATTR_REVERSE), 0x30);
}

TEST_F(ScreenTest, NoCallbacksWhileDetached) {
  // The counters only rise, so an unchanged sum proves that none of the four moved.
  int before = mirror.drawRuns + mirror.redraws + mirror.cursorMoves + mirror.scrolls;
  screen->attached = 0;
  Write("abc");
  LineFeed(screen);
  ScrollUp(screen);
  ClearScreen(screen);
  EXPECT_EQ(mirror.drawRuns + mirror.redraws + mirror.cursorMoves + mirror.scrolls, before);
  screen->attached = 1;
  RedrawScreen(screen);  // the owner repaints once it attaches again
}

TEST_F(ScreenTest, WithoutScrollingTheLastRowWrapsToTheTop) {
  screen->scrollEnabled = 0;
  Write("top");
  SetCursor(screen, 4, 0);
  LineFeed(screen);  // region bottom is the last row: the scroll request homes the row
  ExpectCursor(0, 0);
  EXPECT_EQ(RowText(screen, 0), "top");
}

TEST_F(ScreenTest, ProtectedCellsAreSkippedAndAFullyProtectedScreenDoesNotHang) {
  screen->skipProtectedOff = 0;
  // Cells 1 and 2 are protected, so a move to column 1 goes on to 3. Once all 50 are protected the
  // search has no target and must still end, with the row in range.
  screen->attrs[1] = screen->attrs[2] = ATTR_PROTECTED;
  SetCursor(screen, 0, 1);
  ExpectCursor(0, 3);
  for (uint32_t i = 0; i < 50; i++) screen->attrs[i] = ATTR_PROTECTED;
  SetCursor(screen, 2, 2);
  EXPECT_LT(screen->cursorRow, 5u);
}

TEST(FormatCursorReport, DecimalWithoutLeadingZeros) {
  char text[CURSOR_REPORT_SIZE];
  FormatCursorReport(text, 5, 10);
  EXPECT_STREQ(text, "\x1b[5;10R");
  // Two five-digit numbers make 14 characters and a terminator, so the buffer needs at least 15
  // bytes.
  FormatCursorReport(text, 99999, 99999);
  EXPECT_STREQ(text, "\x1b[99999;99999R");
}

}  // namespace
