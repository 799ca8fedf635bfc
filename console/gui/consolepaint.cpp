// Painting a console window. The window keeps the look of every cell it
// drew; a refresh works out what the screen wants now and draws only the
// cells whose look changed, in runs, and when the rows of a scrolled band
// are already drawn a few rows off it moves their pixels instead of
// drawing them again. WM_PAINT draws what the looks say (the pixels the
// system lost), after a refresh has brought them up to date.
#include "console/gui/consolehost.h"
#include "console/gui/consolewindowimpl.h"
#include "console/gui/properties.h"

namespace {

constexpr int MAX_RUN = 256;

int FontIndex(int group, uint8_t lineAttribute) { return group * 4 + (lineAttribute & 3); }

// One row being drawn from its looks.
struct RowPainter {
  HDC dc;
  ConsoleWindow* w;
  const CellLook* looks;
  uint8_t lineAttribute;
  int32_t step;      // cells per character: 2 on double-width and double-height rows
  int32_t top;       // the row's top in pixels
  int32_t glyphTop;  // where glyphs start (a cell higher on a bottom half)

  RowPainter(HDC dc_, ConsoleWindow* w_, const LookPlane& plane, uint32_t row)
      : dc(dc_), w(w_), looks(plane.Row(row)), lineAttribute(plane.lines[row] & 3) {
    step = lineAttribute == LINE_SINGLE ? 1 : 2;
    top = w->topMargin + static_cast<int32_t>(row) * w->cellHeight;
    glyphTop = lineAttribute == LINE_DOUBLE_BOTTOM ? top - w->cellHeight : top;
  }

  RECT Cells(uint32_t column, uint32_t count) const {
    int32_t left = w->leftMargin + static_cast<int32_t>(column) * w->cellWidth;
    return {left, top, left + static_cast<int32_t>(count) * step * w->cellWidth, top + w->cellHeight};
  }
  void Colours(uint8_t colour) const {
    SetTextColor(dc, ConsoleEntryColour(kConsoleForeground[colour]));
    SetBkColor(dc, ConsoleEntryColour(kConsoleBackground[colour]));
  }
  void Font(int group) const { SelectObject(dc, w->fonts[FontIndex(group, lineAttribute)]); }

  void Run(uint32_t column, const uint16_t* chars, const INT* spacing, uint32_t count, uint8_t colour) const {
    RECT clip = Cells(column, count);
    Colours(colour);
    Font(colour & ATTR_UNDERLINE ? FONT_GROUP_UNDERLINE : FONT_GROUP_NORMAL);
    ExtTextOutW(dc, clip.left, glyphTop, ETO_OPAQUE | ETO_CLIPPED, &clip, reinterpret_cast<LPCWSTR>(chars), count,
                spacing);
  }

  // A glyph that would leave its cell: alone, moved into it and clipped.
  void Alone(uint32_t column, uint16_t c, uint8_t colour, int32_t shift) const {
    RECT clip = Cells(column, 1);
    Colours(colour);
    WCHAR glyph = c;
    if (!(colour & ATTR_UNDERLINE)) {
      Font(FONT_GROUP_NORMAL);
      ExtTextOutW(dc, clip.left + shift, glyphTop, ETO_OPAQUE | ETO_CLIPPED, &clip, &glyph, 1, nullptr);
      return;
    }
    // The underline stays where the cell's is; only the glyph moves.
    Font(FONT_GROUP_UNDERLINE);
    WCHAR blank = L' ';
    ExtTextOutW(dc, clip.left, glyphTop, ETO_OPAQUE | ETO_CLIPPED, &clip, &blank, 1, nullptr);
    SetBkMode(dc, TRANSPARENT);
    Font(FONT_GROUP_NORMAL);
    ExtTextOutW(dc, clip.left + shift, glyphTop, ETO_CLIPPED, &clip, &glyph, 1, nullptr);
    SetBkMode(dc, OPAQUE);
  }

