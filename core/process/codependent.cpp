/*
 * Starts helper processes and ties their lifetime to the emulator's in both directions. Each start
 * makes a record that the watcher thread and the close-at-exit list may both hold, so it is not
 * freed once the process exists. A watcher waits for its process to end and may then send WM_CLOSE
 * to the frame; the exit path walks the list and sends WM_CLOSE to the processes' windows. The
 * host data must be set before the first start, because both the start and the watcher read it.
 */
#include "core/process/codependent.h"

#include "core/hooks.h"
#include "core/log/initmsg.h"
#include "core/log/syserror.h"
#include "core/util/memory.h"

namespace {

// Without creation flags this is only the stack committed at first; the reserve comes from the
// program's own header.
constexpr DWORD WATCHER_STACK_SIZE = 1024;
// How long the exit path waits for one window to answer WM_CLOSE, so that a
// program that no longer answers cannot hang the exit.
constexpr UINT CLOSE_WINDOW_TIMEOUT_MS = 2000;

CodependentHost gHostSetUp;
CodependentProcess* gCloseAtExit;  // newest first

}  // namespace

BOOL(WINAPI* gCodependentCreateProcess)(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                        LPVOID, LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION) = CreateProcessA;

void CodependentSetHost(const CodependentHost& host) { gHostSetUp = host; }

uint32_t StartCodependentProcess(const char* commandLine, uint32_t idleDelayMs, bool watch,
                                 bool closeAtExit, CodependentExitCallback exitCallback,
                                 uintptr_t exitArgument) {
  char text[512];
  LogInitMessage("Starting co-dependent process %s", commandLine);
  CodependentProcess* record = AllocateRecord<CodependentProcess>();
  record->commandLine = commandLine;
  record->exitCallback = exitCallback;
  record->exitArgument = exitArgument;

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  char* line = DuplicateString(commandLine);  // the system may write into it
  // The default error mode: the process decides for itself how the system
  // shows it its failures, rather than inheriting the emulator's choice.
  BOOL created = gCodependentCreateProcess(nullptr, line, nullptr, nullptr, FALSE,
                                           CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE,
                                           nullptr, nullptr, &startup, &record->processInformation);
  // Read before FreeMemory, which could overwrite the thread's last error.
  DWORD error = GetLastError();
  FreeMemory(line);
  if (!created) {
    FreeMemory(record);
    ConfigError("CreateProcess '%s' failed (error %lu): %s", commandLine, error,
                SystemErrorReason(error, text, sizeof text));
  }

  if (watch) {
    HANDLE watcher =
        CreateThread(nullptr, WATCHER_STACK_SIZE, CodependentWatcher, record, 0, nullptr);
    if (!watcher) {
      error = GetLastError();
      ConfigError("WinExecTerminate task create failed (error %lu): %s", error,
                  SystemErrorReason(error, text, sizeof text));
    }
    // Closing the handle does not stop the thread; nobody waits for it.
    CloseHandle(watcher);
  }

  if (closeAtExit) {
    record->next = gCloseAtExit;
    gCloseAtExit = record;
  }

  if (idleDelayMs != 0) {
    DWORD result = WaitForInputIdle(record->processInformation.hProcess, idleDelayMs);
    // A time-out leaves no error code to explain, so it has its own message; the other non-zero
    // result is WAIT_FAILED, whose reason is in GetLastError.
    if (result == WAIT_TIMEOUT) {
      ConfigError("%s did not go idle within the specified %lu millisecond Delay", commandLine,
                  static_cast<unsigned long>(idleDelayMs));
    }
    if (result != 0) {
      error = GetLastError();
      ConfigError("Error trying to wait for %s to go idle (error %lu): %s", commandLine, error,
                  SystemErrorReason(error, text, sizeof text));
    }
  }

  Sleep(*gHostSetUp.winExecDelayMs);
  return record->processInformation.dwProcessId;
}

DWORD WINAPI CodependentWatcher(void* parameter) {
  auto* record = static_cast<CodependentProcess*>(parameter);
  CodependentHost host = gHostSetUp;
  // Waiting for start-up first keeps a process that ends at once from closing a half-started
  // emulator. The event is manual-reset, so one watcher passing does not hold up the others.
  WaitForSingleObject(host.startupComplete, INFINITE);
  WaitForSingleObject(record->processInformation.hProcess, INFINITE);
  bool close = record->exitCallback ? record->exitCallback(record->exitArgument) != 0 : true;
  // Asked after the callback, as the exit may have begun during either wait or the callback.
  // SendMessageA blocks this thread until the frame has handled the message.
  if (close && !host.exitBegun()) SendMessageA(host.frame, WM_CLOSE, 0, 0);
  return 0;
}

BOOL CALLBACK CloseProcessWindows(HWND window, LPARAM processId) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // For an owned pop-up GetParent returns the owner, so dialogs of that kind are passed over and
  // only their main window is asked.
  if (owner == static_cast<DWORD>(processId) && GetParent(window) == nullptr) {
    DWORD_PTR answer;
    SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                        CLOSE_WINDOW_TIMEOUT_MS, &answer);
  }
  return TRUE;
}

void CloseCodependentWindows() {
  while (CodependentProcess* record = gCloseAtExit) {
    // Unlinked before its windows are asked, so a second call finds an empty list. Starting A and
    // then B closes B's windows first.
    gCloseAtExit = record->next;
    EnumWindows(CloseProcessWindows, static_cast<LPARAM>(record->processInformation.dwProcessId));
  }
}
