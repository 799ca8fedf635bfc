/*
 * Keeps the cell planes and the cursor of a screen and tells the owner of changes while attached.
 * An operation changes the planes first and then makes its callback; drawRun carries no position,
 * so the cursor must stand on the first reported cell, and erasing and run drawing move it there
 * for a while. Cursor movements end in UpdateCursor, which refreshes the displayed position and
 * reports the move. Cells are found as row * columns + column with the current width, so a new
 * width changes which cell an index means.
 */
#include "console/terminal/screen.h"

#include <cstdio>
#include <cstring>

#include "core/util/memory.h"

namespace {

// Display attributes by the low four cell attribute bits: light grey on
// black; blink adds 0x80; reverse black on grey; underline cyan; bold bright.
const uint8_t kDefaultAttrTable[16] = {0x07, 0x87, 0x70, 0xF0, 0x03, 0x83, 0x30, 0xB0,
                                       0x0F, 0x8F, 0x7F, 0xFF, 0x0B, 0x8B, 0x38, 0xB8};

bool Attached(const TerminalScreen* s) { return s->attached != 0; }

uint32_t CellIndex(const TerminalScreen* s) { return s->cursorRow * s->columns + s->cursorColumn; }

uint8_t EraseAttribute(const TerminalScreen* s) {
  return s->eraseWithCurrent ? s->attribute : static_cast<uint8_t>(s->fillAttribute);
}

// Does no range check; callers pass a clipped range.
void FillCells(TerminalScreen* s, uint32_t start, uint32_t count, uint8_t attribute) {
  uint16_t* chars = s->chars + start;
  for (uint32_t i = 0; i < count; i++) chars[i] = 0x20;
  memset(s->attrs + start, attribute, count);
}

// Moves the cursor on past protected cells, at most once round the screen.
void SkipProtected(TerminalScreen* s) {
  uint32_t total = s->rows * s->columns;
  // The step limit ends the walk when every cell is protected; the cursor is then back where it
  // began.
  for (uint32_t steps = 0; steps < total && (s->attrs[CellIndex(s)] & ATTR_PROTECTED); steps++) {
    if (++s->cursorColumn == s->columns) {
      s->cursorColumn = 0;
      if (++s->cursorRow == s->rows) s->cursorRow = 0;
    }
  }
}

// Moves rows first..first+count-1 of the three planes to start at row to.
void MoveRows(TerminalScreen* s, uint32_t to, uint32_t first, uint32_t count) {
  size_t cells = static_cast<size_t>(count) * s->columns;
  // The source and target overlap when scrolling by one row, which memmove allows and memcpy does
  // not.
  memmove(s->chars + to * s->columns, s->chars + first * s->columns, cells * sizeof(uint16_t));
  memmove(s->attrs + to * s->columns, s->attrs + first * s->columns, cells);
  memmove(s->lineAttrs + to, s->lineAttrs + first, count);
}

void EraseRow(TerminalScreen* s, uint32_t row) { EraseCells(s, row * s->columns, s->columns); }

}  // namespace

int ScreenCreate(TerminalScreen** screen, uint32_t rows, uint32_t columns, uint32_t attached) {
  // The pointer must be null or hold a live screen on entry. The old screen is gone even when the
  // size is refused below.
  ScreenFree(screen);
  if (rows == 0 || columns == 0) return 0;
  TerminalScreen* s = AllocateRecord<TerminalScreen>();
  s->rows = rows;
  s->columns = columns;
  s->allocatedColumns = columns;
  s->attached = attached;
  s->regionTop = 0;
  s->regionBottom = static_cast<uint16_t>(rows - 1);
  s->cursorShapeStart = 12;
  s->cursorShapeEnd = 13;
  // The 16 colours repeat through the table, so the higher attribute bits do not alter the
  // display: 0x12 (protected, reverse) gives 0x70 just as 0x02 does.
  for (int i = 0; i < 256; i++) s->attrTable[i] = kDefaultAttrTable[i & 15];
  s->chars = static_cast<uint16_t*>(Allocate(sizeof(uint16_t) * rows * columns));
  s->attrs = static_cast<uint8_t*>(Allocate(rows * columns));
  s->lineAttrs = static_cast<uint8_t*>(Allocate(rows));
  static_assert(offsetof(TerminalScreen, trackCursor) - offsetof(TerminalScreen, ignoreNul) == 23,
                "the 24 mode flags are neighbours");
  // Sets the flags from ignoreNul to trackCursor in one go; a flag added between them changes both
  // the 23 above and the 24 here. It must precede ShowCursor, which reads trackCursor.
  memset(&s->ignoreNul, 1, 24);
  *screen = s;
  ShowCursor(s);
  ClearScreen(s);
  return 1;
}

