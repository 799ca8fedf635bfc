// Console windows: one MDI child of the frame per console, painting the
// console's screen cell by cell, with the cursor, blinking through palette
// animation, mouse selection, copy and paste, saved placements and sizes
// from 80 to 132 columns (254 for the debugger console). All of it runs on
// the GUI thread except a paste, which runs on a thread of its own and only
// types keys. What differs between programs comes through gConsoleHost
// (consolehost.h).
#pragma once
#include <windows.h>

#include <cstdint>

#include "console/gui/consoledisplay.h"
#include "console/gui/consolelayout.h"
#include "console/gui/consolelooks.h"

constexpr uint32_t MAX_CONSOLE_WINDOWS = 102;
constexpr UINT IDM_CONSOLERESET = 7900;  // system menu and WM_COMMAND: reset the terminal
constexpr UINT_PTR BLINK_TIMER_ID = 0;   // on the frame
constexpr UINT BLINK_TIMER_MS = 218;
// Output is drawn at once when the window drew nothing for this long, else
// when the interval is over (a timer of the console window); the writer,
// released by each repaint message, is never more than that ahead of what
// the window shows.
constexpr DWORD PAINT_INTERVAL_MS = 10;
constexpr UINT_PTR PAINT_TIMER_ID = 1;  // on the console window

enum ConsoleWindowState : uint32_t {
  CONSOLE_NEW = 0,
  CONSOLE_PLACED = 1,     // new, with a saved placement
  CONSOLE_MINIMISED = 2,
  CONSOLE_OPEN = 3,       // shown normally or maximised: painting allowed
};

// Window long 0 of a console window; allocated before the window is created,
// freed when it is destroyed.
struct ConsoleWindow {
  uint32_t state;  // ConsoleWindowState
  int32_t normalLeft, normalTop, normalRight, normalBottom;  // saved normal rectangle
  int32_t iconX, iconY;                                      // saved minimised position
  int32_t clientWidth, clientHeight;
  uint32_t columns, rows;  // the screen size shown
  int32_t leftMargin, topMargin;
  int32_t cellWidth, cellHeight;
  uint32_t focused;
  uint32_t paletteRealized;
  HFONT fonts[CONSOLE_FONT_COUNT];
  struct ConsoleGlyphs* glyphs;  // where each glyph sits in its cell (consolefonts.cpp)
  LookPlane drawn;   // what the pixels show (consolepaint.cpp)
  LookPlane wanted;  // what a refresh wants them to show
  HRGN uncovered;    // what moving pixels could not bring
  ConsoleDisplay* console;
  HWND window;
  uint32_t startMinimised;
  // Changes handed over by repaint messages and not drawn yet: while
  // output pours in, the window draws them at most once a paint interval.
  uint32_t pending;  // 0 none, else 1 + whether a band scrolled
  int32_t pendingFirstColumn, pendingFirstRow, pendingLastColumn, pendingLastRow;
  DWORD lastDrawn;     // tick count of the last drawing of changes
  uint32_t timerSet;   // the paint timer will draw them
};

// Registers the console window class: redrawn on size, double clicks,
// window long 0 for the record, no background (the window paints all).
bool RegisterConsoleWindowClass(HINSTANCE instance, const char* className, HICON icon);
LRESULT CALLBACK ConsoleWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The frame's WM_CREATECONSOLE: a console whose window CreateConsoleWindows
// will make (at most MAX_CONSOLE_WINDOWS; later ones get none).
void QueueConsoleWindow(ConsoleDisplay* console, uint32_t rows, uint32_t columns);
// Creates the windows of the queued consoles, the debugger console's last
// and minimised; leaves the first normal console on top with the focus.
void CreateConsoleWindows();

// The frame's palette, pens and blink timer. Failure ends the program.
void CreateBlinkPalettes(HWND frame);
// The frame's WM_TIMER of the blink timer: the next blink phase.
void AnimateBlinkPalette(HWND frame);
// Blinking follows the blink mode, the frame's activity and the display.
void UpdateBlinkState();
// Selects and realises the palette in use; every console window realises it
// again when it next paints. 1 when the palette changed system colours.
int RealizeConsolePalette(HWND window);
// Fonts and cell sizes again for every open console window (the font
// properties changed), which is then repainted.
void RecreateConsoleFonts();

// Console windows in creation order.
uint32_t ConsoleWindowCount();
HWND ConsoleWindowAt(uint32_t index);
bool IsConsoleWindow(HWND window);
// Null for a window that is no console window.
ConsoleWindow* ConsoleWindowOf(HWND window);
// The console window that last had the keyboard focus, or null.
HWND LastFocusedConsoleWindow();

// Brings a console window forward (restoring it from an icon to its saved
// rectangle unless the consoles are maximised); 0 for no window.
int ActivateConsoleWindow(HWND window);
// Minimises a console window to its saved icon position without activating
// it; the activation moves on when it was the active one. 0 for no window.
int MinimiseConsoleWindow(HWND window);
// Redraws the cell under the cursor.
void InvalidateCursorCell(HWND window);

// Edit > Copy: the selection as Unicode text on the clipboard; the selection
// is then cancelled.
void CopySelection();
// Whether a selection exists (the Copy command's state).
bool ConsoleSelectionPresent();
void CancelConsoleSelection();

// A paste in progress: the program's PasteThread hook gets it, types the
// text, then calls EndConsolePaste.
struct ConsolePaste {
  HWND window;  // the target console window
  char* text;   // the clipboard's text (heap)
};
// Edit > Paste: starts the program's paste hook on a thread for the window
// with the clipboard's text. False when no paste could start.
bool PasteClipboard(HWND window);
// Frees the text and marks the paste finished.
void EndConsolePaste(ConsolePaste* paste);
// No paste is running.
bool IsPasteDone();

// The key-down part of key pre-translation: the key code of a WM_KEYDOWN or
// WM_SYSKEYDOWN (with the debugger console's reduced table), 0 when Windows
// keeps the key.
int TranslateConsoleKeyDown(const MSG* message, bool reducedTable, uint16_t* code);
// A NumLock or ScrollLock key-up: press and release the key again, which
// undoes the lock's toggle (the simulated keys carry scan code 0).
void UndoLockToggle(const MSG* message);
// The frame's or program's handling of one key for a console window:
// gConsoleHost.Key, else the terminal's putKey.
void ConsoleWindowKey(HWND window, uint16_t keyCode);
