/*
 * Links a terminal screen to the window that paints it. The screen's callbacks grow one bounding
 * rectangle of changed cells, and a flush posts that rectangle to the window and waits briefly for
 * the painting. Full redraws, line-attribute changes and the after-scroll callback flush at once,
 * while cursor changes and drawn runs only mark cells for a later flush. The displayed cursor
 * travels apart from the rectangle, in one atomically stored word. ConsoleDisplayInit has to run
 * before any callback, since the callbacks find their display through the screen's owner.
 */
#include "console/gui/consoledisplay.h"

namespace {

ConsoleDisplay* D(TerminalScreen* s) { return DisplayOfScreen(s); }

int32_t LastColumn(const TerminalScreen* s) { return static_cast<int32_t>(s->columns) - 1; }

void MarkRows(ConsoleDisplay* d, const TerminalScreen* s, int32_t first, int32_t last) {
  ConsoleMarkCells(d, 0, first, LastColumn(s), last);
}

// The displayed cursor's cell, both halves on a double-width row.
void MarkCursorCell(ConsoleDisplay* d, uint32_t word) {
  bool wide;
  uint32_t row, column;
  UnpackCursorWord(word, &wide, &row, &column);
  // A double-width pair starts at an even column: column 7 gives first 6, so cells 6 and 7 are
  // marked.
  int32_t first = static_cast<int32_t>(wide ? column & ~1u : column);
  ConsoleMarkCells(d, first, static_cast<int32_t>(row), wide ? first + 1 : first, static_cast<int32_t>(row));
}

void StoreCursorWord(ConsoleDisplay* d, uint32_t word) { std::atomic_ref<uint32_t>(d->cursorWord).store(word); }

// A full redraw repaints the whole window whatever was marked: the screen
// may have been cleared without a single cell being reported.
void RedrawAll(TerminalScreen* s) {
  ConsoleDisplay* d = D(s);
  MarkRows(d, s, 0, static_cast<int32_t>(s->rows) - 1);
  ConsoleFlush(d, REPAINT_ALL);
}

void WidthChanged(TerminalScreen* s) {
  if (HWND window = WindowOf(D(s))) PostMessageA(window, WM_CONSOLESIZE, s->rows, s->columns);
}

void LineAttrChanged(TerminalScreen* s) {
  ConsoleDisplay* d = D(s);
  uint32_t word = d->cursorWord & ~0xFF00u;
  if (s->lineAttrs[s->cursorRow] != LINE_SINGLE) word |= 0x100;
  StoreCursorWord(d, word);
  int32_t row = static_cast<int32_t>(s->cursorRow);
  MarkRows(d, s, row, row);
  ConsoleFlush(d, REPAINT_SCROLLED);
}

void CursorMoved(TerminalScreen* s) {
  ConsoleDisplay* d = D(s);
  uint32_t word = d->cursorWord;
  bool shown = CursorWordShown(word);
  // The old cell is marked before the word changes and the new one after, so the repaint both
  // erases and draws the cursor. A hidden cursor marks nothing, but its position is still stored.
  if (shown) MarkCursorCell(d, word);
  bool wide = s->shownRow < s->rows && s->lineAttrs[s->shownRow] != LINE_SINGLE;
  PackCursorWord(d, wide, s->shownRow, s->shownColumn);
  if (shown) MarkCursorCell(d, d->cursorWord);
}

void CursorShown(TerminalScreen* s, int on) {
  ConsoleDisplay* d = D(s);
  uint32_t shown = on && !d->cursorHidden ? 1 : 0;
  uint32_t word = d->cursorWord;
  if ((word & 0xFF) == shown) return;
  StoreCursorWord(d, (word & ~0xFFu) | shown);
  // The old word serves here because only its shown byte changed, not its position.
  MarkCursorCell(d, word);
}

void RunDrawn(TerminalScreen* s, uint16_t, uint8_t, uint32_t count) {
  int32_t row = static_cast<int32_t>(s->cursorRow);
  int32_t first = static_cast<int32_t>(s->cursorColumn);
  int32_t last = first + static_cast<int32_t>(count) - 1;
  if (s->lineAttrs[row] != LINE_SINGLE) {
    // Widens the run to whole pairs: three cells from column 5 become columns 4 to 7.
    first &= ~1;
    last |= 1;
  }
  if (last > LastColumn(s)) last = LastColumn(s);
  ConsoleMarkCells(D(s), first, row, last, row);
}

// With regionTop 2 and regionBottom 10 this marks rows 2 to 9; ScrolledDown marks 3 to 10.
void ScrolledUp(TerminalScreen* s) { MarkRows(D(s), s, s->regionTop, s->regionBottom - 1); }

void ScrolledDown(TerminalScreen* s) { MarkRows(D(s), s, s->regionTop + 1, s->regionBottom); }

void AfterScroll(TerminalScreen* s) { ConsoleFlush(D(s), REPAINT_SCROLLED); }

}  // namespace

