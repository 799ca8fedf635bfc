// File > Dump Memory Image: the PDP-11's memory and the board's x86 memory
// into two files of 1 KB blocks, <name>.m11 and <name>.m86, named and
// counted in an extension of the system's save dialog.
#pragma once
#include <windows.h>

// The command, on the GUI thread with the PDP-11 halted.
void DumpMemoryImages(HWND frame);

// The save dialog's hook for template 900.
UINT_PTR CALLBACK DumpOptionsHookProc(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
