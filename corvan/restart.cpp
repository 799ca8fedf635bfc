/*
 * Starts the next instance with handle inheritance on and tells it, on its command line, which
 * handle to wait for.
 */
#include "corvan/restart.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/config/settings.h"
#include "core/util/memory.h"

bool LaunchRestartInstance() {
  HANDLE self = OpenProcess(SYNCHRONIZE, TRUE, GetCurrentProcessId());
  if (!self) return false;
  const char* commandLine = gSettings.restartCommandLine ? gSettings.restartCommandLine : "";
  // The suffix needs 13 bytes: 4 for " /W:", 8 digits and the terminating zero.
  size_t size = strlen(commandLine) + 16;
  char* line = static_cast<char*>(Allocate(size));
  snprintf(line, size, "%s /W:%08lX", commandLine,
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(self) & 0xFFFFFFFFu));
  STARTUPINFOA startup;
  GetStartupInfoA(&startup);
  PROCESS_INFORMATION process;
  BOOL started = CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  FreeMemory(line);
  if (started) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // The new instance holds its own inherited copy.
  CloseHandle(self);
  return started != FALSE;
}
