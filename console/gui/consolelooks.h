// What each cell of a console window shows, kept twice: as the window last
// drew it and as the screen wants it now. Comparing the two tells a repaint
// which cells changed, so it draws nothing else, and whether the rows of a
// scrolled band are already drawn a few rows off, so their pixels can be
// moved instead of drawn again. Free of the window system; the painting
// (consolepaint.cpp) uses it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "console/gui/consolelayout.h"

struct TerminalScreen;

// A cell's look: its character, its colour index (whose bit 0x04 is the
// underline) and the cursor bar over it (0 none, else pen + 1).
using CellLook = uint32_t;
constexpr CellLook LOOK_UNKNOWN = 0xFFFFFFFFu;  // nothing known of the pixels
constexpr uint8_t LINE_UNKNOWN = 0xFF;
constexpr CellLook MakeCellLook(uint16_t c, uint8_t colour, uint32_t cursorPen) {
  return c | static_cast<CellLook>(colour & 0x1F) << 16 | (cursorPen & 3) << 21;
}
inline uint16_t LookCharacter(CellLook look) { return static_cast<uint16_t>(look); }
inline uint8_t LookColour(CellLook look) { return (look >> 16) & 0x1F; }
inline uint32_t LookCursorPen(CellLook look) { return (look >> 21) & 3; }

// The cursor as a window shows it.
struct CursorLook {
  bool shown;
  uint32_t row, column;  // of the cursor word
  bool wide;             // on a double-width row: the even pair of cells
  uint32_t pen;          // 0 or 1
};

// The looks of a window of rows x columns cells (row-major) and one line
// attribute per row.
struct LookPlane {
  CellLook* cells;
  uint8_t* lines;
  uint32_t rows, columns;
  CellLook* Row(uint32_t row) const { return cells + static_cast<size_t>(row) * columns; }
};
// Allocates a plane with every look unknown; frees one.
LookPlane MakeLookPlane(uint32_t rows, uint32_t columns);
void FreeLookPlane(LookPlane* plane);
void ForgetLooks(LookPlane* plane, uint32_t firstRow, uint32_t lastRow);

// What the window wants rows first to last to show: the screen's cells
// with their colours, the selection and the cursor. Cells the screen does
// not have (it may shrink while the window paints) are blanks; on a
// double-width or double-height row each odd cell looks like its even
// neighbour, whose character covers both.
void WantedLooks(const TerminalScreen* screen, const ConsoleSelection* selection, bool reverseVideo,
                 const CursorLook& cursor, uint32_t firstRow, uint32_t lastRow, LookPlane* wanted);

// The first and last columns from first to last whose looks differ; false
// when none does.
bool ChangedSpan(const CellLook* drawn, const CellLook* wanted, uint32_t first, uint32_t last, uint32_t* from,
                 uint32_t* to);

// How far the rows first to last have moved since they were drawn: the k
// for which most wanted rows r are drawn at row r + k (k > 0: the band
// scrolled up; k < 0: down), 0 when moving the pixels by k rows would
// spare drawing fewer than two rows.
int32_t FindRowShift(const LookPlane& drawn, const LookPlane& wanted, uint32_t firstRow, uint32_t lastRow);
// The drawn looks of the band moved by k rows as its pixels were; the rows
// moved into are unknown.
void ShiftRows(LookPlane* drawn, uint32_t firstRow, uint32_t lastRow, int32_t k);
