// The arithmetic of a console window, free of the window system: the cell
// grid in the client area, the font sizes, the colours of cell attributes,
// the characters VT100.CNF may map to pictures, the selection rectangle and
// the text a selection copies. The Win32 console window (consolewindow.h)
// and its painting use it; it is tested on its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct TerminalScreen;

// The cell grid of a client area: cells as large as fit with 2 pixels to
// spare on every side, the grid centred. Cells are never smaller than one
// pixel, whatever the client size (the grid then overflows the area).
struct ConsoleGeometry {
  int32_t cellWidth, cellHeight;
  int32_t leftMargin, topMargin;
};
ConsoleGeometry ComputeConsoleGeometry(int32_t clientWidth, int32_t clientHeight, uint32_t columns, uint32_t rows);

// The smallest client area a console window may be sized to: 2 pixels per
// cell (the caller adds the frame borders).
void ConsoleMinimumClient(uint32_t columns, uint32_t rows, int32_t* width, int32_t* height);

// Fonts: 3 groups (0 normal, 1 underlined, 2 small for control pictures)
// of 4 line attributes; index = group x 4 + line attribute.
constexpr int CONSOLE_FONT_COUNT = 12;
constexpr int FONT_GROUP_NORMAL = 0, FONT_GROUP_UNDERLINE = 1, FONT_GROUP_SMALL = 2;
constexpr int TEXT_FONT_COUNT = 8;  // groups 0 and 1: the fonts of characters
struct ConsoleFontSize {
  int32_t height, width;  // pixels, at least 1 (a 0 would ask for the font's default size)
  bool underline;
};
ConsoleFontSize ConsoleFontSizeOf(int index, int32_t cellWidth, int32_t cellHeight);

// Colours: a cell's colour index is its attribute's blink, reverse,
// underline and bold bits with bit 0x10 for a selected cell, which reverse
// video inverts. Index 0-31 gives a foreground and a background entry of
// the 18-entry palette.
constexpr int CONSOLE_PALETTE_SIZE = 18;
constexpr int CONSOLE_BLINK_FIRST = 4;   // entries 4-17 blink
constexpr int CONSOLE_BLINK_COUNT = 14;
constexpr int CURSOR_PEN_ENTRY = 16;     // pens 0 and 1: entries 16 and 17
uint8_t ConsoleColourIndex(uint8_t attribute, bool selected, bool reverseVideo);
extern const uint8_t kConsoleForeground[32];
extern const uint8_t kConsoleBackground[32];
extern const uint8_t kConsolePalette[CONSOLE_PALETTE_SIZE][3];  // red, green, blue
// The grey level of each blinking entry in the phase 0-7.
const uint8_t* ConsoleBlinkLevels(uint32_t phase);
// The colour of a palette entry, blinking (in the phase) or not.
void ConsoleEntryRgb(int entry, bool blinking, uint32_t phase, uint8_t rgb[3]);
// Whether a colour index draws in an entry that blinks.
inline bool ColourBlinks(uint8_t colour) {
  return kConsoleForeground[colour] >= CONSOLE_BLINK_FIRST || kConsoleBackground[colour] >= CONSOLE_BLINK_FIRST;
}

// Characters that VT100.CNF maps to pictures rather than to Unicode.
constexpr uint16_t PICTURE_FIRST = 0xFFF0;  // control pictures HT FF CR LF NL VT
constexpr uint16_t SCANLINE_FIRST = 0xFFF6; // scan lines 1, 3, 5, 7, 9
constexpr uint16_t SPECIAL_LAST = 0xFFFA;
inline bool IsSpecialCode(uint16_t c) { return c >= PICTURE_FIRST && c <= SPECIAL_LAST; }
inline bool IsControlPicture(uint16_t c) { return c >= PICTURE_FIRST && c < SCANLINE_FIRST; }
// The two letters of a control picture.
char ControlPictureFirst(uint16_t c);
char ControlPictureSecond(uint16_t c);
// The vertical offset of a scan line's U+2500 in pixels.
int32_t ScanLineOffset(uint16_t c, int32_t cellHeight, bool doubleHeight);
// What a copy puts in place of a cell's character.
uint16_t CopiedCharacter(uint16_t c);

// The cursor bar's height in pixel lines.
int32_t CursorBarHeight(int32_t cellHeight, bool doubleHeight);

// The cell boundary (0..count) nearest to a pointer coordinate.
int32_t NearestBoundary(int32_t position, int32_t margin, int32_t cell, uint32_t count);

// A selection between two cell boundaries: the cells it covers, present
// only when it spans at least one row and one column.
struct ConsoleSelection {
  int32_t firstColumn, firstRow, lastColumn, lastRow;
  bool present;
};
ConsoleSelection SelectionBetween(int32_t anchorColumn, int32_t anchorRow, int32_t column, int32_t row);
// Whether a cell lies in the selection; on double-width rows cells go in
// even pairs, so both halves of a character are selected together.
bool CellSelected(const ConsoleSelection& selection, uint8_t lineAttribute, uint32_t column, uint32_t row);

// The text of the selection: double-height bottom rows skipped, double-width
// rows read in every other cell from the even column, pictures replaced,
// trailing blanks dropped, rows joined by CR LF (none after the last).
std::vector<uint16_t> SelectionText(const TerminalScreen* screen, const ConsoleSelection& selection);

// A paste sends the printable characters and CR; all else is skipped.
inline bool PastedByte(uint8_t byte) { return (byte >= 0x20 && byte <= 0x7E) || byte == 0x0D; }
