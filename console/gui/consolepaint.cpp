// Painting console windows: the palettes and their blink animation, the
// cursor pens, the fonts of each window, and the cells themselves.
#include <cstring>
#include <vector>

#include "console/gui/consolehost.h"
#include "console/gui/consoleoptions.h"
#include "console/gui/properties.h"
#include "console/gui/consolewindowimpl.h"
#include "core/hooks.h"

namespace {

struct PaletteState {
  HPALETTE normal;
  HPALETTE blinking;  // entries 4-17 animated
  HPALETTE inUse;
  HPEN pens[2];       // the cursor: palette entries 16 and 17
  uint32_t phase;     // 0-7
  bool active;        // blinking now
};
PaletteState gPalette;

constexpr int MAX_RUN = 256;

HPALETTE MakePalette(bool animated) {
  struct {
    WORD version, count;
    PALETTEENTRY entries[CONSOLE_PALETTE_SIZE];
  } log;
  log.version = 0x300;
  log.count = CONSOLE_PALETTE_SIZE;
  for (int i = 0; i < CONSOLE_PALETTE_SIZE; i++) {
    log.entries[i].peRed = kConsolePalette[i][0];
    log.entries[i].peGreen = kConsolePalette[i][1];
    log.entries[i].peBlue = kConsolePalette[i][2];
    log.entries[i].peFlags = animated && i >= CONSOLE_BLINK_FIRST ? PC_RESERVED : 0;
  }
  return CreatePalette(reinterpret_cast<LOGPALETTE*>(&log));
}

HPALETTE PaletteInUse() { return gPalette.inUse ? gPalette.inUse : gPalette.normal; }

COLORREF Entry(int index) { return PALETTEINDEX(index); }

int FontIndex(int group, uint8_t lineAttribute) { return group * 4 + (lineAttribute & 3); }

// One row being painted.
struct RowPainter {
  HDC dc;
  ConsoleWindow* w;
  const TerminalScreen* screen;
  const ConsoleSelection* selection;
  uint32_t row;
  uint8_t lineAttribute;
  int32_t step;       // cells per character: 2 on double-width and double-height rows
  int32_t top;        // the row's top in pixels
  int32_t glyphTop;   // where glyphs start (a cell higher on a bottom half)

  uint8_t Colour(uint32_t column) const {
    uint8_t attribute = screen->attrs[row * screen->columns + column];
    bool selected = selection && CellSelected(*selection, lineAttribute, column, row);
    return ConsoleColourIndex(attribute, selected, PropertySet(gProperties.reverseVideo));
  }
  uint16_t Char(uint32_t column) const { return screen->chars[row * screen->columns + column]; }
  bool Underlined(uint32_t column) const {
    return screen->attrs[row * screen->columns + column] & ATTR_UNDERLINE;
  }
  RECT Cells(uint32_t column, uint32_t count) const {
    int32_t left = w->leftMargin + static_cast<int32_t>(column) * w->cellWidth;
    return {left, top, left + static_cast<int32_t>(count) * step * w->cellWidth, top + w->cellHeight};
  }
  void Colours(uint8_t colour) const {
    SetTextColor(dc, Entry(kConsoleForeground[colour]));
    SetBkColor(dc, Entry(kConsoleBackground[colour]));
  }

  void Run(uint32_t column, const uint16_t* chars, const INT* spacing, uint32_t count, uint8_t colour,
           bool underline) const {
    RECT clip = Cells(column, count);
    Colours(colour);
    SelectObject(dc, w->fonts[FontIndex(underline ? FONT_GROUP_UNDERLINE : FONT_GROUP_NORMAL, lineAttribute)]);
    ExtTextOutW(dc, clip.left, glyphTop, ETO_OPAQUE | ETO_CLIPPED, &clip, reinterpret_cast<LPCWSTR>(chars), count,
                spacing);
  }

