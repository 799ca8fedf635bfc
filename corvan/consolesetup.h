// What the console windows and units need of the main program: its frame,
// its console window class, and its rules for the windows.
#pragma once

constexpr char CONSOLE_CLASS[] = "CorvanConsole";

// Fills gConsoleHost from the program's windows (gProgram) and settings;
// before the first console exists.
void SetUpConsoleHost();
