// Mouse selection in a console window, Copy, and starting a Paste.
#include <cstring>

#include "console/gui/consolehost.h"
#include "console/gui/consolewindowimpl.h"
#include "core/hooks.h"
#include "core/util/memory.h"

namespace {

// The one selection of the program.
struct SelectionState {
  // Null while no selection exists. It stays set after the button is released, so the finished
  // selection can still be copied.
  HWND owner;
  // Both pairs are boundaries between cells, not cells. The anchor is where the button went down
  // and the other pair follows the mouse.
  int32_t anchorColumn, anchorRow;
  int32_t column, row;
  ConsoleSelection cells;
  bool captured;
};
SelectionState gSelection;

// One paste at a time.
volatile LONG gPasteRunning;

// Draws again the cells of a selection rectangle (its selection gone or
// changed), made whole: a row more next to a double-height half, even
// column pairs on double-width rows.
void RefreshCells(ConsoleWindow* w, const ConsoleSelection& s) {
  if (!s.present) return;
  const TerminalScreen* screen = w->console->screen;
  int32_t firstRow = s.firstRow, lastRow = s.lastRow;
  int32_t firstColumn = s.firstColumn, lastColumn = s.lastColumn;
  int32_t rows = static_cast<int32_t>(screen->rows);
  bool doubled = false;
  // Rows past the end of the screen have no line attribute to read, so the scan stops at the
  // screen's last row.
  for (int32_t row = firstRow; row <= lastRow && row < rows; row++) doubled |= screen->lineAttrs[row] != LINE_SINGLE;
  if (firstRow < rows && screen->lineAttrs[firstRow] == LINE_DOUBLE_BOTTOM && firstRow > 0) firstRow--;
  if (lastRow < rows && screen->lineAttrs[lastRow] == LINE_DOUBLE_TOP && lastRow + 1 < rows) lastRow++;
  if (doubled) {
    // Columns 3 to 6 become 2 to 7, since a double-width character takes an even column and the
    // odd one after it.
    firstColumn &= ~1;
    lastColumn |= 1;
  }
  RefreshConsole(w, firstColumn, firstRow, lastColumn, lastRow, false);
}

void Boundary(ConsoleWindow* w, LPARAM lParam, int32_t* column, int32_t* row) {
  // The coordinates are signed: while the mouse is captured it can be left of or above the client
  // area, where 0xFFFB means -5, not 65531.
  int32_t x = static_cast<int16_t>(LOWORD(lParam)), y = static_cast<int16_t>(HIWORD(lParam));
  *column = NearestBoundary(x, w->leftMargin, w->cellWidth, w->columns);
  *row = NearestBoundary(y, w->topMargin, w->cellHeight, w->rows);
}

DWORD WINAPI PasteThreadProc(void* paste) {
  PasteThread(paste);
  return 0;
}

}  // namespace

// A press sets the anchor, moves recompute the rectangle from it, and the release ends the drag
// but keeps the rectangle for CopySelection.
void SelectionMouse(ConsoleWindow* w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      // This comes before SetCapture and the new owner: it clears the whole of gSelection and may
      // release the capture.
      CancelConsoleSelection();
      SetCapture(w->window);
      gSelection.owner = w->window;
      gSelection.captured = true;
      Boundary(w, lParam, &gSelection.anchorColumn, &gSelection.anchorRow);
      gSelection.column = gSelection.anchorColumn;
      gSelection.row = gSelection.anchorRow;
      gSelection.cells = {};
      return;
    case WM_MOUSEMOVE: {
      if (!gSelection.captured || gSelection.owner != w->window || !(wParam & MK_LBUTTON)) return;
      Boundary(w, lParam, &gSelection.column, &gSelection.row);
      // Cells that leave the rectangle and cells that join it both change their look, so the old
      // and the new one are drawn again. The new one is stored first because SelectionOf hands it
      // out.
      ConsoleSelection old = gSelection.cells;
      gSelection.cells =
          SelectionBetween(gSelection.anchorColumn, gSelection.anchorRow, gSelection.column, gSelection.row);
      RefreshCells(w, old);
      RefreshCells(w, gSelection.cells);
      return;
    }
    case WM_LBUTTONUP:
      if (!gSelection.captured || gSelection.owner != w->window) return;
      gSelection.captured = false;
      ReleaseCapture();
      if (gConsoleHost.SelectionChanged) gConsoleHost.SelectionChanged();
      return;
    default:
      return;
  }
}

