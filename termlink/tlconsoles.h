// The pipe terminal's rules for its console windows: every console is
// alike (no debugger console, no run state), Alt+0 to Alt+9 bring the
// console of that unit number forward, and keys use only the fixed
// virtual-key table (KEYDOWN lines of VT100.CNF have no effect here).
#pragma once
#include <windows.h>

constexpr char TERMLINK_CONSOLE_CLASS[] = "TERMLINKConsole";

// Fills gConsoleHost for the frame: the class TERMLINKConsole, the
// properties key, the window-creation rule (the system menu's Reset).
void SetUpTermlinkConsoleHost(HINSTANCE instance, HWND frame, HWND mdiClient, void (*selectionChanged)());

// Called by the message loop before translation: 1 when the message was
// consumed.
int PreTranslateConsoleKey(MSG* message);
