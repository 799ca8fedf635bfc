// What a console window wants its cells to show, what changed since they
// were drawn, and how far a scrolled band moved.
#include "console/gui/consolelooks.h"

#include <gtest/gtest.h>

#include <string>

#include "console/terminal/screen.h"

namespace {

class LooksTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeLookPlane(&drawn);
    FreeLookPlane(&wanted);
    if (screen) ScreenFree(&screen);
  }
  void Screen(uint32_t rows, uint32_t columns) { ASSERT_EQ(ScreenCreate(&screen, rows, columns, 0), 1); }
  void Row(uint32_t row, const std::u16string& text, uint8_t lineAttribute = LINE_SINGLE) {
    for (size_t i = 0; i < text.size(); i++) screen->chars[row * screen->columns + i] = text[i];
    screen->lineAttrs[row] = lineAttribute;
  }
  void Planes(uint32_t rows, uint32_t columns) {
    drawn = MakeLookPlane(rows, columns);
    wanted = MakeLookPlane(rows, columns);
  }
  // Row r of a plane filled with one character (0: blanks).
  static void Fill(LookPlane* plane, uint32_t row, uint16_t c) {
    for (uint32_t column = 0; column < plane->columns; column++) plane->Row(row)[column] = MakeCellLook(c, 0, 0);
    plane->lines[row] = LINE_SINGLE;
  }
  // The rows whose looks differ between the planes.
  std::string ChangedRows() const {
    std::string rows;
    uint32_t from, to;
    for (uint32_t row = 0; row < drawn.rows; row++) {
      if (ChangedSpan(drawn.Row(row), wanted.Row(row), 0, drawn.columns - 1, &from, &to)) {
        rows += std::to_string(row) + " ";
      }
    }
    return rows;
  }

  TerminalScreen* screen = nullptr;
  LookPlane drawn{}, wanted{};
};

TEST_F(LooksTest, TheScreenSelectionAndCursorMakeTheWantedLooks) {
  Screen(3, 10);
  Row(0, u"ab");
  Row(1, u"W I D E", LINE_DOUBLE_WIDTH);
  screen->attrs[1] = ATTR_UNDERLINE;
  Planes(3, 12);  // the screen narrower than the window: a blank edge
  ConsoleSelection selection = SelectionBetween(0, 0, 1, 1);  // cell 0 of row 0
  CursorLook cursor = {true, 1, 3, true, 1};                  // on the pair 2-3 of the wide row
  WantedLooks(screen, &selection, false, cursor, 0, 2, &wanted);

  const CellLook* row0 = wanted.Row(0);
  EXPECT_EQ(LookCharacter(row0[0]), 'a');
  EXPECT_EQ(LookColour(row0[0]), ConsoleColourIndex(0, true, false));
  EXPECT_EQ(LookColour(row0[1]), ConsoleColourIndex(ATTR_UNDERLINE, false, false));
  EXPECT_EQ(row0[11], MakeCellLook(' ', ConsoleColourIndex(0, false, false), 0));  // past the screen
  const CellLook* row1 = wanted.Row(1);
  EXPECT_EQ(wanted.lines[1], LINE_DOUBLE_WIDTH);
  EXPECT_EQ(row1[1], row1[0]);  // a wide character covers its pair
  EXPECT_EQ(LookCharacter(row1[2]), 'I');
  EXPECT_EQ(LookCursorPen(row1[2]), 2u);
  EXPECT_EQ(LookCursorPen(row1[3]), 2u);
  EXPECT_EQ(LookCursorPen(row1[4]), 0u);
  // Reverse video flips what is selected and what is not.
  WantedLooks(screen, &selection, true, cursor, 0, 0, &wanted);
  EXPECT_EQ(LookColour(wanted.Row(0)[0]), ConsoleColourIndex(0, false, false));
}

TEST_F(LooksTest, OnlyTheChangedSpanOfARowIsDrawnAgain) {
  Planes(1, 8);
  Fill(&drawn, 0, 'x');
  Fill(&wanted, 0, 'x');
  uint32_t from = 99, to = 99;
  EXPECT_FALSE(ChangedSpan(drawn.Row(0), wanted.Row(0), 0, 7, &from, &to));
  wanted.Row(0)[2] = MakeCellLook('y', 0, 0);
  wanted.Row(0)[5] = MakeCellLook('x', 0, 1);  // the cursor came
  ASSERT_TRUE(ChangedSpan(drawn.Row(0), wanted.Row(0), 0, 7, &from, &to));
  EXPECT_EQ(from, 2u);
  EXPECT_EQ(to, 5u);
  EXPECT_FALSE(ChangedSpan(drawn.Row(0), wanted.Row(0), 6, 7, &from, &to));  // outside the asked columns
  // Unknown looks count as changed.
  ForgetLooks(&drawn, 0, 0);
  ASSERT_TRUE(ChangedSpan(drawn.Row(0), wanted.Row(0), 0, 7, &from, &to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 7u);
}

// A band scrolled by k rows is found, its drawn looks move with the pixels
// and only the rows that came in remain to be drawn.
TEST_F(LooksTest, AScrolledBandIsFoundAndOnlyTheNewRowsRemain) {
  const struct Case {
    const char* what;
    uint32_t first, last;
    int32_t scrolled, found;
    const char* changed;  // rows left to draw after the move
  } cases[] = {
      {"one line up", 0, 23, 1, 1, "23 "},
      {"three lines up", 0, 23, 3, 3, "21 22 23 "},
      {"one line down", 0, 23, -1, -1, "0 "},
      {"a scrolling region", 5, 20, 1, 1, "20 "},
      {"a region of two rows: one row spared, not worth a move", 10, 11, 1, 0, "10 11 "},
      {"nothing scrolled", 0, 23, 0, 0, ""},
      {"a whole band scrolled away", 0, 3, 4, 0, "0 1 2 3 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Planes(24, 20);
    for (uint32_t row = 0; row < 24; row++) Fill(&drawn, row, static_cast<uint16_t>('A' + row));
    for (uint32_t row = 0; row < 24; row++) {
      int32_t from = static_cast<int32_t>(row) + c.scrolled;
      bool inBand = row >= c.first && row <= c.last;
      bool movedIn = from >= static_cast<int32_t>(c.first) && from <= static_cast<int32_t>(c.last);
      Fill(&wanted, row, inBand ? (movedIn ? static_cast<uint16_t>('A' + from) : ' ') : 'A' + row);
    }
    int32_t k = FindRowShift(drawn, wanted, c.first, c.last);
    EXPECT_EQ(k, c.found);
    ShiftRows(&drawn, c.first, c.last, k);
    EXPECT_EQ(ChangedRows(), c.changed);
    FreeLookPlane(&drawn);
    FreeLookPlane(&wanted);
  }
}

// Rows already where they are wanted (blank rows of an empty screen) are
// no reason to move anything.
TEST_F(LooksTest, RowsAlreadyInPlaceAskForNoMove) {
  Planes(6, 10);
  for (uint32_t row = 0; row < 6; row++) {
    Fill(&drawn, row, ' ');
    Fill(&wanted, row, ' ');
  }
  Fill(&wanted, 5, 'z');
  EXPECT_EQ(FindRowShift(drawn, wanted, 0, 5), 0);
}

}  // namespace