void ScreenFree(TerminalScreen** screen) {
  TerminalScreen* s = *screen;
  if (!s) return;
  FreeMemory(s->chars);
  FreeMemory(s->attrs);
  FreeMemory(s->lineAttrs);
  FreeMemory(s);
  *screen = nullptr;
}

uint8_t TranslateAttribute(const TerminalScreen* s, uint8_t attribute) {
  // With blink not allowed, attribute 0x01 uses entry 0, which is 0x07 by default instead of 0x87.
  return s->attrTable[s->blinkAllowed ? attribute : attribute & ~ATTR_BLINK];
}

void ShowCursor(TerminalScreen* s) {
  s->cursorVisible = 1;
  if (s->trackCursor) GetCursor(s, &s->shownRow, &s->shownColumn);
  if (Attached(s) && s->cursorShown) s->cursorShown(s, 1);
}

void HideCursor(TerminalScreen* s) {
  s->cursorVisible = 0;
  if (s->trackCursor) GetCursor(s, &s->shownRow, &s->shownColumn);
  if (Attached(s) && s->cursorShown) s->cursorShown(s, 0);
}

void RedrawScreen(TerminalScreen* s) {
  if (!Attached(s)) return;
  // Comes first so that the owner can settle things such as the width before cursor and cells are
  // reported.
  if (s->beforeRedraw) s->beforeRedraw(s);
  if (s->cursorVisible) {
    ShowCursor(s);
  } else {
    HideCursor(s);
  }
  UpdateCursor(s);
  if (s->redrawAll) s->redrawAll(s);
}

void UpdateCursor(TerminalScreen* s) {
  // NotifyCursorMoved, with the shown position copied once.
  if (s->trackCursor) GetCursor(s, &s->shownRow, &s->shownColumn);
  if (s->cursorCallbacks && Attached(s) && s->cursorMoved) s->cursorMoved(s);
  // Off after creation, since the flag starts as 1.
  if (!s->skipProtectedOff) SkipProtected(s);
}

// Unlike UpdateCursor, reports even when cursorCallbacks is 0 and does not skip protected cells.
void NotifyCursorMoved(TerminalScreen* s) {
  if (s->trackCursor) GetCursor(s, &s->shownRow, &s->shownColumn);
  if (Attached(s) && s->cursorMoved) s->cursorMoved(s);
}

void SetCursor(TerminalScreen* s, uint32_t row, uint32_t column) {
  // On 24 rows, row 30 becomes 23. The values are unsigned, so a caller's negative row also lands
  // on the last one.
  s->cursorRow = row < s->rows ? row : s->rows - 1;
  s->cursorColumn = column < s->columns ? column : s->columns - 1;
  UpdateCursor(s);
}

void HomeCursor(TerminalScreen* s) { SetCursor(s, 0, 0); }

void GetCursor(const TerminalScreen* s, uint32_t* row, uint32_t* column) {
  *row = s->cursorRow;
  *column = s->cursorColumn;
}

void ClearScreen(TerminalScreen* s) {
  // Uses fillAttribute whatever eraseWithCurrent says, unlike EraseCells.
  FillCells(s, 0, s->rows * s->columns, static_cast<uint8_t>(s->fillAttribute));
  RedrawScreen(s);
  HomeCursor(s);
}

