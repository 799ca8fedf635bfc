/*
 * Gives a TerminalScreen callbacks that replay its events on a private copy of the translated
 * cells, and compares that copy with the screen. Runs and scrolls change the copy from the
 * callback arguments and the cursor or region fields, while redraws, width changes and line
 * attribute changes reread the planes. A change the screen fails to report therefore stays stale
 * in the copy until Compare lists it.
 */
#include "console/terminal/tests/mirror.h"

#include <cstdio>

// The callbacks are lambdas without captures, so owner is their way back to the mirror and must
// keep pointing to it while they are installed.
MirrorFrontEnd* MirrorFrontEnd::Of(TerminalScreen* screen) { return static_cast<MirrorFrontEnd*>(screen->owner); }

void MirrorFrontEnd::Attach(TerminalScreen* screen) {
  screen->owner = this;
  screen->redrawAll = [](TerminalScreen* s) {
    Of(s)->redraws++;
    Of(s)->CopyAll(s);
  };
  screen->widthChanged = [](TerminalScreen* s) {
    Of(s)->widthChanges++;
    Of(s)->CopyAll(s);  // the window recomputes its cells and repaints
  };
  screen->cursorMoved = [](TerminalScreen* s) { Of(s)->cursorMoves++; };
  screen->drawRun = [](TerminalScreen* s, uint16_t character, uint8_t attribute, uint32_t count) {
    MirrorFrontEnd* m = Of(s);
    m->drawRuns++;
    // Checked against the mirror's own size: column 8 with 3 cells in 10 columns gives 11, so the
    // run is recorded as a fault and dropped before it can spill into the next row or past the
    // vectors.
    if (s->cursorRow >= m->rows_ || s->cursorColumn + count > m->columns_) {
      char text[96];
      snprintf(text, sizeof text, "drawRun of %u cells at %u,%u outside the row\n", count, s->cursorRow,
               s->cursorColumn);
      m->faults += text;
      return;
    }
    for (uint32_t i = 0; i < count; i++) {
      m->chars_[s->cursorRow * m->columns_ + s->cursorColumn + i] = character;
      m->attrs_[s->cursorRow * m->columns_ + s->cursorColumn + i] = attribute;
    }
  };
  screen->scrolledUp = [](TerminalScreen* s) {
    Of(s)->scrolls++;
    // With region rows 1 to 3 this copies rows 2 and 3 onto 1 and 2. Row 3 keeps its old cells, so
    // its blanking has to arrive through another callback.
    Of(s)->MoveRows(s->regionTop, s->regionTop + 1u, s->regionBottom - s->regionTop);
  };
  screen->scrolledDown = [](TerminalScreen* s) {
    Of(s)->scrolls++;
    Of(s)->MoveRows(s->regionTop + 1u, s->regionTop, s->regionBottom - s->regionTop);
  };
  screen->lineAttrChanged = [](TerminalScreen* s) {
    Of(s)->lineAttrChanges++;
    Of(s)->CopyRow(s, s->cursorRow);  // the window repaints the row
  };
  screen->attached = 1;
  CopyAll(screen);
}

void MirrorFrontEnd::CopyAll(const TerminalScreen* s) {
  rows_ = s->rows;
  columns_ = s->columns;
  chars_.assign(rows_ * columns_, 0);
  attrs_.assign(rows_ * columns_, 0);
  for (uint32_t row = 0; row < rows_; row++) CopyRow(s, row);
}

void MirrorFrontEnd::CopyRow(const TerminalScreen* s, uint32_t row) {
  for (uint32_t c = 0; c < columns_; c++) {
    chars_[row * columns_ + c] = s->chars[row * s->columns + c];
    // Stored translated, to match drawRun, whose attribute is stored unchanged, and Compare, which
    // translates the screen's side.
    attrs_[row * columns_ + c] = TranslateAttribute(s, s->attrs[row * s->columns + c]);
  }
}

void MirrorFrontEnd::MoveRows(uint32_t to, uint32_t from, uint32_t count) {
  // The source is a full snapshot, so overlapping rows copy correctly whether they move up or
  // down.
  std::vector<uint16_t> chars(chars_);
  std::vector<uint8_t> attrs(attrs_);
  for (uint32_t i = 0; i < count * columns_; i++) {
    chars_[to * columns_ + i] = chars[from * columns_ + i];
    attrs_[to * columns_ + i] = attrs[from * columns_ + i];
  }
}

std::string MirrorFrontEnd::Compare(const TerminalScreen* s) const {
  std::string differences = faults;
  // Cell indexes depend on the width, so planes of different sizes can't be compared cell by cell.
  if (rows_ != s->rows || columns_ != s->columns) {
    return differences + "mirror is " + std::to_string(rows_) + "x" + std::to_string(columns_) + ", screen " +
           std::to_string(s->rows) + "x" + std::to_string(s->columns) + "\n";
  }
  int shown = 0;
  for (uint32_t row = 0; row < rows_; row++) {
    for (uint32_t c = 0; c < columns_; c++) {
      uint16_t character = s->chars[row * columns_ + c];
      uint8_t attribute = TranslateAttribute(s, s->attrs[row * columns_ + c]);
      if (chars_[row * columns_ + c] != character || attrs_[row * columns_ + c] != attribute) {
        if (shown++ < 5) {
          char text[128];
          snprintf(text, sizeof text, "cell %u,%u: window shows %04X/%02X, screen holds %04X/%02X\n", row, c,
                   chars_[row * columns_ + c], attrs_[row * columns_ + c], character, attribute);
          differences += text;
        }
      }
    }
  }
  return differences;
}

std::string RowText(const TerminalScreen* s, uint32_t row) {
  std::string text;
  for (uint32_t c = 0; c < s->columns; c++) {
    uint16_t character = s->chars[row * s->columns + c];
    text += character > 0xFF ? '?' : static_cast<char>(character);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
