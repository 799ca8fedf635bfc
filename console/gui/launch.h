// Programs the GUI starts for the user (the configuration editor, the
// manual viewer): one at a time each, watched by a waiter thread that only
// sets and clears the running flag.
#pragma once
#include <windows.h>

#include <atomic>

struct LaunchedProgram {
  PROCESS_INFORMATION process;  // of the last one started
  std::atomic<bool> running;
};

// Brings the running program's windows to the top; false when none runs.
bool RaiseLaunchedProgram(LaunchedProgram* program);

// Starts the command line as a new process (no inherited handles, default
// start-up information) and its waiter thread (1024-byte stack, given the
// record); false when it cannot start, with nothing left running.
bool StartLaunchedProgram(LaunchedProgram* program, char* commandLine, LPTHREAD_START_ROUTINE waiter);

// What a waiter thread does: clears the running flag when the process has
// ended.
DWORD WaitForLaunchedProgram(LaunchedProgram* program);

// Window-enumeration callback; lParam a PROCESS_INFORMATION: every
// top-level window of that process and thread is restored from an icon and
// brought to the top.
BOOL CALLBACK RaiseProcessWindows(HWND window, LPARAM processInformation);
