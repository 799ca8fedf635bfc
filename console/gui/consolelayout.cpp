/*
 * Holds the tables and arithmetic that turn console cells into pixel sizes, fonts, colours and
 * copied text. Nothing here touches a window; callers pass in sizes, attributes and phases and get
 * plain values back. The cell size from ComputeConsoleGeometry is what the font, scan-line and
 * cursor-bar functions scale. For selections, NearestBoundary turns a pixel position into a cell
 * boundary, SelectionBetween turns two boundary pairs into inclusive cell ranges, and CellSelected
 * and SelectionText apply those ranges to the screen.
 */
#include "console/gui/consolelayout.h"

#include "console/terminal/screen.h"

namespace {

// Height and width of each font in percent of the cell, by line attribute.
struct FontShare {
  int32_t height, width;
};
// The first index is 1 for the small group and 0 otherwise, the second the line attribute. Both
// double-height halves use a font two cells tall.
const FontShare kFontShares[2][4] = {
    {{100, 100}, {100, 200}, {200, 200}, {200, 200}},  // normal and underlined
    {{60, 60}, {60, 120}, {120, 120}, {120, 120}},     // small
};

// Each row is one blink state; a column is a palette entry less CONSOLE_BLINK_FIRST, and its level
// serves for red, green and blue alike.
const uint8_t kBlinkTables[4][CONSOLE_BLINK_COUNT] = {
    {0x00, 0x00, 0x00, 0x55, 0x55, 0x55, 0xAA, 0xAA, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x00, 0x00, 0x00, 0x55, 0x55, 0x55, 0xAA, 0xAA, 0xAA, 0xFF, 0xFF, 0xFF, 0x00, 0x00},
    {0x55, 0xAA, 0xFF, 0x00, 0xAA, 0xFF, 0x00, 0x55, 0xFF, 0x00, 0x55, 0xAA, 0xFF, 0xFF},
    {0x55, 0xAA, 0xFF, 0x00, 0xAA, 0xFF, 0x00, 0x55, 0xFF, 0x00, 0x55, 0xAA, 0x00, 0x00},
};
// Tables 0 and 1, like 2 and 3, differ only in their last two columns. Those entries therefore
// flip at every phase, while the first twelve change every fourth phase.
const uint8_t kBlinkPhases[8] = {0, 1, 0, 1, 2, 3, 2, 3};

// Both letter strings and the start of kCopiedSpecials are indexed by the code less PICTURE_FIRST,
// so their order must stay in step.
constexpr char PICTURE_FIRST_LETTERS[] = "HFCLNV";
constexpr char PICTURE_SECOND_LETTERS[] = "TFRFLT";
const uint16_t kCopiedSpecials[SPECIAL_LAST - PICTURE_FIRST + 1] = {
    0x2194, 0x2191, 0x2190, 0x2193, 0x00B6, 0x2195,  // control pictures
    0x00AF, 0x00AF, 0x2500, 0x005F, 0x005F,          // scan lines
};

constexpr uint16_t CR = 0x0D, LF = 0x0A, BLANK = 0x20;

int32_t AtLeastOne(int32_t value) { return value < 1 ? 1 : value; }

}  // namespace

// Indexed by ConsoleColourIndex, as is kConsoleBackground; the values are entries of
// kConsolePalette.
const uint8_t kConsoleForeground[32] = {2, 11, 0, 5, 2, 11, 0, 5, 3, 15, 0, 6, 3, 15, 0, 6,
                                        1, 8,  3, 14, 1, 8, 3, 14, 0, 4, 3, 14, 0, 4, 3, 14};
const uint8_t kConsoleBackground[32] = {0, 0, 1, 7, 0, 0, 1, 7,  0, 0, 2, 10, 0, 0, 2, 10,
                                        3, 3, 2, 12, 3, 3, 2, 12, 3, 3, 1, 9, 3, 3, 1, 9};
const uint8_t kConsolePalette[CONSOLE_PALETTE_SIZE][3] = {
    {0x00, 0x00, 0x00}, {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0xFF, 0xFF, 0xFF},
    {0x00, 0x00, 0xFF}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x55, 0x55, 0x00},
    {0x55, 0x55, 0xFF}, {0x55, 0x55, 0xFF}, {0xAA, 0xAA, 0x00}, {0xAA, 0xAA, 0x00},
    {0xAA, 0xAA, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0x00},
    {0x00, 0xFF, 0xFF}, {0xFF, 0x00, 0x00},
};

