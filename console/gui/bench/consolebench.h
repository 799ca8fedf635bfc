// What the console output benches share (the main program's console road
// and the pipe terminal's): the program hooks of a bench, the scrolling
// stream, the clock, and the wait for the stream's end on a painted screen.
#pragma once
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "console/gui/tests/consoletestframe.h"

using BenchClock = std::chrono::steady_clock;

double SecondsSince(BenchClock::time_point start);

// Lines of 78 characters with CR LF, numbered from 000000: every line
// scrolls the screen once the first screenful is written.
std::string ScrollingStream(size_t lines);
// The number that starts the stream's last line.
std::string LastLineNumber(const std::string& stream);

// Counts the repaint messages the frame's loop sees into *repaints.
void CountRepaints(ConsoleTestFrame* frame, uint32_t* repaints);
// Pumps the frame's messages until the writer is done and the screen's row
// starts with text; false when it did not within 120 s.
bool PumpUntilRowShows(ConsoleTestFrame* frame, const volatile LONG* done, const TerminalScreen* screen, uint32_t row,
                       const std::string& text);
