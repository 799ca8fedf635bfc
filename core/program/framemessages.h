// Messages that other threads send or post to the frame window, so that
// window work stays on the GUI thread. Those of the modules that send them
// are declared with them: the consoles' (WM_USER + 0 and + 8,
// console/units/console.h), the disks' and tapes' (+ 6 and + 7,
// devices/disk/storageframe.h), the remote-control pipe's (+ 9 to + 18,
// core/pipes/controlpipe.h).
//
// Any window of the desktop can send the frame these too. Where the
// parameters name an object of the program (a text, a console, a unit) the
// message goes with SendOwnMessage or PostOwnMessage and the frame reads
// the object only from a message it takes (ownmessages.h); a cross-thread
// call is looked up among the waiting calls (guithread.h); the pipe's
// carry the serial number of the client they serve (controlpipe.h).
#pragma once
#include <windows.h>

constexpr UINT WM_RUNSTATE = WM_USER + 1;       // wParam 1 running, 0 halted; lParam 0 moves the hot spots
constexpr UINT WM_PROGRESSTEXT = WM_USER + 2;   // lParam the text (SendOwnMessage)

// The program's own messages, after those above.
constexpr UINT WM_RUNCALL = WM_USER + 19;       // lParam a call waiting in RunOnGuiThread (guithread.h)
constexpr UINT WM_AUTOSHUTDOWN = WM_USER + 20;  // the PDP-11 asked to shut down
