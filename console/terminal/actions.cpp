/*
 * Carries out terminal input that has already been split into characters, controls and sequences:
 * the functions in kTerminalActions take the Terminal as their context and change its screen or
 * state, or send a reply. ControlSequence and Position read their numbers from the TerminalState,
 * so these must be filled in before the call. On a double-width row the cursor column is logical
 * while a byte is handled, and each character stands in an even screen cell. Code that touches
 * cells there converts the column with WideScreenColumn and afterwards leaves a logical one
 * behind.
 */
#include "console/terminal/actions.h"

#include <cstring>

#include "console/terminal/termconfig.h"
#include "core/util/fields.h"

namespace {

// Counts of cursor moves beyond the largest screen change nothing while the
// wrap flags are off (as a terminal's screen keeps them), so they are cut
// here: no input can make a move loop for long.
constexpr uint32_t MOVE_LIMIT = 256;

constexpr uint8_t SGR_ATTRIBUTES = 0x1F;  // the bits that SGR 0 and RIS clear
constexpr uint8_t XON = 0x11;

Terminal* T(void* context) { return static_cast<Terminal*>(context); }

// A missing, zero or negative parameter moves by one: 0 gives 1, 5 gives 5 and 500 gives 256.
uint32_t Count(int32_t p) {
  uint32_t n = p < 1 ? 1 : static_cast<uint32_t>(p);
  return n < MOVE_LIMIT ? n : MOVE_LIMIT;
}

// Shows a character: on a double-width row in the even cell of its logical
// column followed by a blank, with GENRAD wide characters followed by a blank.
void Display(Terminal* t, uint16_t character) {
  TerminalScreen* s = t->screen;
  // Tested before genradWide, so that a character on a double-width row is not spaced twice.
  // Logical column 5 goes to cell 10, the blank to cell 11, and the cursor, then at 12, is halved
  // to 6.
  if (TerminalLineIsWide(t)) {
    uint32_t row = s->cursorRow, column = WideScreenColumn(s, s->cursorColumn);
    s->cursorColumn = column;
    PutChar(s, character);
    // If the character moved the cursor anywhere but one cell to the right, for instance by
    // wrapping, the blank is left out, as it would land in the wrong cell.
    if (s->cursorRow == row && s->cursorColumn == column + 1) PutChar(s, 0x20);
    s->cursorColumn /= 2;
  } else if (t->state->genradWide) {
    PutChar(s, character);
    PutChar(s, 0x20);
  } else {
    PutChar(s, character);
  }
}

// Runs an erase with the cursor at its screen column (it is logical while a
// byte is handled on a double-width row).
void EraseAtScreenColumn(Terminal* t, void (*erase)(TerminalScreen*)) {
  TerminalScreen* s = t->screen;
  // Restored from this copy and not by halving, since the conversion is clamped: on 80 columns
  // logical 60 becomes 78, and halving would give 39.
  uint32_t logical = s->cursorColumn;
  bool wide = TerminalLineIsWide(t);
  if (wide) s->cursorColumn = WideScreenColumn(s, logical);
  erase(s);
  if (wide) s->cursorColumn = logical;
}

void ClearLineAttributesFrom(TerminalScreen* s, uint32_t first) {
  for (uint32_t row = first; row < s->rows; row++) s->lineAttrs[row] = LINE_SINGLE;
}

// Both bounds are zero-based and inclusive, so 24 rows give 0 to 23.
void WholeRegion(TerminalScreen* s) {
  s->regionTop = 0;
  s->regionBottom = static_cast<uint16_t>(s->rows - 1);
}

void EraseWholeLine(TerminalScreen* s) { EraseCells(s, s->cursorRow * s->columns, s->columns); }
void EraseWholeScreen(TerminalScreen* s) { EraseCells(s, 0, s->rows * s->columns); }

// Erase to the end of the screen, and the line attributes below the cursor
// (of its own row too when it is in column 0).
void EraseBelow(Terminal* t) {
  TerminalScreen* s = t->screen;
  EraseAtScreenColumn(t, EraseToScreenEnd);
  // With the cursor further right, the characters to its left remain and still lie in even cells,
  // so that row keeps its attribute.
  ClearLineAttributesFrom(s, s->cursorColumn == 0 ? s->cursorRow : s->cursorRow + 1);
}

// Clears the no-scroll flag for this one move and then puts the setting back, so that reverse
// index does not depend on it.
void ReverseIndex(TerminalScreen* s) {
  uint8_t saved = s->upNoScroll;
  s->upNoScroll = 0;
  CursorUpScroll(s);
  s->upNoScroll = saved;
}

// Forces scrolling for a single move down and leaves the lasting setting unchanged.
void Index(TerminalScreen* s) {
  uint8_t saved = s->downScrolls;
  s->downScrolls = 1;
  CursorDownScroll(s);
  s->downScrolls = saved;
}

void SetAttributeBits(TerminalScreen* s, uint8_t bits, bool on) {
  s->attribute = static_cast<uint8_t>(on ? s->attribute | bits : s->attribute & ~bits);
}

void HorizontalTab(Terminal* t) {
  TerminalScreen* s = t->screen;
  // Starts one column to the right, so that a stop under the cursor does not hold it. From column
  // 3 with stops at every eighth column it reaches 8; with no stop left it ends in the last
  // column.
  uint32_t column = s->cursorColumn + 1;
  while (column < s->columns - 1 && !BitTest(t->state->tabStops, static_cast<uint16_t>(column))) column++;
  SetCursor(s, s->cursorRow, column);
}

void ResetToInitialState(Terminal* t) {
  TerminalScreen* s = t->screen;
  TerminalState* st = t->state;
  // Attribute bits outside the mask survive the reset.
  s->attribute &= static_cast<uint8_t>(~SGR_ATTRIBUTES);
  st->genradWide = 0;
  ClearLineAttributes(s);
  WholeRegion(s);
  ResetTabStops(st);
  ShowCursor(s);
  // Has to come before the erase, which starts at the cursor. All rows are single-width by now, so
  // no column conversion is needed.
  HomeCursor(s);
  EraseToScreenEnd(s);
  // The reset ends by sending XON; the zero ends the string.
  const char xon[] = {static_cast<char>(XON), 0};
  TerminalSendString(t, xon);
}

// ESC and one byte: the VT52 table first (VT52 and GENRAD), then the VT100
// table (VT100 and GENRAD). Bytes neither takes end the sequence quietly.
void Escape(void* context, uint8_t byte) {
  Terminal* t = T(context);
  TerminalScreen* s = t->screen;
  TerminalState* st = t->state;
  // When both tables apply, a letter found in both has its VT52 meaning: D moves left instead of
  // indexing, and H homes the cursor instead of setting a tab stop.
  if (Vt52EscapesApply(st)) {
    switch (byte) {
      case '<': st->vt52Mode = 0; return;
      case '=': st->keypadApplication = 1; return;
      case '>': st->keypadApplication = 0; return;
      case 'A': CursorUpScroll(s); return;
      case 'B': CursorDownScroll(s); return;
      case 'C': CursorRight(s); return;
      case 'D': CursorLeft(s); return;
      case 'F': st->g0Set = CHARSET_GRAPHICS; return;
      case 'G': st->g0Set = CHARSET_ASCII; return;
      case 'H': HomeCursor(s); return;
      case 'I': ReverseIndex(s); return;
      case 'J': EraseBelow(t); return;
      case 'K': EraseAtScreenColumn(t, EraseToLineEnd); return;
      case 'Z': TerminalSendString(t, "\x1b/Z"); return;
      default: break;
    }
  }
  if (!Vt100EscapesApply(st)) return;
  switch (byte) {
    case '7':
      // The column is saved as it stands, logical on a double-width row.
      st->savedRow = static_cast<uint16_t>(s->cursorRow);
      st->savedColumn = static_cast<uint16_t>(s->cursorColumn);
      st->savedAttribute = s->attribute;
      st->savedCursorVisible = s->cursorVisible;
      return;
    case '8':
      if (st->savedCursorVisible) {
        ShowCursor(s);
      } else {
        HideCursor(s);
      }
      SetCursor(s, st->savedRow, st->savedColumn);
      s->attribute = st->savedAttribute;
      return;
    case '=': st->keypadApplication = 1; return;
    case '>': st->keypadApplication = 0; return;
    case 'D': Index(s); return;
    case 'E':
      CarriageReturn(s);
      LineFeed(s);
      return;
    case 'H': BitSet(st->tabStops, static_cast<uint16_t>(s->cursorColumn)); return;
    case 'M': ReverseIndex(s); return;
    case 'Z': TerminalSendString(t, t->config->idString); return;
    case 'c': ResetToInitialState(t); return;
    default: return;
  }
}

void Control(void* context, uint8_t byte) {
  Terminal* t = T(context);
  TerminalScreen* s = t->screen;
  TerminalState* st = t->state;
  switch (byte) {
    case 0x07:
      if (t->bell) t->bell(t);
      return;
    case 0x08: CursorLeft(s); return;
    case 0x09: HorizontalTab(t); return;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      // Line feed, vertical tab and form feed act alike. Mode 20 adds the carriage return.
      LineFeed(s);
      if (st->newLineMode) CarriageReturn(s);
      return;
    case 0x0D: CarriageReturn(s); return;
    case 0x0E:
      // Ignored in GENRAD mode, so shift out cannot select G1 there.
      if (!st->genradMode) st->shiftOut = 1;
      return;
    case 0x0F: st->shiftOut = 0; return;
    case 0x18:
    // Calls Display directly, so the code is shown as it is and not looked up in a character map
    // as Print would do.
    case 0x1A: Display(t, 0xDB); return;
    default: return;
  }
}

void Print(void* context, uint8_t byte) {
  Terminal* t = T(context);
  const TerminalState* st = t->state;
  uint32_t set = st->shiftOut ? st->g1Set : st->g0Set;
  const CharMap* map = set == CHARSET_GRAPHICS ? &t->config->graphics : &t->config->chars;
  uint16_t character = byte;
  // A byte without a row in the map, or any byte when the map is empty, is shown unchanged.
  if (map->count) {
    if (const CharRow* row = CharMapFind(map, byte)) character = static_cast<uint16_t>(row->replacement);
  }
  Display(t, character);
}

// Double-width and double-height rows keep their characters in the even
// cells: changing between single and double width moves them.
void LineSize(void* context, uint8_t byte) {
  Terminal* t = T(context);
  TerminalScreen* s = t->screen;
  uint8_t attribute;
  switch (byte) {
    case '3': attribute = LINE_DOUBLE_TOP; break;
    case '4': attribute = LINE_DOUBLE_BOTTOM; break;
    case '5': attribute = LINE_SINGLE; break;
    case '6': attribute = LINE_DOUBLE_WIDTH; break;
    default: return;
  }
  uint8_t& current = s->lineAttrs[s->cursorRow];
  // More than a shortcut: squeezing a row that is already single-width would throw away every
  // second character.
  if (attribute == current) return;
  uint16_t* chars = s->chars + s->cursorRow * s->columns;
  uint8_t* attrs = s->attrs + s->cursorRow * s->columns;
  if (attribute == LINE_SINGLE) {
    // On 80 columns, cells 0, 2 to 78 move to 0 to 39, and cells 40 to 79 are erased. Going
    // upwards is right here, as the source is never left of the target. Rounding up keeps the last
    // even cell of an odd width.
    uint32_t kept = (s->columns + 1) / 2;
    for (uint32_t i = 0; i < kept; i++) {
      chars[i] = chars[2 * i];
      attrs[i] = attrs[2 * i];
    }
    EraseCells(s, s->cursorRow * s->columns + kept, s->columns - kept);
  } else if (current == LINE_SINGLE) {
    // Runs from the right because the targets lie to the right of their sources: going upwards,
    // the blank for cell 0 would overwrite cell 1 before it was read. On 80 columns cell 39 goes
    // to 78, and the old cells 40 to 79 are lost. A change between two double sizes moves nothing.
    for (uint32_t i = s->columns / 2; i-- > 0;) {
      chars[2 * i] = chars[i];
      attrs[2 * i] = attrs[i];
      chars[2 * i + 1] = 0x20;
      attrs[2 * i + 1] = attrs[i];
    }
  }
  // current is a reference into lineAttrs, so this changes the row itself. It comes after the
  // moves, which still needed the old value.
  current = attribute;
  if (s->attached && s->lineAttrChanged) s->lineAttrChanged(s);
}

void Designate(void* context, int set, uint8_t byte) {
  TerminalState* st = T(context)->state;
  // A nonzero set picks G1, zero G0. Bytes other than 0 and B leave the set as it was.
  uint32_t& target = set ? st->g1Set : st->g0Set;
  if (byte == '0') target = CHARSET_GRAPHICS;
  if (byte == 'B') target = CHARSET_ASCII;
}

// VT52 ESC Y: a row equal to the row count, or a column equal to the column
// count, keeps that coordinate.
void CursorAddress(void* context, uint32_t row, uint32_t column) {
  TerminalScreen* s = T(context)->screen;
  if (row == s->rows) row = s->cursorRow;
  if (column == s->columns) column = s->cursorColumn;
  SetCursor(s, row, column);
}

void Genrad(void* context, uint8_t byte) {
  Terminal* t = T(context);
  TerminalScreen* s = t->screen;
  switch (byte) {
    case 'A':
      t->state->genradWide = 0;
      ClearLineAttributes(s);
      ClearScreen(s);
      return;
    case 'B': case 'K': SetAttributeBits(s, ATTR_UNDERLINE, true); return;
    case 'C': case 'L': SetAttributeBits(s, ATTR_UNDERLINE, false); return;
    case 'D': case 'Q': SetAttributeBits(s, ATTR_BLINK, true); return;
    case 'G': case 'R': SetAttributeBits(s, ATTR_BLINK, false); return;
    case 'E': s->scrollEnabled = 1; return;
    case 'F': s->scrollEnabled = 0; return;
    case 'I': t->state->genradWide = 1; return;
    case 'J': t->state->genradWide = 0; return;
    case 'M': SetAttributeBits(s, ATTR_BOLD, true); return;
    case 'N': SetAttributeBits(s, ATTR_BOLD, false); return;
    case 'O': SetAttributeBits(s, ATTR_REVERSE, true); return;
    case 'P': SetAttributeBits(s, ATTR_REVERSE, false); return;
    case 'U': ShowCursor(s); return;
    case 'V': HideCursor(s); return;
    default: return;
  }
}

// Private modes arrive with PRIVATE_OFFSET added, so a private mode 20 is not mistaken for the
// plain mode 20.
void SetMode(Terminal* t, uint32_t mode, bool set) {
  TerminalScreen* s = t->screen;
  TerminalState* st = t->state;
  switch (mode) {
    case 20: st->newLineMode = set; return;
    // The sense is inverted: resetting the mode enters VT52, and ESC < leads out again.
    case PRIVATE_OFFSET + 2: st->vt52Mode = !set; return;  // DECANM
    case PRIVATE_OFFSET + 3:                                // DECCOLM
      // The screen is cleared on set and on reset alike, even if the width was already the one
      // asked for.
      SetScreenWidth(s, set ? 132 : 80);
      ClearLineAttributes(s);
      ClearScreen(s);
      return;
    case PRIVATE_OFFSET + 6:  // DECOM
      st->originMode = set;
      // Turning origin mode on homes the cursor to the top of the region, turning it off to the
      // top of the screen.
      SetCursor(s, set ? s->regionTop : 0, 0);
      return;
    case PRIVATE_OFFSET + 7: s->autoWrap = set; return;  // DECAWM
    case PRIVATE_OFFSET + 25:                             // DECTCEM
      if (set) {
        ShowCursor(s);
      } else {
        HideCursor(s);
      }
      return;
    default: return;  // DECCKM, DECSCLM, DECSCNM, DECARM, DECINLM and others
  }
}

void SelectGraphicRendition(TerminalScreen* s, int32_t p) {
  switch (p) {
    case 0: s->attribute &= static_cast<uint8_t>(~SGR_ATTRIBUTES); return;
    case 1: SetAttributeBits(s, ATTR_BOLD, true); return;
    case 2: case 21: case 22: SetAttributeBits(s, ATTR_BOLD, false); return;
    case 4: SetAttributeBits(s, ATTR_UNDERLINE, true); return;
    case 5: SetAttributeBits(s, ATTR_BLINK, true); return;
    case 7: SetAttributeBits(s, ATTR_REVERSE, true); return;
    case 24: SetAttributeBits(s, ATTR_UNDERLINE, false); return;
    case 25: SetAttributeBits(s, ATTR_BLINK, false); return;
    case 27: SetAttributeBits(s, ATTR_REVERSE, false); return;
    default: return;
  }
}

void EraseInDisplay(Terminal* t, int32_t p) {
  TerminalScreen* s = t->screen;
  switch (p) {
    case 0:
      EraseBelow(t);
      return;
    case 1: {
      EraseAtScreenColumn(t, EraseFromScreenStart);
      uint32_t end = s->cursorColumn == 0 ? s->cursorRow + 1 : s->cursorRow;
      for (uint32_t row = 0; row < end; row++) s->lineAttrs[row] = LINE_SINGLE;
      return;
    }
    case 2:
      // Works on all cells regardless of the cursor, so it needs no column conversion and leaves
      // the cursor in place.
      EraseWholeScreen(s);
      ClearLineAttributes(s);
      return;
    default: return;
  }
}

void EraseInLine(Terminal* t, int32_t p) {
  switch (p) {
    case 0: EraseAtScreenColumn(t, EraseToLineEnd); return;
    case 1: EraseAtScreenColumn(t, EraseFromLineStart); return;
    case 2: EraseWholeLine(t->screen); return;
    default: return;
  }
}

void DeviceStatusReport(Terminal* t, int32_t p) {
  TerminalScreen* s = t->screen;
  if (p == 5) {
    TerminalSendString(t, "\x1b[0n");
  } else if (p == 6) {
    uint32_t row = s->cursorRow;
    // With the region starting at row 5 and the cursor in row 7, the report says 7 - 5 + 1 = 3. A
    // cursor outside the region is reported by its screen row.
    if (t->state->originMode && row >= s->regionTop && row <= s->regionBottom) row -= s->regionTop;
    char report[CURSOR_REPORT_SIZE];
    FormatCursorReport(report, row + 1, s->cursorColumn + 1);
    TerminalSendString(t, report);
  }
}

// Cursor position (H, f), scroll region (r) and the private displayed-cursor
// position (F): two 1-based parameters, 0 counting as 1.
void Position(Terminal* t, uint8_t final) {
  TerminalScreen* s = t->screen;
  TerminalState* st = t->state;
  uint32_t first = st->params[0] < 1 ? 1 : static_cast<uint32_t>(st->params[0]);
  uint32_t second = st->params[1] < 1 ? 1 : static_cast<uint32_t>(st->params[1]);
  if (final == 'H' || final == 'f') {
    if (st->originMode) {
      // With the region's top at 5, parameter 3 gives row 7. Rows past the region's bottom are
      // held at the bottom.
      uint32_t row = s->regionTop + first - 1;
      SetCursor(s, row < s->regionBottom ? row : s->regionBottom, second - 1);
    } else {
      SetCursor(s, first - 1, second - 1);
    }
  } else if (final == 'r') {
    // A bottom below the screen means the last row; a region of fewer than
    // two rows means the whole screen.
    uint32_t top = first - 1, bottom = second - 1;
    // On 24 rows, parameters 5 and 99 give top 4 and bottom 23. Two zero parameters give 0 and 0,
    // which selects the whole screen.
    if (bottom > s->rows - 1) bottom = s->rows - 1;
    if (top < bottom) {
      s->regionTop = static_cast<uint16_t>(top);
      s->regionBottom = static_cast<uint16_t>(bottom);
    } else {
      WholeRegion(s);
    }
    // Comes after the region is stored, since in origin mode the cursor goes to the new top.
    SetCursor(s, st->originMode ? s->regionTop : 0, 0);
  } else if (!s->trackCursor) {  // F
    // Moves just the displayed cursor, and only while it does not follow the real one; cursorRow
    // and cursorColumn stay untouched.
    s->shownRow = first - 1 < s->rows ? first - 1 : s->rows - 1;
    s->shownColumn = second - 1 < s->columns ? second - 1 : s->columns - 1;
    if (s->attached && s->cursorMoved) s->cursorMoved(s);
  }
}

void ControlSequence(void* context, uint8_t final) {
  Terminal* t = T(context);
  TerminalScreen* s = t->screen;
  TerminalState* st = t->state;
  // These four need both parameters at once, so they must not enter the loop below, which handles
  // one parameter at a time.
  if (final == 'F' || final == 'H' || final == 'f' || final == 'r') {
    Position(t, final);
    return;
  }
  // paramIndex is the last index and not a count, so the loop runs once for index 0. Parameters 1,
  // 4 and 7 with m turn on bold, underline and reverse in turn, and 2 and 3 with A move up by five
  // in all.
  for (int32_t i = 0; i <= st->paramIndex; i++) {
    int32_t p = st->params[i];
    switch (final) {
      case 'A': CursorUpN(s, Count(p)); break;
      case 'B': CursorDownN(s, Count(p)); break;
      case 'C': CursorRightN(s, Count(p)); break;
      case 'D': CursorLeftN(s, Count(p)); break;
      case 'J': EraseInDisplay(t, p); break;
      case 'K': EraseInLine(t, p); break;
      case 'W':
        // Any other width would leave the planes or divide by zero.
        if (p >= 1 && p <= static_cast<int32_t>(s->allocatedColumns)) SetScreenWidth(s, static_cast<uint32_t>(p));
        break;
      case 'c':
        if (p == 0) TerminalSendString(t, t->config->idString);
        break;
      case 'g':
        // Parameter 0 clears the stop at the cursor's column, and 3 clears them all.
        if (p == 0) BitClear(st->tabStops, static_cast<uint16_t>(s->cursorColumn));
        if (p == 3) memset(st->tabStops, 0, sizeof st->tabStops);
        break;
      case 'h': SetMode(t, static_cast<uint32_t>(p) + st->privateOffset, true); break;
      case 'l': SetMode(t, static_cast<uint32_t>(p) + st->privateOffset, false); break;
      case 'm': SelectGraphicRendition(s, p); break;
      case 'n': DeviceStatusReport(t, p); break;
      case 'q':
        if (p == 0) st->leds = 0;
        // LED 3 is bit 2. Parameters 0 and 2 first put out all LEDs and then light the second,
        // giving the value 2.
        if (p >= 1 && p <= 4) st->leds |= 1u << (p - 1);
        break;
      // The final byte is the same for each parameter, so an unknown one can leave at once.
      default: return;  // DECTST (y) and everything else
    }
  }
}

}  // namespace

// Filled by position, so the order must match the members of TerminalActions.
const TerminalActions kTerminalActions = {
    Print, Control, Escape, ControlSequence, LineSize, Designate, CursorAddress, Genrad,
};

void ResetTabStops(TerminalState* st) {
  memset(st->tabStops, 0, sizeof st->tabStops);
  // Sets columns 0, 8, 16 and so on. The stops reach up to TERMINAL_TAB_COLUMNS whatever the
  // present width, so a wider screen finds them set.
  for (uint16_t column = 0; column < TERMINAL_TAB_COLUMNS; column += 8) BitSet(st->tabStops, column);
}

// memset fits because each row's attribute is a single byte; only the rows in use are cleared.
void ClearLineAttributes(TerminalScreen* s) { memset(s->lineAttrs, LINE_SINGLE, s->rows); }

uint32_t WideScreenColumn(const TerminalScreen* s, uint32_t logical) {
  // Stops one cell short of the last, so that the blank after the character still fits: on 80
  // columns, logical 5 gives 10, while 45 gives 78 and not 90. A screen narrower than two columns
  // gives 0.
  uint32_t last = s->columns >= 2 ? s->columns - 2 : 0;
  return 2 * logical < last ? 2 * logical : last;
}