  void Special(uint32_t column, uint16_t c, uint8_t colour, bool underline) const {
    RECT clip = Cells(column, 1);
    Colours(colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &clip, nullptr, 0, nullptr);
    SetBkMode(dc, TRANSPARENT);
    bool doubled = lineAttribute != LINE_SINGLE;
    if (IsControlPicture(c)) {
      SelectObject(dc, w->fonts[FontIndex(FONT_GROUP_SMALL, lineAttribute)]);
      WCHAR first = static_cast<WCHAR>(ControlPictureFirst(c)), second = static_cast<WCHAR>(ControlPictureSecond(c));
      int32_t share = doubled ? 80 : 40;
      ExtTextOutW(dc, clip.left, glyphTop, ETO_CLIPPED, &clip, &first, 1, nullptr);
      ExtTextOutW(dc, clip.left + w->cellWidth * share / 100, glyphTop + w->cellHeight * share / 100, ETO_CLIPPED,
                  &clip, &second, 1, nullptr);
    } else {
      bool doubleHeight = lineAttribute == LINE_DOUBLE_TOP || lineAttribute == LINE_DOUBLE_BOTTOM;
      SelectObject(dc, w->fonts[FontIndex(FONT_GROUP_NORMAL, lineAttribute)]);
      WCHAR line = 0x2500;
      ExtTextOutW(dc, clip.left, glyphTop + ScanLineOffset(c, w->cellHeight, doubleHeight), ETO_CLIPPED, &clip, &line,
                  1, nullptr);
    }
    if (underline && lineAttribute != LINE_DOUBLE_TOP) {
      SelectObject(dc, w->fonts[FontIndex(FONT_GROUP_UNDERLINE, lineAttribute)]);
      WCHAR blank = L' ';
      ExtTextOutW(dc, clip.left, glyphTop, ETO_CLIPPED, &clip, &blank, 1, nullptr);
    }
    SetBkMode(dc, OPAQUE);
  }

  // A glyph that would leave its cell: alone, moved into it and clipped.
  void Alone(uint32_t column, uint16_t c, uint8_t colour, bool underline, int32_t shift) const {
    RECT clip = Cells(column, 1);
    Colours(colour);
    WCHAR glyph = c;
    if (!underline) {
      SelectObject(dc, w->fonts[FontIndex(FONT_GROUP_NORMAL, lineAttribute)]);
      ExtTextOutW(dc, clip.left + shift, glyphTop, ETO_OPAQUE | ETO_CLIPPED, &clip, &glyph, 1, nullptr);
      return;
    }
    // The underline stays where the cell's is; only the glyph moves.
    SelectObject(dc, w->fonts[FontIndex(FONT_GROUP_UNDERLINE, lineAttribute)]);
    WCHAR blank = L' ';
    ExtTextOutW(dc, clip.left, glyphTop, ETO_OPAQUE | ETO_CLIPPED, &clip, &blank, 1, nullptr);
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, w->fonts[FontIndex(FONT_GROUP_NORMAL, lineAttribute)]);
    ExtTextOutW(dc, clip.left + shift, glyphTop, ETO_CLIPPED, &clip, &glyph, 1, nullptr);
    SetBkMode(dc, OPAQUE);
  }

  // Characters from first to last (screen columns), in runs of one colour.
  void Paint(uint32_t first, uint32_t last) const {
    uint16_t chars[MAX_RUN];
    INT spacing[MAX_RUN];
    INT width = step * w->cellWidth;
    int textFont = FontIndex(FONT_GROUP_NORMAL, lineAttribute);
    uint32_t column = first;
    while (column <= last) {
      uint16_t c = Char(column);
      uint8_t colour = Colour(column);
      bool underline = Underlined(column);
      if (IsSpecialCode(c)) {
        Special(column, c, colour, underline);
        column += step;
        continue;
      }
      GlyphPlacement place = PlaceGlyph(w, textFont, c);
      if (place.alone) {
        Alone(column, c, colour, underline, place.shift);
        column += step;
        continue;
      }
      uint32_t start = column, count = 0;
      while (column <= last && count < MAX_RUN) {
        uint16_t next = Char(column);
        if (IsSpecialCode(next) || Colour(column) != colour || Underlined(column) != underline) break;
        if (next != c && PlaceGlyph(w, textFont, next).alone) break;
        chars[count] = next;
        spacing[count] = width;
        count++;
        column += step;
      }
      Run(start, chars, spacing, count, colour, underline);
    }
  }
};

