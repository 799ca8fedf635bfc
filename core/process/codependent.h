// Programs started beside the emulator (a terminal program on its pipes, an
// application a filter line talks to). A watched process closes the emulator
// when it ends, or lets a callback decide; a process listed for closing at
// exit has its windows asked to close when the emulator exits.
#pragma once
#include <windows.h>

#include <cstdint>

// Called on the watcher thread once the process has ended; 0 keeps the
// emulator running.
typedef uint32_t (*CodependentExitCallback)(uintptr_t argument);

// One per started process; lives until the program ends.
struct CodependentProcess {
  CodependentProcess* next;  // close-at-exit list, newest first
  const char* commandLine;   // the caller's text, not copied
  CodependentExitCallback exitCallback;
  uintptr_t exitArgument;                  // wide enough for the caller's record
  PROCESS_INFORMATION processInformation;  // the handles are never closed
};

// What the watchers need of the program.
struct CodependentHost {
  HANDLE startupComplete;          // manual-reset event, set when start-up is complete
  HWND frame;                      // takes WM_CLOSE to close the emulator
  bool (*exitBegun)();             // true once the exit path has begun
  const uint32_t* winExecDelayMs;  // pause after each start (WinExecDelay)
};

// The system call that creates the processes; tests put a recorder in
// front of it to see what a start asks of the system.
extern BOOL(WINAPI* gCodependentCreateProcess)(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                                               DWORD, LPVOID, LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION);

// Given once, before the first process starts.
void CodependentSetHost(const CodependentHost& host);

// Starts a process from its command line (configuration passes only; errors
// are configuration errors). With idleDelayMs other than 0, waits at most
// that long for it to wait for input. Returns its process id.
uint32_t StartCodependentProcess(const char* commandLine, uint32_t idleDelayMs, bool watch,
                                 bool closeAtExit, CodependentExitCallback exitCallback,
                                 uintptr_t exitArgument);

// The watcher thread of one process: after start-up is complete and the
// process has ended, closes the emulator unless the callback says no or the
// exit path has begun.
DWORD WINAPI CodependentWatcher(void* record);

// Window-enumeration callback of the exit path: asks a top-level window
// without a parent that belongs to the process (lParam) to close, waiting a
// bounded time for an answer. Always goes on.
BOOL CALLBACK CloseProcessWindows(HWND window, LPARAM processId);

// The exit path's step: CloseProcessWindows for every window of every
// process on the close-at-exit list, newest first; empties the list.
void CloseCodependentWindows();
