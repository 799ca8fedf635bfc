// How consoles beep. The display properties that console windows read
// (font, bold, italic, reverse video, blink mode) and both beep properties
// are the operator's properties (properties.h).
#pragma once

// A console's BEL: a default beep when Beep on Bell is set.
void ConsoleBell();
// A key or input that could not be delivered: a default beep when Beep on
// Error is set.
void ConsoleErrorBeep();
// An unconditional default beep (the debugger console's BEL).
void ConsoleBeep();

// What makes the sound; tests count beeps through it.
extern void (*gConsoleBeepSound)();
