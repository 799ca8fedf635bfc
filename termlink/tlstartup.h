// The pipe terminal's start-up: its configuration passes and the steps
// between the command line and the console windows.
#pragma once
#include <cstdint>

// Pass 1 (settings, then the log-in when User is set) or pass 2 (the CON
// lines; in pipe-name mode the pipe names of the command line).
void TermlinkConfigPass(uint32_t pass);

// The frame title, both passes, the Title setting, the splash, the
// priority class and the critical-error mode.
void TermlinkStartUp();
