// The pipe terminal's entry: window classes, menu and frame, the command
// line, the properties, the start-up, the console windows and the message
// loop.
#pragma once
#include <windows.h>

int TermlinkMain(HINSTANCE instance, int show);