  void Special(uint32_t column, uint16_t c, uint8_t colour) const {
    RECT clip = Cells(column, 1);
    Colours(colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &clip, nullptr, 0, nullptr);
    SetBkMode(dc, TRANSPARENT);
    bool doubled = lineAttribute != LINE_SINGLE;
    if (IsControlPicture(c)) {
      Font(FONT_GROUP_SMALL);
      WCHAR first = static_cast<WCHAR>(ControlPictureFirst(c)), second = static_cast<WCHAR>(ControlPictureSecond(c));
      int32_t share = doubled ? 80 : 40;
      ExtTextOutW(dc, clip.left, glyphTop, ETO_CLIPPED, &clip, &first, 1, nullptr);
      ExtTextOutW(dc, clip.left + w->cellWidth * share / 100, glyphTop + w->cellHeight * share / 100, ETO_CLIPPED,
                  &clip, &second, 1, nullptr);
    } else {
      bool doubleHeight = lineAttribute == LINE_DOUBLE_TOP || lineAttribute == LINE_DOUBLE_BOTTOM;
      Font(FONT_GROUP_NORMAL);
      WCHAR line = 0x2500;
      ExtTextOutW(dc, clip.left, glyphTop + ScanLineOffset(c, w->cellHeight, doubleHeight), ETO_CLIPPED, &clip, &line,
                  1, nullptr);
    }
    if ((colour & ATTR_UNDERLINE) && lineAttribute != LINE_DOUBLE_TOP) {
      Font(FONT_GROUP_UNDERLINE);
      WCHAR blank = L' ';
      ExtTextOutW(dc, clip.left, glyphTop, ETO_CLIPPED, &clip, &blank, 1, nullptr);
    }
    SetBkMode(dc, OPAQUE);
  }

  // The cursor bar at the bottom of its cell (two cells on a doubled row),
  // in its pen's colour.
  void CursorBar(uint32_t column, uint32_t pen) const {
    RECT bar = Cells(column, 1);
    bool doubleHeight = lineAttribute == LINE_DOUBLE_TOP || lineAttribute == LINE_DOUBLE_BOTTOM;
    bar.top = bar.bottom - CursorBarHeight(w->cellHeight, doubleHeight);
    SetBkColor(dc, ConsoleEntryColour(CURSOR_PEN_ENTRY + static_cast<int>(pen)));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &bar, nullptr, 0, nullptr);
  }

  // The cells from first to last (first even on a doubled row), in runs of
  // one colour, then the cursor over them.
  void Paint(uint32_t first, uint32_t last) const {
    uint16_t chars[MAX_RUN];
    INT spacing[MAX_RUN];
    INT width = step * w->cellWidth;
    int textFont = FontIndex(FONT_GROUP_NORMAL, lineAttribute);
    uint32_t column = first;
    while (column <= last) {
      uint16_t c = LookCharacter(looks[column]);
      uint8_t colour = LookColour(looks[column]);
      if (IsSpecialCode(c)) {
        Special(column, c, colour);
        column += step;
        continue;
      }
      GlyphPlacement place = PlaceGlyph(w, textFont, c);
      if (place.alone) {
        Alone(column, c, colour, place.shift);
        column += step;
        continue;
      }
      uint32_t start = column, count = 0;
      while (column <= last && count < MAX_RUN) {
        uint16_t next = LookCharacter(looks[column]);
        if (IsSpecialCode(next) || LookColour(looks[column]) != colour) break;
        if (next != c && PlaceGlyph(w, textFont, next).alone) break;
        chars[count] = next;
        spacing[count] = width;
        count++;
        column += step;
      }
      Run(start, chars, spacing, count, colour);
    }
    for (column = first; column <= last; column += step) {
      if (uint32_t pen = LookCursorPen(looks[column])) CursorBar(column, pen - 1);
    }
  }
};

bool CursorVisible(ConsoleWindow* w) {
  if (!gConsoleHost.frameActive || !w->focused) return false;
  if (gConsoleHost.CursorAllowed) return gConsoleHost.CursorAllowed(w);
  return CursorWordShown(CursorWordOf(w->console));
}

