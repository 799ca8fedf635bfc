// The pipe terminal's program hooks: every fatal call of the shared code
// ends in its exit path; a paste types into the console's pipe.
#include <cstdarg>

#include "console/gui/consolewindow.h"
#include "core/config/reader.h"
#include "core/hooks.h"
#include "termlink/pipeconsole.h"
#include "termlink/tlexit.h"

void FatalExit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  TermlinkExitPath(format, args);
}

void ConfigError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ConfigErrorAtRunningReader(format, args);
}

void OutOfMemory() { FatalExit("Out of memory"); }

void PasteThread(void* paste) { RunPipePaste(static_cast<ConsolePaste*>(paste)); }
