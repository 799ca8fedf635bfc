// How long a test waits on a program, a window or a thread before it calls
// it hung. The waits end as soon as what they wait for happens, so the limit
// costs nothing when all is well; it is long because under Wine one server
// carries every test program of a run, and in a crowd a single step of a
// dialog (a box shown, a button pressed, a window destroyed) has been seen
// to take several seconds.
#pragma once
#include <cstdint>

constexpr uint32_t HANG_WAIT_MS = 60000;