void CancelConsoleSelection() {
  HWND owner = gSelection.owner;
  if (!owner) return;
  // The state is cleared before the redraw, so SelectionOf already returns null and the cells lose
  // their highlight.
  SelectionState old = gSelection;
  gSelection = {};
  if (old.captured) ReleaseCapture();
  if (ConsoleWindow* w = ConsoleWindowOf(owner)) RefreshCells(w, old.cells);
}

void CancelSelectionIn(HWND window) {
  if (gSelection.owner == window) CancelConsoleSelection();
}

const ConsoleSelection* SelectionOf(HWND window) {
  return gSelection.owner == window && gSelection.cells.present ? &gSelection.cells : nullptr;
}

bool ConsoleSelectionPresent() { return gSelection.owner && gSelection.cells.present; }

void CopySelection() {
  ConsoleWindow* w = ConsoleWindowOf(gSelection.owner);
  if (!w || !gSelection.cells.present) return;
  std::vector<uint16_t> text = SelectionText(w->console->screen, gSelection.cells);
  bool ansi = gConsoleHost.ansiClipboard != 0;
  size_t unit = ansi ? 1 : sizeof(uint16_t);
  // One zeroed unit more than the text ends the string: 10 characters take 11 bytes as ANSI and 22
  // as Unicode.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (text.size() + 1) * unit);
  if (memory) {
    uint8_t* copy = static_cast<uint8_t*>(GlobalLock(memory));
    for (size_t i = 0; i < text.size(); i++) {
      if (ansi) {
        copy[i] = static_cast<uint8_t>(text[i]);
      } else {
        memcpy(copy + i * unit, &text[i], unit);
      }
    }
    GlobalUnlock(memory);
    bool taken = false;
    if (OpenClipboard(gConsoleHost.frame)) {
      EmptyClipboard();
      taken = SetClipboardData(ansi ? CF_TEXT : CF_UNICODETEXT, memory) != nullptr;
      CloseClipboard();
    }
    // Once SetClipboardData succeeds the system owns the memory. In the other cases it is still
    // ours to free.
    if (!taken) GlobalFree(memory);
  }
  CancelConsoleSelection();
}

bool PasteClipboard(HWND window) {
  if (!IsConsoleWindow(window) || !IsPasteDone()) return false;
  if (!OpenClipboard(gConsoleHost.frame)) return false;
  char* text = nullptr;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* clip = static_cast<const char*>(GlobalLock(data))) {
      // The clipboard's memory may be used only while the clipboard is open, so the thread gets a
      // copy.
      text = DuplicateString(clip);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  if (!text) return false;
  ConsolePaste* paste = AllocateRecord<ConsolePaste>();
  paste->window = window;
  paste->text = text;
  // Set before the thread exists; otherwise a quick paste could end first and the flag would then
  // stay at 1.
  InterlockedExchange(&gPasteRunning, 1);
  HANDLE thread = CreateThread(nullptr, 0, PasteThreadProc, paste, 0, nullptr);
  if (!thread) {
    // With no thread to finish the paste, the record and the flag are cleaned up here.
    EndConsolePaste(paste);
    return false;
  }
  CloseHandle(thread);
  return true;
}

void EndConsolePaste(ConsolePaste* paste) {
  // The memory goes first and the flag last, so IsPasteDone turns true only when the record is
  // gone.
  FreeMemory(paste->text);
  FreeMemory(paste);
  InterlockedExchange(&gPasteRunning, 0);
}

// Exchanging 0 for 0 changes nothing; it is an atomic read of a flag that the paste thread clears.
bool IsPasteDone() { return InterlockedCompareExchange(&gPasteRunning, 0, 0) == 0; }