CursorLook CursorOf(ConsoleWindow* w, const ConsoleSelection* selection) {
  CursorLook cursor = {};
  cursor.shown = CursorVisible(w);
  if (!cursor.shown) return cursor;
  UnpackCursorWord(CursorWordOf(w->console), &cursor.wide, &cursor.row, &cursor.column);
  const TerminalScreen* screen = w->console->screen;
  uint8_t lineAttribute = cursor.row < screen->rows ? screen->lineAttrs[cursor.row] : uint8_t{LINE_SINGLE};
  bool selected = selection && CellSelected(*selection, lineAttribute, cursor.column, cursor.row);
  cursor.pen = (selected ? 1 : 0) ^ (PropertySet(gProperties.reverseVideo) ? 1 : 0);
  return cursor;
}

bool Drawable(const ConsoleWindow* w) { return w->state == CONSOLE_OPEN && w->fonts[0] && w->drawn.cells; }

// Moves the pixels of rows first to last by k rows (up when k > 0), as
// their looks moved. What the move could not bring (parts hidden under
// other windows, parts the system is about to repaint) is left to WM_PAINT.
void MovePixels(ConsoleWindow* w, HDC dc, uint32_t first, uint32_t last, int32_t k) {
  RECT band = {w->leftMargin, w->topMargin + static_cast<int32_t>(first) * w->cellHeight,
               w->leftMargin + static_cast<int32_t>(w->columns) * w->cellWidth,
               w->topMargin + static_cast<int32_t>(last + 1) * w->cellHeight};
  HRGN pending = CreateRectRgn(0, 0, 0, 0);
  bool lost = GetUpdateRgn(w->window, pending, FALSE) > NULLREGION;
  ScrollDC(dc, 0, -k * w->cellHeight, &band, &band, w->uncovered, nullptr);
  InvalidateRgn(w->window, w->uncovered, FALSE);
  if (lost) {
    // Pixels still to be repainted moved with the rest: so does the need.
    OffsetRgn(pending, 0, -k * w->cellHeight);
    InvalidateRgn(w->window, pending, FALSE);
  }
  DeleteObject(pending);
}

}  // namespace

void ResetConsoleLooks(ConsoleWindow* w) {
  if (w->drawn.rows != w->rows || w->drawn.columns != w->columns) {
    FreeLookPlane(&w->drawn);
    FreeLookPlane(&w->wanted);
    w->drawn = MakeLookPlane(w->rows, w->columns);
    w->wanted = MakeLookPlane(w->rows, w->columns);
  } else if (w->rows) {
    ForgetLooks(&w->drawn, 0, w->rows - 1);
  }
  if (!w->uncovered) w->uncovered = CreateRectRgn(0, 0, 0, 0);
}

void FreeConsoleLooks(ConsoleWindow* w) {
  FreeLookPlane(&w->drawn);
  FreeLookPlane(&w->wanted);
  if (w->uncovered) DeleteObject(w->uncovered);
  w->uncovered = nullptr;
}

