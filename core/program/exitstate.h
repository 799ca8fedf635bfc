// The exit path's program-wide state. Every thread may read it; the flags
// change only as the exit path and its triggers say.
#pragma once
#include <windows.h>

#include <cstddef>

constexpr size_t FATAL_MESSAGE_SIZE = 2000;  // what the final dialogs show

struct ExitState {
  volatile LONG exiting;       // the exit path has begun
  volatile LONG exitCode;      // -1 until an orderly exit sets 0
  volatile LONG restart;       // start a new instance at the end
  volatile LONG autoShutdown;  // the PDP-11 asked for this exit
  char fatalMessage[FATAL_MESSAGE_SIZE + 1];
};

extern ExitState gExit;

// True once the exit path has begun.
bool ExitBegun();
