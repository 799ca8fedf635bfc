// Millisecond timing, with the debug-mode rule for waits on the firmware.
#pragma once
#include <cstdint>
#include <cstddef>
#include <ctime>

struct tm LocalNow();

// Milliseconds since the first call (which returns 0).
uint32_t ElapsedMs();
// ElapsedMs() - start >= ms, in unsigned arithmetic (so it survives wrap).
bool HasElapsed(uint32_t start, uint32_t ms);
// HasElapsed, except in debug mode: then true only while a key press waits in
// the program's console input, whatever the time.
bool TimeoutExpired(uint32_t start, uint32_t ms);

void SetDebugMode(bool on);
bool DebugMode();

// Formats a time as "%Y-%m-%d %H:%M:%S " (with the trailing blank).
void FormatLogTime(const struct tm& time, char* out, size_t size);
