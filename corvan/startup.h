// The start-up core: every start-up step of the main program in its fixed
// order, on the GUI thread, with the frame already shown. A step that
// fails ends the program; there is no partial start-up.
#pragma once
#include <windows.h>

// The board monitor thread, started last.
HANDLE RunStartUp();
