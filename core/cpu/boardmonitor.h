// The board monitor: a thread that checks the board and the x86 every
// 10 ms, sees that asked-for halts and continues happen in time and keeps
// the front panel's lights and LEDs current. Every failure it finds ends
// the program.
#pragma once
#include <windows.h>

// Starts the monitor thread (last step of start-up) and returns its handle;
// a thread that cannot be created ends the program.
HANDLE StartBoardMonitor();

// One check, as the thread makes it every 10 ms.
void BoardMonitorPass();

// The front panel's lights and LEDs shown again, after every check; null:
// no panel. It must not wait for the GUI thread.
extern void (*gBoardMonitorPanelRefresh)();
