// The main program's program hooks: the shared code's fatal calls all end
// in the exit path; a paste types its text into a console window by the
// main program's console rules.
#include <cstdarg>

#include "console/gui/consolekeys.h"
#include "core/config/reader.h"
#include "core/hooks.h"
#include "corvan/exitpath.h"

void FatalExit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  RunExitPath(false, format, args);
}

void ConfigError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ConfigErrorAtRunningReader(format, args);
}

void OutOfMemory() { FatalExit("Out of memory"); }

void PasteThread(void* paste) { RunConsolePaste(static_cast<ConsolePaste*>(paste)); }
