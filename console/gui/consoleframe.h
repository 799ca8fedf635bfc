// What a program's frame window hands to its console windows: the queue of
// new consoles, the blink timer, its activation, the palette messages and
// the console windows' placement.
// The main program and the pipe terminal call these from their frame window
// procedures.
#pragma once
#include <windows.h>

// The frame's WM_CREATECONSOLE (wParam the console, lParam rows << 16 |
// columns).
void OnCreateConsoleMessage(WPARAM wParam, LPARAM lParam);
// WM_TIMER: the blink timer's tick; false for another timer.
bool OnConsoleTimer(HWND frame, WPARAM timerId);
// WM_NCACTIVATE: the frame became active or inactive (blinking in the
// foreground only follows it).
void OnFrameActivation(bool active);
// WM_WININICHANGE: the display may have changed to or from one with a
// palette, which decides how blinking is drawn.
void OnSystemSettingsChange();
// WM_QUERYNEWPALETTE and WM_PALETTECHANGED: the console palette is
// realised again unless the frame itself changed it.
void OnPaletteMessage(HWND frame, UINT message, WPARAM wParam);
// Restores (1), minimises (7) or maximises (3) a console window, keeping
// its normal rectangle and icon position in its record and the
// consoles-maximised flag.
void ShowConsoleWindow(HWND window, int showCommand);
