// The console debugger on the ODT unit: its thread body, over the ODT
// console, the board and the CPU unit.
#pragma once

// Starts the debugger on this program's ODT console, board and CPU unit;
// never returns. The program puts it in gConsoleDebuggerThread (odt.h)
// before the device pass.
void ConsoleDebuggerThread();
