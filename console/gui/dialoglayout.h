// The arithmetic of the dialogs' placement and sizing, apart from the
// windows so that it can be checked alone.
#pragma once
#include <cstddef>

struct LayoutBox {
  int left, top, right, bottom;
};

// Top-left corner of a width x height window centred over `over`, but kept
// inside the desktop's right and bottom edges and never above or left of 0.
void CentredPosition(const LayoutBox& over, int desktopRight, int desktopBottom, int width, int height, int* x,
                     int* y);

// Lines and longest line of a text shown in at most maxColumns columns:
// every line feed ends a line (a final one adds no empty line), carriage
// returns take no column, and a longer line wraps onto further lines.
struct TextExtent {
  int columns;
  int lines;
  bool wrapped;
};
TextExtent MeasureTextLines(const char* text, int maxColumns);

// The marker character the configuration reader writes under an error.
constexpr char CONFIG_MARKER = 127;
// Shows the marker line: blanks, or 0x85 when the text wraps (a static
// control's word wrap would move blanks).
void ShowErrorMarkers(char* text, bool wrapped);

// Sizing a dialog to its text (FitDialogToText): character cell of the text
// control's font, the dialog's size beyond the text control's client area,
// the desktop and the text control's template size in cells.
struct TextFitInput {
  int charWidth, charHeight;
  int extraWidth, extraHeight;
  int desktopWidth, desktopHeight;
  int minColumns, minLines;
};
struct TextFit {
  int columns, lines;
  bool wrapped;
  int textWidth, textHeight;      // the text control's client size
  int dialogWidth, dialogHeight;  // the dialog's window size
};
TextFit FitText(const TextFitInput& in, const char* text);

// Left edges of up to four buttons on one row of a client area: one
// centred; button 1 at the right less two character widths, button 2 two
// character widths from the left; button 3 centred (three buttons) or at a
// third, button 4 at two thirds (four buttons).
void PlaceButtonRow(int clientWidth, int charWidth, int buttonWidth, int count, int x[4]);
