// What the console windows and the console units need of the program around
// them. The program fills gConsoleHost before the first console exists: the
// main program from its frame (class "CorvanConsole", the processor's run
// state and the debugger console's rules), the pipe terminal from its own.
#pragma once
#include <windows.h>

#include <cstdint>

struct ConsoleWindow;

struct ConsoleHost {
  HINSTANCE instance;
  HWND frame;                // receives WM_CREATECONSOLE, WM_CAPTUREERROR; owns the blink timer
  HWND mdiClient;            // the console windows are its children
  const char* className;     // the console window class (RegisterConsoleWindowClass)
  const char* registryKey;   // key below HKEY_CURRENT_USER of the saved placements; null: none
  uint32_t frameActive;      // the frame's note of WM_NCACTIVATE
  // Copy puts ANSI text, one byte per cell, on the clipboard in place of
  // Unicode text (the pipe terminal on Windows other than NT).
  uint32_t ansiClipboard;
  // (The consoles-maximised flag is gConsolesMaximised of properties.h.)

  // Each may be null.
  // The placement rules of a console window's show change (restore 1,
  // maximise 3, minimise 7); null: the window's default handling.
  void (*ShowConsoleWindow)(HWND window, int command);
  // A selection ended: menu commands may change their state.
  void (*SelectionChanged)();
  // A console window was created: the program remembers the windows it
  // treats apart and may add system-menu entries.
  void (*WindowCreated)(ConsoleWindow* window);
  // Whether the cursor may show in this focused console window of the
  // active frame; null: whenever its cursor word says shown.
  bool (*CursorAllowed)(ConsoleWindow* window);
  // A key typed into a console window (WM_CHAR and translated key-downs);
  // null: straight to the terminal.
  void (*Key)(HWND window, uint16_t keyCode);
};

extern ConsoleHost gConsoleHost;
