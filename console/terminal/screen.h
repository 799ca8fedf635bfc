// The character-cell model behind every console window: a plane of 16-bit
// characters, a plane of attribute bytes, one line attribute per row, a
// cursor, a scroll region and the mode flags that decide what the cursor does
// at the edges. The screen never paints: while it is attached it reports each
// change through the callbacks its owner installed (any may be null), and the
// owner paints from the planes.
#pragma once
#include <cstddef>
#include <cstdint>

// Cell attribute bits.
enum : uint8_t {
  ATTR_BLINK = 0x01,
  ATTR_REVERSE = 0x02,
  ATTR_UNDERLINE = 0x04,
  ATTR_BOLD = 0x08,
  ATTR_PROTECTED = 0x10,  // the cursor skips such cells unless skipProtectedOff
};

// Line attributes.
enum : uint8_t {
  LINE_SINGLE = 0,
  LINE_DOUBLE_WIDTH = 1,
  LINE_DOUBLE_TOP = 2,
  LINE_DOUBLE_BOTTOM = 3,
};

struct TerminalScreen {
  uint32_t attached;  // callbacks are made only while nonzero
  uint16_t* chars;    // rows x columns, row-major with the current column count
  uint8_t* attrs;
  uint8_t attrTable[256];  // cell attribute -> display attribute (PC text attribute)
  uint8_t* lineAttrs;      // one per row

  void (*beforeRedraw)(TerminalScreen* screen);
  void (*redrawAll)(TerminalScreen* screen);
  void (*cursorMoved)(TerminalScreen* screen);
  void (*cursorShown)(TerminalScreen* screen, int on);
  // count cells from the cursor position now hold character with the
  // (translated) attribute
  void (*drawRun)(TerminalScreen* screen, uint16_t character, uint8_t attribute, uint32_t count);
  void (*scrolledUp)(TerminalScreen* screen);
  void (*scrolledDown)(TerminalScreen* screen);
  void (*afterScroll)(TerminalScreen* screen);
  void (*lineAttrChanged)(TerminalScreen* screen);  // of the row in cursorRow
  void (*widthChanged)(TerminalScreen* screen);

  void* owner;  // the owner's record; the screen never reads it
  uint32_t rows;
  uint32_t columns;          // current row length
  uint32_t allocatedColumns; // row length the planes were made for; columns never exceeds it
  uint16_t regionTop, regionBottom;
  uint32_t cursorRow, cursorColumn;
  uint8_t attribute;       // for new characters
  uint16_t fillAttribute;  // low byte written by erasing and clearing
  uint32_t cursorVisible;
  uint32_t cursorShapeStart, cursorShapeEnd;  // kept for the owner
  uint32_t shownRow, shownColumn;             // the displayed cursor

  // Mode flags, all 1 after creation.
  uint8_t ignoreNul;         // a character 0 is neither stored nor advances
  uint8_t advance;           // the cursor moves right after a character
  uint8_t autoWrap;          // after the last column to column 0 (else stay)
  uint8_t wrapToNextRow;     // the wrap also moves to the next row
  uint8_t wrapStayAtBottom;  // a wrap below the last row stays there (else row 0)
  uint8_t wrapScrolls;       // ... and scrolls the region up
  uint8_t eightBit;          // characters keep bit 7
  uint8_t lfStayAtBottom;    // a line feed on the region bottom stays there (else row 0)
  uint8_t lfScrolls;         // ... and scrolls the region up
  uint8_t lfReturns;         // a line feed also returns to column 0
  uint8_t upWraps;           // up on the region top goes to the region bottom
  uint8_t upNoScroll;        // up on the region top does not scroll down
  uint8_t downWraps;         // down on the region bottom goes to row 0
  uint8_t downScrolls;       // down on the region bottom scrolls up
  uint8_t leftWraps;         // left in column 0 goes to the last column
  uint8_t rightWraps;        // right in the last column goes to column 0
  uint8_t crOnly;            // a carriage return does not also feed a line
  uint8_t scrollEnabled;     // scrolling moves the region
  uint8_t wrapTopWhenNoScroll;  // scrolling disabled: a scroll on the last row homes the row
  uint8_t eraseWithCurrent;  // erasing uses the current attribute (else fillAttribute)
  uint8_t cursorCallbacks;   // cursor moves are reported
  uint8_t blinkAllowed;      // the blink bit takes part in the translation
  uint8_t skipProtectedOff;  // when 0 the cursor moves past protected cells
  uint8_t trackCursor;       // the displayed cursor follows the cursor
};

// Frees a screen the pointer holds, then makes a new one: region the whole
// screen, cursor shown and home, every cell a blank. 0 when memory is short
// (the pointer is then null).
int ScreenCreate(TerminalScreen** screen, uint32_t rows, uint32_t columns, uint32_t attached);
void ScreenFree(TerminalScreen** screen);

// The display attribute of a cell attribute.
uint8_t TranslateAttribute(const TerminalScreen* screen, uint8_t attribute);

void ShowCursor(TerminalScreen* screen);
void HideCursor(TerminalScreen* screen);
void RedrawScreen(TerminalScreen* screen);
void UpdateCursor(TerminalScreen* screen);
void NotifyCursorMoved(TerminalScreen* screen);
// Clamped to the last row and column.
void SetCursor(TerminalScreen* screen, uint32_t row, uint32_t column);
void HomeCursor(TerminalScreen* screen);
void GetCursor(const TerminalScreen* screen, uint32_t* row, uint32_t* column);

void ClearScreen(TerminalScreen* screen);
void PutCell(TerminalScreen* screen, uint16_t character, uint8_t attribute);
void PutChar(TerminalScreen* screen, uint16_t character);
// Cells start to start + count - 1 (row-major) become blanks.
void EraseCells(TerminalScreen* screen, uint32_t start, uint32_t count);
void EraseToLineEnd(TerminalScreen* screen);
void EraseFromLineStart(TerminalScreen* screen);
void EraseFromScreenStart(TerminalScreen* screen);
void EraseToScreenEnd(TerminalScreen* screen);
// Reports count cells from the cursor through drawRun, row by row.
void DrawRun(TerminalScreen* screen, uint16_t character, uint8_t attribute, uint32_t count);

void ScrollUp(TerminalScreen* screen);
void ScrollDown(TerminalScreen* screen);
void CarriageReturn(TerminalScreen* screen);
void LineFeed(TerminalScreen* screen);
void CursorUpScroll(TerminalScreen* screen);
void CursorDownScroll(TerminalScreen* screen);
void CursorLeft(TerminalScreen* screen);
void CursorRight(TerminalScreen* screen);
void CursorUpN(TerminalScreen* screen, uint32_t n);
void CursorDownN(TerminalScreen* screen, uint32_t n);
void CursorLeftN(TerminalScreen* screen, uint32_t n);
void CursorRightN(TerminalScreen* screen, uint32_t n);

// Sets the row length, held to 1..allocatedColumns; the cursor stays on the
// screen. Cell contents do not move.
void SetScreenWidth(TerminalScreen* screen, uint32_t columns);
// Announces the current width again (installed as beforeRedraw by the emulator).
void ReassertScreenWidth(TerminalScreen* screen);

// ESC [ row ; column R, zero-terminated.
constexpr size_t CURSOR_REPORT_SIZE = 16;
void FormatCursorReport(char* buffer, uint32_t row, uint32_t column);
