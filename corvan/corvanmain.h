// The main program's entry: the platform check, the frame window, the
// command line, the start-up core and the message loop. The two builds of
// the program (the product and the simulator build) call it from their
// WinMain.
#pragma once
#include <windows.h>

// The WM_QUIT message's wParam when the loop ends (every exit normally
// ends the process through the exit path first); 0 after the platform
// message.
int CorvanMain(HINSTANCE instance, int show);
