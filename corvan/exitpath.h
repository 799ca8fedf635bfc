// The one way out of the main program. Every exit, orderly or fatal, runs
// the same path once: it releases the devices, keeps or deletes the crash
// log, has the final notice shown, closes the board and the remote-control
// pipe, starts a new instance when asked and ends the process.
#pragma once
#include <cstdarg>

// Creates the exit lock (start-up, before anything can fail on another
// thread).
void ExitLockInit();

// The exit path; never returns. An orderly exit (Shutdown) ends with code
// 0 and, when the PDP-11 asked for it, is an automatic shutdown; every
// other exit keeps the code -1. A null format is an exit without a
// message. The first thread to enter runs it; a second entry on the same
// thread (a Delete operation that fails) ends the process at once with the
// code then in force, and other threads wait until the process has ended.
[[noreturn]] void RunExitPath(bool orderly, const char* format, va_list args);

// The orderly exit: halts a running J11, waits until it reports the halt,
// then runs the exit path with code 0. Returns only when the exit path has
// already begun (on this or another thread). The message is plain text.
void Shutdown(const char* message);
