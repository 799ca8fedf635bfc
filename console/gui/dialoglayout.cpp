/*
 * Computes positions and sizes for dialogs from plain numbers, without calling the window system.
 * FitText turns a text into a dialog size by way of MeasureTextLines; the other functions stand
 * alone. No state is kept between calls.
 */
#include "console/gui/dialoglayout.h"

#include <algorithm>

void CentredPosition(const LayoutBox& over, int desktopRight, int desktopBottom, int width, int height, int* x,
                     int* y) {
  int left = over.left + (over.right - over.left - width) / 2;
  int top = over.top + (over.bottom - over.top - height) / 2;
  // The upper limit is applied before the lower one, so a window larger than the desktop starts at
  // 0 and runs over the right or bottom edge.
  left = std::min(left, desktopRight - width);
  top = std::min(top, desktopBottom - height);
  *x = std::max(left, 0);
  *y = std::max(top, 0);
}

TextExtent MeasureTextLines(const char* text, int maxColumns) {
  TextExtent extent{0, 0, false};
  if (maxColumns < 1) maxColumns = 1;
  int column = 0;
  for (const char* p = text; *p; p++) {
    if (*p == '\n') {
      extent.lines++;
      column = 0;
      continue;
    }
    if (*p == '\r') continue;
    // Wraps only when one more character arrives: with 80 columns, 80 characters stay one line and
    // the 81st starts a second.
    if (column == maxColumns) {  // this character starts the wrapped rest
      extent.lines++;
      extent.wrapped = true;
      column = 0;
    }
    column++;
    extent.columns = std::max(extent.columns, column);
  }
  // Counts a last line that has no line feed: "a\nb" gives 2 lines, and so does "a\nb\n".
  if (column > 0) extent.lines++;
  return extent;
}

void ShowErrorMarkers(char* text, bool wrapped) {
  for (char* p = text; *p; p++) {
    if (*p == CONFIG_MARKER) *p = wrapped ? static_cast<char>(0x85) : ' ';
  }
}

TextFit FitText(const TextFitInput& in, const char* text) {
  int charWidth = std::max(in.charWidth, 1);
  int charHeight = std::max(in.charHeight, 1);
  int maxColumns = std::max((in.desktopWidth - in.extraWidth) / charWidth, 1);
  int maxLines = std::max((in.desktopHeight - in.extraHeight) / charHeight, 1);
  TextExtent extent = MeasureTextLines(text, maxColumns);
  TextFit fit{};
  fit.wrapped = extent.wrapped;
  // The fewest win over the most when a template is larger than the desktop.
  fit.columns = std::max(std::min(extent.columns, maxColumns), in.minColumns);
  // Text beyond the desktop's height is not given room; only the line count is limited.
  fit.lines = std::max(std::min(extent.lines, maxLines), in.minLines);
  fit.textWidth = fit.columns * charWidth;
  fit.textHeight = fit.lines * charHeight;
  fit.dialogWidth = fit.textWidth + in.extraWidth;
  fit.dialogHeight = fit.textHeight + in.extraHeight;
  return fit;
}

void PlaceButtonRow(int clientWidth, int charWidth, int buttonWidth, int count, int x[4]) {
  int centred = (clientWidth - buttonWidth) / 2;
  if (count == 1) {
    x[0] = centred;
    return;
  }
  x[0] = clientWidth - 2 * charWidth - buttonWidth;
  x[1] = 2 * charWidth;
  if (count == 3) x[2] = centred;
  if (count == 4) {
    // Divides the way between the two outer buttons into equal steps: client width 400, character
    // width 8 and button width 80 give 304, 16, 112 and 208, each 96 apart.
    x[2] = (clientWidth + 2 * charWidth - buttonWidth) / 3;
    x[3] = 2 * (clientWidth - charWidth - buttonWidth) / 3;
  }
}