bool CursorVisible(ConsoleWindow* w) {
  if (!gConsoleHost.frameActive || !w->focused) return false;
  if (gConsoleHost.CursorAllowed) return gConsoleHost.CursorAllowed(w);
  return CursorWordShown(CursorWordOf(w->console));
}

void PaintCursor(HDC dc, ConsoleWindow* w, const TerminalScreen* screen, const ConsoleSelection* selection) {
  bool wide;
  uint32_t row, column;
  UnpackCursorWord(CursorWordOf(w->console), &wide, &row, &column);
  if (row >= w->rows || row >= screen->rows) return;
  uint8_t lineAttribute = screen->lineAttrs[row];
  bool doubleHeight = lineAttribute == LINE_DOUBLE_TOP || lineAttribute == LINE_DOUBLE_BOTTOM;
  int32_t first = static_cast<int32_t>(wide ? column & ~1u : column);
  RECT cell = ConsoleCellRect(w, first, static_cast<int32_t>(row), wide ? first + 1 : first, static_cast<int32_t>(row));
  if (PropertySet(gProperties.italicFont)) {  // the cell itself, not the row that repaints
    cell.left = w->leftMargin + first * w->cellWidth;
    cell.right = cell.left + (wide ? 2 : 1) * w->cellWidth;
  }
  bool selected = selection && CellSelected(*selection, lineAttribute, column, row);
  int pen = (selected ? 1 : 0) ^ (PropertySet(gProperties.reverseVideo) ? 1 : 0);
  HGDIOBJ old = SelectObject(dc, gPalette.pens[pen]);
  int32_t lines = CursorBarHeight(w->cellHeight, doubleHeight);
  for (int32_t y = cell.bottom - lines; y < cell.bottom; y++) {
    MoveToEx(dc, cell.left, y, nullptr);
    LineTo(dc, cell.right, y);
  }
  SelectObject(dc, old);
}

}  // namespace

void CreateBlinkPalettes(HWND frame) {
  gPalette.normal = MakePalette(false);
  gPalette.blinking = MakePalette(true);
  if (!gPalette.normal || !gPalette.blinking) FatalExit("Palette creation error %X", static_cast<unsigned>(GetLastError()));
  gPalette.inUse = gPalette.normal;
  UpdateBlinkState();
  RealizeConsolePalette(frame);
  gPalette.pens[0] = CreatePen(PS_SOLID, 1, Entry(CURSOR_PEN_ENTRY));
  gPalette.pens[1] = CreatePen(PS_SOLID, 1, Entry(CURSOR_PEN_ENTRY + 1));
  if (!gPalette.pens[0] || !gPalette.pens[1]) FatalExit("Pen creation error %X", static_cast<unsigned>(GetLastError()));
  SetTimer(frame, BLINK_TIMER_ID, BLINK_TIMER_MS, nullptr);
}

void AnimateBlinkPalette(HWND) {
  if (!gPalette.active) return;
  gPalette.phase = (gPalette.phase + 1) % 8;
  const uint8_t* levels = ConsoleBlinkLevels(gPalette.phase);
  PALETTEENTRY entries[CONSOLE_BLINK_COUNT];
  for (int i = 0; i < CONSOLE_BLINK_COUNT; i++) entries[i] = {levels[i], levels[i], levels[i], PC_RESERVED};
  AnimatePalette(gPalette.blinking, CONSOLE_BLINK_FIRST, CONSOLE_BLINK_COUNT, entries);
}

void UpdateBlinkState() {
  uint32_t needed = gConsoleHost.frameActive ? BLINK_FOREGROUND : BLINK_ALWAYS;
  gPalette.active = gConsoleHost.paletteDisplay && gProperties.blinkMode >= needed;
  HPALETTE wanted = gPalette.active ? gPalette.blinking : gPalette.normal;
  if (wanted == gPalette.inUse) return;
  gPalette.inUse = wanted;
  if (gConsoleHost.frame) RealizeConsolePalette(gConsoleHost.frame);
}