bool ConsoleDisplayInit(ConsoleDisplay* display, TerminalScreen* screen) {
  display->screen = screen;
  display->repaintEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!display->repaintEvent) return false;
  screen->owner = display;
  screen->redrawAll = RedrawAll;
  screen->widthChanged = WidthChanged;
  screen->lineAttrChanged = LineAttrChanged;
  screen->cursorMoved = CursorMoved;
  screen->cursorShown = CursorShown;
  screen->drawRun = RunDrawn;
  screen->scrolledUp = ScrolledUp;
  screen->scrolledDown = ScrolledDown;
  screen->afterScroll = AfterScroll;
  return true;
}

void ConsoleMarkCells(ConsoleDisplay* d, int32_t firstColumn, int32_t firstRow, int32_t lastColumn,
                      int32_t lastRow) {
  // A count of zero means the stored rectangle is stale, so the first mark replaces it instead of
  // growing it.
  if (d->dirtyCount == 0) {
    d->dirtyFirstColumn = firstColumn;
    d->dirtyFirstRow = firstRow;
    d->dirtyLastColumn = lastColumn;
    d->dirtyLastRow = lastRow;
  } else {
    if (firstColumn < d->dirtyFirstColumn) d->dirtyFirstColumn = firstColumn;
    if (firstRow < d->dirtyFirstRow) d->dirtyFirstRow = firstRow;
    if (lastColumn > d->dirtyLastColumn) d->dirtyLastColumn = lastColumn;
    if (lastRow > d->dirtyLastRow) d->dirtyLastRow = lastRow;
  }
  // Counts calls, not cells; REPAINT_BATCH is compared with this number.
  d->dirtyCount++;
}

void ConsoleFlush(ConsoleDisplay* d, WPARAM kind) {
  HWND window = WindowOf(d);
  // Without a window the marks are kept and go on growing until a later flush finds one.
  if (d->dirtyCount == 0 || !window) return;
  // The reset must come before the post: the window could otherwise signal first, and the reset
  // would wipe that signal and cost the full wait.
  ResetEvent(d->repaintEvent);
  PostMessageA(window, WM_CONSOLEREPAINT, kind,
               PackRepaintRectangle(d->dirtyFirstColumn, d->dirtyFirstRow, d->dirtyLastColumn, d->dirtyLastRow));
  d->dirtyCount = 0;
  WaitForSingleObject(d->repaintEvent, REPAINT_WAIT_MS);
}

void ConsoleFlushBatch(ConsoleDisplay* d) {
  if (d->dirtyCount >= REPAINT_BATCH) ConsoleFlush(d, REPAINT_OUTPUT);
}

void PackCursorWord(ConsoleDisplay* d, bool wide, uint32_t row, uint32_t column) {
  // Row 5, column 10, double width and shown pack to 0x0A050101. Storing the word whole keeps a
  // reader from pairing a new row with an old column.
  uint32_t word = (d->cursorWord & 0xFF) | (wide ? 0x100u : 0) | ((row & 0xFF) << 16) | ((column & 0xFF) << 24);
  StoreCursorWord(d, word);
}

void UnpackCursorWord(uint32_t word, bool* wide, uint32_t* row, uint32_t* column) {
  *wide = (word >> 8) & 0xFF;
  *row = (word >> 16) & 0xFF;
  *column = word >> 24;
}
