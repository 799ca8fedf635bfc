// The timer thread's loop, apart from the Win32 thread that runs it.
#pragma once
#include <cstdint>

#include "core/framework/timer.h"

// Allocates a timer (last run = now, disabled, period 0) and links it at
// the head of the list.
Timer* LinkTimer(void (*callback)(Timer* timer));

// One pass over the list: runs the callbacks that are due and returns the
// milliseconds to sleep until the next is due (at most 1000). While the
// thread is held it runs no callback and returns 0.
uint32_t RunTimerPass();

// The thread procedure's body: waits while held, runs passes, sleeps
// between them. Never returns.
[[noreturn]] void TimerThreadLoop();
