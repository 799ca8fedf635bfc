// Messages that other threads send or post to the frame window, so that
// window work stays on the GUI thread. The remote-control pipe's messages
// (WM_USER + 9 to + 18) are declared with the pipe (core/pipes/controlpipe.h).
#pragma once
#include <windows.h>

constexpr UINT WM_CREATECONSOLE = WM_USER + 0;  // wParam console, lParam rows << 16 | columns
constexpr UINT WM_RUNSTATE = WM_USER + 1;       // wParam 1 running, 0 halted; lParam 0 moves the hot spots
constexpr UINT WM_PROGRESSTEXT = WM_USER + 2;   // lParam the text
constexpr UINT WM_TAPEDISMOUNT = WM_USER + 6;   // wParam ask flag, lParam unit
constexpr UINT WM_UNITSTATUS = WM_USER + 7;     // lParam unit
constexpr UINT WM_CAPTUREERROR = WM_USER + 8;   // lParam unit

// The program's own messages, after those above.
constexpr UINT WM_RUNCALL = WM_USER + 19;       // wParam a function of one pointer, lParam its argument
constexpr UINT WM_AUTOSHUTDOWN = WM_USER + 20;  // the PDP-11 asked to shut down
