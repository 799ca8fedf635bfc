// The program's entry point.
#include <windows.h>

#include "termlink/tlmain.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) { return TermlinkMain(instance, show); }