void PutCell(TerminalScreen* s, uint16_t character, uint8_t attribute) {
  uint8_t saved = s->attribute;
  // Made current for the duration, so that a scroll caused by the wrap erases with this cell's
  // attribute when eraseWithCurrent is set. Both ways out restore the old one.
  s->attribute = attribute;
  // Masking comes before the NUL test, so in 7-bit mode 0x80 counts as NUL too.
  if (!s->eightBit) character &= 0x7F;
  if (character == 0 && s->ignoreNul) {
    s->attribute = saved;
    return;
  }
  uint32_t index = CellIndex(s);
  s->chars[index] = character;
  s->attrs[index] = attribute;
  // Must come before the cursor moves, as the owner draws at the cursor.
  if (Attached(s) && s->drawRun) s->drawRun(s, character, TranslateAttribute(s, attribute), 1);
  // The wrap happens at once, not at the next character. With all flags 1 on 24 x 80, a character
  // at row 23, column 79 leaves the cursor at row 23, column 0 after a scroll. Without autoWrap,
  // further characters overwrite the last column.
  if (s->advance && ++s->cursorColumn >= s->columns) {
    if (!s->autoWrap) {
      s->cursorColumn = s->columns - 1;
    } else {
      s->cursorColumn = 0;
      if (s->wrapToNextRow && ++s->cursorRow >= s->rows) {
        if (s->wrapStayAtBottom) {
          s->cursorRow = s->rows - 1;
          if (s->wrapScrolls) ScrollUp(s);
        } else {
          s->cursorRow = 0;
        }
      }
    }
  }
  UpdateCursor(s);
  s->attribute = saved;
}

void PutChar(TerminalScreen* s, uint16_t character) { PutCell(s, character, s->attribute); }

void EraseCells(TerminalScreen* s, uint32_t start, uint32_t count) {
  uint32_t total = s->rows * s->columns;
  if (start >= total) return;
  // Written as a subtraction because start + count could overflow.
  if (count > total - start) count = total - start;
  uint8_t attribute = EraseAttribute(s);
  FillCells(s, start, count, attribute);
  if (!Attached(s)) return;
  uint32_t row, column;
  GetCursor(s, &row, &column);
  // The cursor is borrowed to give drawRun its position and put back without UpdateCursor, so no
  // move is reported.
  s->cursorRow = start / s->columns;
  s->cursorColumn = start % s->columns;
  DrawRun(s, 0x20, TranslateAttribute(s, attribute), count);
  s->cursorRow = row;
  s->cursorColumn = column;
}

// The cursor's own cell is included in all four erasures: at column 10 of 80 this clears 70 cells,
// and EraseFromLineStart clears 11.
void EraseToLineEnd(TerminalScreen* s) { EraseCells(s, CellIndex(s), s->columns - s->cursorColumn); }

void EraseFromLineStart(TerminalScreen* s) { EraseCells(s, s->cursorRow * s->columns, s->cursorColumn + 1); }

void EraseFromScreenStart(TerminalScreen* s) { EraseCells(s, 0, CellIndex(s) + 1); }

void EraseToScreenEnd(TerminalScreen* s) { EraseCells(s, CellIndex(s), s->rows * s->columns - CellIndex(s)); }

void DrawRun(TerminalScreen* s, uint16_t character, uint8_t attribute, uint32_t count) {
  if (!Attached(s) || !s->drawRun || count == 0) return;
  if (count == 1) {
    s->drawRun(s, character, attribute, 1);
    return;
  }
  uint32_t row, column;
  GetCursor(s, &row, &column);
  while (count > 0 && s->cursorRow < s->rows) {
    // Splits at row ends: 100 cells from column 70 of 80 are reported as 10, 80 and 10.
    uint32_t piece = s->columns - s->cursorColumn;
    if (piece > count) piece = count;
    s->drawRun(s, character, attribute, piece);
    count -= piece;
    s->cursorColumn = 0;
    s->cursorRow++;
  }
  s->cursorRow = row;
  s->cursorColumn = column;
}

void ScrollUp(TerminalScreen* s) {
  if (!s->scrollEnabled) {
    if (s->wrapTopWhenNoScroll && s->cursorRow == s->rows - 1) {
      s->cursorRow = 0;
      UpdateCursor(s);
    }
    return;
  }
  uint32_t top = s->regionTop, bottom = s->regionBottom;
  // For region 5 to 20, rows 6-20 move to 5-19 and row 20 is blanked. A one-row region has nothing
  // to move and is just blanked.
  if (bottom > top) MoveRows(s, top, top + 1, bottom - top);
  s->lineAttrs[bottom] = LINE_SINGLE;
  // Reported before the erase, so the owner can shift its picture first and then draw the blank
  // row in its final place.
  if (Attached(s) && s->scrolledUp) s->scrolledUp(s);
  EraseRow(s, bottom);
  if (Attached(s) && s->afterScroll) s->afterScroll(s);
}