ConsoleGeometry ComputeConsoleGeometry(int32_t clientWidth, int32_t clientHeight, uint32_t columns, uint32_t rows) {
  int32_t c = static_cast<int32_t>(columns ? columns : 1);
  int32_t r = static_cast<int32_t>(rows ? rows : 1);
  ConsoleGeometry g;
  // Four pixels are held back before dividing, and the remainder is split between both sides:
  // width 650 with 80 columns gives cells of 8 and a left margin of 5. When the cells are forced
  // up to one pixel the margin can go negative: width 50 gives (50 - 80) / 2 = -15.
  g.cellWidth = AtLeastOne((clientWidth - 4) / c);
  g.cellHeight = AtLeastOne((clientHeight - 4) / r);
  g.leftMargin = (clientWidth - c * g.cellWidth) / 2;
  g.topMargin = (clientHeight - r * g.cellHeight) / 2;
  return g;
}

void ConsoleMinimumClient(uint32_t columns, uint32_t rows, int32_t* width, int32_t* height) {
  *width = 2 * static_cast<int32_t>(columns);
  *height = 2 * static_cast<int32_t>(rows);
}

ConsoleFontSize ConsoleFontSizeOf(int index, int32_t cellWidth, int32_t cellHeight) {
  int group = index / 4, lineAttribute = index % 4;
  const FontShare& share = kFontShares[group == FONT_GROUP_SMALL ? 1 : 0][lineAttribute];
  ConsoleFontSize size;
  // A small font in a 16-pixel cell gets 16 * 60 / 100 = 9. The floor of one matters because GDI
  // takes a height of 0 as a request for its default size.
  size.height = AtLeastOne(cellHeight * share.height / 100);
  size.width = AtLeastOne(cellWidth * share.width / 100);
  size.underline = group == FONT_GROUP_UNDERLINE;
  return size;
}

uint8_t ConsoleColourIndex(uint8_t attribute, bool selected, bool reverseVideo) {
  uint8_t index = attribute & (ATTR_BLINK | ATTR_REVERSE | ATTR_UNDERLINE | ATTR_BOLD);
  // Selection and reverse video cancel out, so a selected cell on a reversed screen looks like an
  // ordinary cell on a normal one.
  if (selected != reverseVideo) index |= 0x10;
  return index;
}

const uint8_t* ConsoleBlinkLevels(uint32_t phase) { return kBlinkTables[kBlinkPhases[phase % 8]]; }

void ConsoleEntryRgb(int entry, bool blinking, uint32_t phase, uint8_t rgb[3]) {
  // Without blinking, these entries take their fixed palette colours instead; an entry outside the
  // palette falls back to entry 0.
  if (blinking && entry >= CONSOLE_BLINK_FIRST && entry < CONSOLE_PALETTE_SIZE) {
    rgb[0] = rgb[1] = rgb[2] = ConsoleBlinkLevels(phase)[entry - CONSOLE_BLINK_FIRST];
    return;
  }
  const uint8_t* colour = kConsolePalette[entry >= 0 && entry < CONSOLE_PALETTE_SIZE ? entry : 0];
  rgb[0] = colour[0];
  rgb[1] = colour[1];
  rgb[2] = colour[2];
}

// The code must be one of the six control pictures; there is no range check here or in
// ControlPictureSecond.
char ControlPictureFirst(uint16_t c) { return PICTURE_FIRST_LETTERS[c - PICTURE_FIRST]; }

char ControlPictureSecond(uint16_t c) { return PICTURE_SECOND_LETTERS[c - PICTURE_FIRST]; }

int32_t ScanLineOffset(uint16_t c, int32_t cellHeight, bool doubleHeight) {
  int32_t height = doubleHeight ? 2 * cellHeight : cellHeight;
  // Steps by fifths of the height, rounded to nearest: 0xFFFA in a 20-pixel cell gives (2 * 20 +
  // 2) / 5 = 8, and 16 at double height.
  return ((static_cast<int32_t>(c) - 0xFFF8) * height + 2) / 5;
}