void RefreshConsole(ConsoleWindow* w, int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow,
                    bool scrolled) {
  if (!Drawable(w)) return;
  int32_t rows = static_cast<int32_t>(w->rows), columns = static_cast<int32_t>(w->columns);
  if (firstRow < 0) firstRow = 0;
  if (firstColumn < 0) firstColumn = 0;
  if (lastRow >= rows) lastRow = rows - 1;
  if (lastColumn >= columns) lastColumn = columns - 1;
  if (firstRow > lastRow || firstColumn > lastColumn) return;
  uint32_t first = static_cast<uint32_t>(firstRow), last = static_cast<uint32_t>(lastRow);

  const ConsoleSelection* selection = SelectionOf(w->window);
  WantedLooks(w->console->screen, selection, PropertySet(gProperties.reverseVideo), CursorOf(w, selection), first,
              last, &w->wanted);
  HDC dc = GetDC(w->window);
  SelectConsolePalette(w, dc);
  SetBkMode(dc, OPAQUE);
  if (scrolled && firstColumn == 0 && lastColumn == columns - 1) {
    if (int32_t k = FindRowShift(w->drawn, w->wanted, first, last)) {
      MovePixels(w, dc, first, last, k);
      ShiftRows(&w->drawn, first, last, k);
    }
  }
  // Slanted glyphs reach into their neighbours: italic rows are drawn whole.
  bool wholeRows = PropertySet(gProperties.italicFont);
  for (uint32_t row = first; row <= last; row++) {
    const CellLook* wanted = w->wanted.Row(row);
    CellLook* drawn = w->drawn.Row(row);
    uint32_t from = 0, to = w->columns - 1;
    if (w->drawn.lines[row] == w->wanted.lines[row]) {
      if (!ChangedSpan(drawn, wanted, static_cast<uint32_t>(firstColumn), static_cast<uint32_t>(lastColumn), &from,
                       &to)) {
        continue;
      }
      if (wholeRows) from = 0, to = w->columns - 1;
    }
    if (w->wanted.lines[row] != LINE_SINGLE) {
      from &= ~1u;
      to = (to | 1) < w->columns ? to | 1 : to;
    }
    RowPainter(dc, w, w->wanted, row).Paint(from, to);
    for (uint32_t column = from; column <= to; column++) drawn[column] = wanted[column];
    w->drawn.lines[row] = w->wanted.lines[row];
  }
  ReleaseDC(w->window, dc);
}

void RedrawBlinkingCellsOf(ConsoleWindow* w) {
  if (!Drawable(w)) return;
  for (uint32_t row = 0; row < w->rows; row++) {
    CellLook* drawn = w->drawn.Row(row);
    for (uint32_t column = 0; column < w->columns; column++) {
      if (drawn[column] != LOOK_UNKNOWN && (ColourBlinks(LookColour(drawn[column])) || LookCursorPen(drawn[column]))) {
        drawn[column] = LOOK_UNKNOWN;
      }
    }
  }
  RefreshConsole(w, 0, 0, static_cast<int32_t>(w->columns) - 1, static_cast<int32_t>(w->rows) - 1, false);
}

void EraseConsoleBackground(ConsoleWindow* w, HDC dc) {
  RECT client;
  GetClientRect(w->window, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(PropertySet(gProperties.reverseVideo) ? WHITE_BRUSH : BLACK_BRUSH)));
}

void PaintConsole(ConsoleWindow* w) {
  RefreshConsole(w, 0, 0, static_cast<int32_t>(w->columns) - 1, static_cast<int32_t>(w->rows) - 1, false);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w->window, &ps);
  if (Drawable(w) && w->cellWidth > 0 && w->cellHeight > 0) {
    SelectConsolePalette(w, dc);
    SetBkMode(dc, OPAQUE);
    int32_t firstRow = (ps.rcPaint.top - w->topMargin) / w->cellHeight;
    int32_t lastRow = (ps.rcPaint.bottom - 1 - w->topMargin) / w->cellHeight;
    int32_t firstColumn = (ps.rcPaint.left - w->leftMargin) / w->cellWidth;
    int32_t lastColumn = (ps.rcPaint.right - 1 - w->leftMargin) / w->cellWidth;
    if (firstRow < 0) firstRow = 0;
    if (firstColumn < 0) firstColumn = 0;
    if (lastRow >= static_cast<int32_t>(w->rows)) lastRow = static_cast<int32_t>(w->rows) - 1;
    if (lastColumn >= static_cast<int32_t>(w->columns)) lastColumn = static_cast<int32_t>(w->columns) - 1;
    if (PropertySet(gProperties.italicFont)) firstColumn = 0, lastColumn = static_cast<int32_t>(w->columns) - 1;
    for (int32_t row = firstRow; row <= lastRow && firstColumn <= lastColumn; row++) {
      if (w->drawn.lines[row] == LINE_UNKNOWN) continue;
      RowPainter painter(dc, w, w->drawn, static_cast<uint32_t>(row));
      uint32_t first = static_cast<uint32_t>(painter.step == 2 ? firstColumn & ~1 : firstColumn);
      painter.Paint(first, static_cast<uint32_t>(lastColumn));
    }
  }
  EndPaint(w->window, &ps);
}