void ScrollDown(TerminalScreen* s) {
  uint32_t top = s->regionTop, bottom = s->regionBottom;
  // Mirror of ScrollUp: the rows shift down by one and the top row of the region is blanked.
  if (bottom > top) MoveRows(s, top + 1, top, bottom - top);
  s->lineAttrs[top] = LINE_SINGLE;
  if (Attached(s) && s->scrolledDown) s->scrolledDown(s);
  EraseRow(s, top);
  if (Attached(s) && s->afterScroll) s->afterScroll(s);
}

void CarriageReturn(TerminalScreen* s) {
  s->cursorColumn = 0;
  if (s->crOnly) {
    UpdateCursor(s);
  } else {
    // LineFeed ends in UpdateCursor, so the move is reported there.
    LineFeed(s);
  }
}

void LineFeed(TerminalScreen* s) {
  if (s->lfReturns) s->cursorColumn = 0;
  // Just the region's bottom row scrolls. Below the region the cursor steps down to the last
  // screen row and stays there.
  if (s->cursorRow == s->regionBottom) {
    if (!s->lfStayAtBottom) {
      s->cursorRow = 0;
    } else if (s->lfScrolls) {
      ScrollUp(s);
    }
  } else if (s->cursorRow < s->rows - 1) {
    s->cursorRow++;
  }
  UpdateCursor(s);
}

void CursorUpScroll(TerminalScreen* s) {
  if (s->cursorRow == s->regionTop) {
    // Wrapping takes precedence; the region scrolls down only when both upWraps and upNoScroll are
    // 0.
    if (s->upWraps) {
      s->cursorRow = s->regionBottom;
    } else if (!s->upNoScroll) {
      ScrollDown(s);
    }
  } else if (s->cursorRow > 0) {
    s->cursorRow--;
  }
  UpdateCursor(s);
}

void CursorDownScroll(TerminalScreen* s) {
  if (s->cursorRow == s->regionBottom) {
    if (s->downWraps) {
      // Goes to the top of the screen, not of the region.
      s->cursorRow = 0;
    } else if (s->downScrolls) {
      ScrollUp(s);
    }
  } else if (s->cursorRow < s->rows - 1) {
    s->cursorRow++;
  }
  UpdateCursor(s);
}

void CursorLeft(TerminalScreen* s) {
  if (s->cursorColumn > 0) {
    s->cursorColumn--;
  } else if (s->leftWraps) {
    // Wraps within the same row; CursorRight does likewise.
    s->cursorColumn = s->columns - 1;
  }
  UpdateCursor(s);
}

void CursorRight(TerminalScreen* s) {
  if (++s->cursorColumn >= s->columns) s->cursorColumn = s->rightWraps ? 0 : s->columns - 1;
  UpdateCursor(s);
}

// Repeats single steps, so wrapping and scrolling apply at each one and each is reported; 0 does
// nothing. The three methods below work the same way.
void CursorUpN(TerminalScreen* s, uint32_t n) {
  while (n--) CursorUpScroll(s);
}

void CursorDownN(TerminalScreen* s, uint32_t n) {
  while (n--) CursorDownScroll(s);
}

void CursorLeftN(TerminalScreen* s, uint32_t n) {
  while (n--) CursorLeft(s);
}

void CursorRightN(TerminalScreen* s, uint32_t n) {
  while (n--) CursorRight(s);
}

void SetScreenWidth(TerminalScreen* s, uint32_t columns) {
  if (columns < 1) columns = 1;
  if (columns > s->allocatedColumns) columns = s->allocatedColumns;
  s->columns = columns;
  // Both cursors are pulled in before widthChanged, so the owner never sees a column outside the
  // new width.
  if (s->cursorColumn >= columns) s->cursorColumn = columns - 1;
  if (s->shownColumn >= columns) s->shownColumn = columns - 1;
  if (Attached(s) && s->widthChanged) s->widthChanged(s);
}

void ReassertScreenWidth(TerminalScreen* s) {
  // The width stays as it is; the call serves to make the widthChanged callback.
  if (Attached(s)) SetScreenWidth(s, s->columns);
}

void FormatCursorReport(char* buffer, uint32_t row, uint32_t column) {
  // Numbers are printed as given, with no shift to a base of 1: 24 and 80 give ESC [24;80R. The
  // buffer needs CURSOR_REPORT_SIZE bytes; longer text is cut to fit.
  snprintf(buffer, CURSOR_REPORT_SIZE, "\x1b[%u;%uR", row, column);
}