uint16_t CopiedCharacter(uint16_t c) { return IsSpecialCode(c) ? kCopiedSpecials[c - PICTURE_FIRST] : c; }

int32_t CursorBarHeight(int32_t cellHeight, bool doubleHeight) {
  // About a tenth of the height but at least two pixels: 33 gives 3, while 8 gives 1 and is raised
  // to 2.
  int32_t lines = ((doubleHeight ? 2 * cellHeight : cellHeight) + 2) / 10;
  return lines < 2 ? 2 : lines;
}

int32_t NearestBoundary(int32_t position, int32_t margin, int32_t cell, uint32_t count) {
  // Adding half a cell picks the closer edge: with margin 5 and cell 8, position 16 gives boundary
  // 1 and position 20 gives 2. The result may equal count, which is the far edge of the last cell.
  int32_t boundary = (position - margin + cell / 2) / AtLeastOne(cell);
  if (boundary < 0) return 0;
  return boundary > static_cast<int32_t>(count) ? static_cast<int32_t>(count) : boundary;
}

ConsoleSelection SelectionBetween(int32_t anchorColumn, int32_t anchorRow, int32_t column, int32_t row) {
  ConsoleSelection s;
  s.firstColumn = anchorColumn < column ? anchorColumn : column;
  // Boundaries lie between cells, hence the minus one: anchor 7 and column 3 select cells 3 to 6.
  // Equal boundaries put last below first, which makes the selection absent.
  s.lastColumn = (anchorColumn < column ? column : anchorColumn) - 1;
  s.firstRow = anchorRow < row ? anchorRow : row;
  s.lastRow = (anchorRow < row ? row : anchorRow) - 1;
  s.present = s.lastColumn >= s.firstColumn && s.lastRow >= s.firstRow;
  return s;
}

bool CellSelected(const ConsoleSelection& s, uint8_t lineAttribute, uint32_t column, uint32_t row) {
  if (!s.present) return false;
  int32_t r = static_cast<int32_t>(row), c = static_cast<int32_t>(column);
  if (r < s.firstRow || r > s.lastRow) return false;
  if (lineAttribute == LINE_SINGLE) return c >= s.firstColumn && c <= s.lastColumn;
  int32_t even = c & ~1;
  // Either half selects the whole pair: a selection starting at column 5 also covers column 4.
  return even + 1 >= s.firstColumn && even <= s.lastColumn;
}

std::vector<uint16_t> SelectionText(const TerminalScreen* screen, const ConsoleSelection& s) {
  std::vector<uint16_t> text;
  if (!s.present) return text;
  int32_t columns = static_cast<int32_t>(screen->columns);
  // The selection may reach past the screen's present size, so both ends are clamped before any
  // cell is read.
  int32_t lastRow = s.lastRow < static_cast<int32_t>(screen->rows) ? s.lastRow : static_cast<int32_t>(screen->rows) - 1;
  int32_t lastColumn = s.lastColumn < columns ? s.lastColumn : columns - 1;
  for (int32_t row = s.firstRow < 0 ? 0 : s.firstRow; row <= lastRow; row++) {
    uint8_t lineAttribute = screen->lineAttrs[row];
    // The bottom half belongs to the same text as the top half; taking both would copy the line
    // twice.
    if (lineAttribute == LINE_DOUBLE_BOTTOM) continue;
    int32_t step = lineAttribute == LINE_SINGLE ? 1 : 2;
    // Starts on the even cell of a pair, since a double-width character is read from that cell and
    // the loop then steps by two.
    int32_t first = step == 2 ? (s.firstColumn & ~1) : s.firstColumn;
    const uint16_t* cells = screen->chars + static_cast<size_t>(row) * screen->columns;
    size_t rowStart = text.size();
    for (int32_t column = first < 0 ? 0 : first; column <= lastColumn; column += step) {
      text.push_back(CopiedCharacter(cells[column]));
    }
    while (text.size() > rowStart && text.back() == BLANK) text.pop_back();
    // Added after the trailing blanks are trimmed, so an all-blank row still yields an empty line.
    text.push_back(CR);
    text.push_back(LF);
  }
  // Drops the line break after the last row. The text stays empty when only bottom halves were
  // selected, and subtracting 2 from a size of zero would wrap around.
  if (!text.empty()) text.resize(text.size() - 2);
  return text;
}