int RealizeConsolePalette(HWND window) {
  HPALETTE palette = PaletteInUse();
  if (!palette) return 0;
  HDC dc = GetDC(window);
  HPALETTE old = SelectPalette(dc, palette, FALSE);
  UINT changed = RealizePalette(dc);
  SelectPalette(dc, old, FALSE);
  ReleaseDC(window, dc);
  for (uint32_t i = 0; i < ConsoleWindowCount(); i++) {
    ConsoleWindow* w = ConsoleWindowOf(ConsoleWindowAt(i));
    w->paletteRealized = 0;
    if (w->state == CONSOLE_OPEN) InvalidateRect(w->window, nullptr, TRUE);
  }
  return changed != GDI_ERROR && changed > 0 ? 1 : 0;
}

void EraseConsoleBackground(ConsoleWindow* w, HDC dc) {
  RECT client;
  GetClientRect(w->window, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(PropertySet(gProperties.reverseVideo) ? WHITE_BRUSH : BLACK_BRUSH)));
}

void PaintConsole(ConsoleWindow* w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w->window, &ps);
  if (w->state != CONSOLE_OPEN || !w->fonts[0]) {
    EndPaint(w->window, &ps);
    return;
  }
  HPALETTE oldPalette = SelectPalette(dc, PaletteInUse(), FALSE);
  if (!w->paletteRealized) {
    RealizePalette(dc);
    w->paletteRealized = 1;
  }
  HGDIOBJ oldFont = SelectObject(dc, w->fonts[0]);
  SetBkMode(dc, OPAQUE);

  // The writer may change the width meanwhile: never read past what the
  // screen holds now, nor paint past what the window shows.
  const TerminalScreen* screen = w->console->screen;
  uint32_t columns = screen->columns < w->columns ? screen->columns : w->columns;
  uint32_t rows = screen->rows < w->rows ? screen->rows : w->rows;
  const ConsoleSelection* selection = SelectionOf(w->window);
  int32_t firstRow = (ps.rcPaint.top - w->topMargin) / w->cellHeight;
  int32_t lastRow = (ps.rcPaint.bottom - 1 - w->topMargin) / w->cellHeight;
  int32_t firstColumn = (ps.rcPaint.left - w->leftMargin) / w->cellWidth;
  int32_t lastColumn = (ps.rcPaint.right - 1 - w->leftMargin) / w->cellWidth;
  if (firstRow < 0) firstRow = 0;
  if (firstColumn < 0) firstColumn = 0;
  if (lastRow >= static_cast<int32_t>(rows)) lastRow = static_cast<int32_t>(rows) - 1;
  if (lastColumn >= static_cast<int32_t>(columns)) lastColumn = static_cast<int32_t>(columns) - 1;

  for (int32_t row = firstRow; row <= lastRow && firstColumn <= lastColumn; row++) {
    RowPainter painter;
    painter.dc = dc;
    painter.w = w;
    painter.screen = screen;
    painter.selection = selection;
    painter.row = static_cast<uint32_t>(row);
    painter.lineAttribute = screen->lineAttrs[row] & 3;
    painter.step = painter.lineAttribute == LINE_SINGLE ? 1 : 2;
    painter.top = w->topMargin + row * w->cellHeight;
    painter.glyphTop = painter.lineAttribute == LINE_DOUBLE_BOTTOM ? painter.top - w->cellHeight : painter.top;
    uint32_t first = static_cast<uint32_t>(painter.step == 2 ? firstColumn & ~1 : firstColumn);
    painter.Paint(first, static_cast<uint32_t>(lastColumn));
  }
  if (CursorVisible(w)) PaintCursor(dc, w, screen, selection);

  SelectObject(dc, oldFont);
  SelectPalette(dc, oldPalette, FALSE);
  EndPaint(w->window, &ps);
}
