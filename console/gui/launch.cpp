/*
 * Starts a program, remembers it in a LaunchedProgram record and finds its windows again when the
 * user asks for it a second time. The running flag links the threads: the starter sets it, the
 * waiter clears it when the process ends, and RaiseLaunchedProgram reads it to decide whether
 * there is anything to raise. Callers try RaiseLaunchedProgram first and start a program only when
 * it returns false.
 */
#include "console/gui/launch.h"

bool RaiseLaunchedProgram(LaunchedProgram* program) {
  if (!program->running) return false;
  EnumWindows(RaiseProcessWindows, reinterpret_cast<LPARAM>(&program->process));
  return true;
}

// Call only when the record is not running: the old process handle is closed here, and a waiter
// could still be waiting on it. The record must outlive the waiter, which gets a pointer to it.
bool StartLaunchedProgram(LaunchedProgram* program, char* commandLine, LPTHREAD_START_ROUTINE waiter) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  // The flag is set before the waiter starts, so that a second request
  // made meanwhile raises this program instead of starting another.
  if (program->process.hProcess) CloseHandle(program->process.hProcess);
  if (program->process.hThread) CloseHandle(program->process.hThread);
  program->process = process;
  // Setting this after the thread starts could also overwrite the waiter's clearing of it when the
  // process ends at once.
  program->running = true;
  HANDLE thread = CreateThread(nullptr, 1024, waiter, program, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    program->running = false;
    return true;  // it runs, only unwatched
  }
  // Closing the handle does not stop the thread.
  CloseHandle(thread);
  return true;
}

DWORD WaitForLaunchedProgram(LaunchedProgram* program) {
  WaitForSingleObject(program->process.hProcess, INFINITE);
  program->running = false;
  return 0;
}

BOOL CALLBACK RaiseProcessWindows(HWND window, LPARAM processInformation) {
  const PROCESS_INFORMATION* process = reinterpret_cast<const PROCESS_INFORMATION*>(processInformation);
  DWORD processId = 0;
  DWORD threadId = GetWindowThreadProcessId(window, &processId);
  // TRUE goes on to the next window, so all windows of the main thread are raised, not just the
  // first.
  if (processId != process->dwProcessId || threadId != process->dwThreadId) return TRUE;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(window);
  return TRUE;
}
