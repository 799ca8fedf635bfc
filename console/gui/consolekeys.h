// The main program's rules for its console windows. Keys and pastes follow
// the processor's run state: while it runs they go to the ordinary consoles
// and a key in the debugger console's window puts that window away; while it
// is halted the debugger console takes them (into its key ring), and so does
// the console whose firmware flag takes input while halted (or every
// console, with the HaltedConsoleInput setting). Alt+0 to Alt+9 and Alt+O
// bring consoles forward.
#pragma once
#include <windows.h>

#include <cstdint>

#include "console/gui/consolewindow.h"

// Fills the rules of gConsoleHost (window creation, cursor, keys).
void InstallConsoleRules();

// The frame's WM_RUNSTATE for the consoles: with the hot spots, a halt
// brings the debugger console forward (else the console that takes input
// while halted) and running again puts the debugger console away; the
// focused console's cursor cell is redrawn in every case.
void ConsoleRunStateChanged(bool running, bool moveHotSpots);

// The debugger console's window and the console window that takes input
// while the processor is halted (none when there is a debugger console);
// null when there is none.
HWND OdtWindow();
HWND HaltInputWindow();

// Called by the message loop before translation: 1 when the message was
// consumed.
int PreTranslateConsoleKey(MSG* message);
// Routes one key typed into a console window.
void ConsoleKey(HWND window, uint16_t keyCode);
// The window may take a paste now.
bool CanPaste(HWND window);
// What the main program's PasteThread hook runs: the text typed into the
// target, with the PasteDelays pauses; a target that may not take input, or
// a byte it refuses, ends the paste with a beep.
void RunConsolePaste(ConsolePaste* paste);

// The processor's run state, kept by the CPU unit.
bool IsJ11Halted();
