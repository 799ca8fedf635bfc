// The part of a console that its window and its screen share. The thread
// that changes the screen marks the changed cells through the screen's
// callbacks and hands the bounding rectangle to the window in a repaint
// message, then waits up to 20 ms until the window painted it, so output
// never runs far ahead of the painting and repaints stay batched.
//
// The main program's console units and the pipe terminal's consoles embed a
// ConsoleDisplay as the first member of their records, so that the record,
// its display and the screen's owner are one address.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "console/terminal/screen.h"
#include "console/terminal/terminal.h"

// Messages to a console window.
constexpr UINT WM_CONSOLEREPAINT = WM_USER + 4;  // wParam REPAINT_*, lParam the cell rectangle
constexpr UINT WM_CONSOLESIZE = WM_USER + 5;     // the screen's size changed: wParam rows, lParam columns

// wParam of WM_CONSOLEREPAINT. ALL and SCROLLED cancel a selection in the
// window, OUTPUT does not; any other value only releases the writer.
enum : WPARAM {
  REPAINT_ALL = 0,       // the whole window, background erased
  REPAINT_SCROLLED = 1,  // the rectangle, after a scroll or a line-size change
  REPAINT_OUTPUT = 2,    // the rectangle, after output
};

// Changes marked before the writer hands them to the window.
constexpr uint32_t REPAINT_BATCH = 400;
constexpr DWORD REPAINT_WAIT_MS = 20;

struct ConsoleDisplay {
  TerminalScreen* screen;
  Terminal* terminal;  // null for the debugger console, which has no emulator
  const char* name;    // window title and the name of its saved placement
  uint16_t width;      // configured columns
  uint16_t debugger;   // 1: the debugger console
  uint32_t cursorHidden;  // the cursor is never shown
  // Byte 0 cursor shown, byte 1 the cursor's row is double width, byte 2
  // row, byte 3 column of the displayed cursor. Written by the screen's
  // thread, read by the window (CursorWordOf).
  uint32_t cursorWord;
  HANDLE repaintEvent;  // manual reset: the window painted a repaint message
  HWND window;          // null until the window exists (WindowOf, SetDisplayWindow)
  // The bounding rectangle of the changes marked since the last repaint
  // message; written only by the thread that changes the screen.
  uint32_t dirtyCount;
  int32_t dirtyFirstColumn, dirtyFirstRow, dirtyLastColumn, dirtyLastRow;
};

// The fields that two threads share.
inline uint32_t CursorWordOf(ConsoleDisplay* display) {
  return std::atomic_ref<uint32_t>(display->cursorWord).load();
}
inline HWND WindowOf(ConsoleDisplay* display) { return std::atomic_ref<HWND>(display->window).load(); }
inline void SetDisplayWindow(ConsoleDisplay* display, HWND window) {
  std::atomic_ref<HWND>(display->window).store(window);
}

// Sets up the display of a screen: a manual-reset repaint event (false when
// it cannot be made), the screen's owner and its nine callbacks. The screen
// is left detached.
bool ConsoleDisplayInit(ConsoleDisplay* display, TerminalScreen* screen);
// The display that owns a screen (its owner).
inline ConsoleDisplay* DisplayOfScreen(TerminalScreen* screen) {
  return static_cast<ConsoleDisplay*>(screen->owner);
}

// Grows the dirty rectangle by a cell rectangle and counts one change.
void ConsoleMarkCells(ConsoleDisplay* display, int32_t firstColumn, int32_t firstRow, int32_t lastColumn,
                      int32_t lastRow);
// When changes are marked and the window exists: a repaint message with the
// rectangle, then a wait of up to 20 ms until the window painted it.
void ConsoleFlush(ConsoleDisplay* display, WPARAM kind);
// Flushes with REPAINT_OUTPUT once REPAINT_BATCH changes are marked.
void ConsoleFlushBatch(ConsoleDisplay* display);

// The cell rectangle of a repaint message: 8 bits per coordinate.
inline LPARAM PackRepaintRectangle(int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow) {
  return static_cast<LPARAM>((static_cast<uint32_t>(firstColumn & 0xFF) << 24) |
                             (static_cast<uint32_t>(firstRow & 0xFF) << 16) |
                             (static_cast<uint32_t>(lastColumn & 0xFF) << 8) | static_cast<uint32_t>(lastRow & 0xFF));
}

// Bytes 1-3 of the cursor word (byte 0 is kept).
void PackCursorWord(ConsoleDisplay* display, bool wide, uint32_t row, uint32_t column);
void UnpackCursorWord(uint32_t word, bool* wide, uint32_t* row, uint32_t* column);
inline bool CursorWordShown(uint32_t word) { return (word & 0xFF) != 0; }
