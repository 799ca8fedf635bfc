// Capture files of the console units and the unit dialogs' status pair.
#include <cstring>

#include "console/gui/consolehost.h"
#include "console/units/consolecommon.h"
#include "core/files/openmode.h"
#include "core/config/options.h"
#include "core/config/settings.h"
#include "core/hooks.h"
#include "core/process/locked.h"
#include "core/program/ownmessages.h"
#include "core/util/datedname.h"
#include "core/util/memory.h"
#include "core/util/strings.h"

namespace {

// Keeps a console's capture file: naming, opening, writing and closing it, and the status calls
// that look at or change it. The handle itself is the state, and INVALID_HANDLE_VALUE means not
// capturing, so a close has to put that value back. Options set the name and mode first, then
// StartCaptureFromLine opens the file; from then on CaptureWrite and the status calls work under
// captureLock. Failures leave their text in lastError, owned by the record until a newer error
// replaces it or ConsoleChangeStatus hands it out.
void CloseCaptureFile(Console* console) {
  CloseHandle(console->captureHandle);
  console->captureHandle = INVALID_HANDLE_VALUE;
}

}  // namespace

Console* AllocateConsole() {
  Console* console = AllocateRecord<Console>();
  // Set explicitly because a null handle would pass for an open file in the tests below.
  console->captureHandle = INVALID_HANDLE_VALUE;
  console->captureMode = OPEN_MODE_CREATE;
  console->display.width = 80;
  InitializeCriticalSection(&console->inputLock);
  InitializeCriticalSection(&console->captureLock);
  return console;
}

// Takes ownership of localText. The text it replaces goes to LocalFree, so it has to come from the
// Local allocator.
void StoreLastError(Console* console, char* localText) {
  if (console->lastError) LocalFree(console->lastError);
  console->lastError = localText;
}

// The old name is freed before the new one is expanded, so a failed expansion leaves the console
// without a name. A null or empty pattern clears the name and counts as success.
bool SetCaptureFileName(Console* console, const char* pattern) {
  FreeMemory(console->captureName);
  console->captureName = nullptr;
  if (!pattern || !*pattern) return true;
  char error[512];
  console->captureName = ExpandDatedName(pattern, gSettings.startTime, error, sizeof error);
  if (!console->captureName) {
    StoreLastError(console, LocalText(error));
    return false;
  }
  return true;
}

// Does not close a handle already stored, so call it while no capture is open. A failed open
// leaves INVALID_HANDLE_VALUE behind, which is the not-capturing state.
bool OpenCaptureFile(Console* console) {
  DWORD error;
  const char* name = console->captureName ? console->captureName : "";
  console->captureHandle = OpenOutputFile(name, console->captureMode, &error);
  if (console->captureHandle != INVALID_HANDLE_VALUE) return true;
  StoreLastError(console, LocalErrorText(error));
  return false;
}

void CaptureWrite(Console* console, const void* data, uint32_t count) {
  bool failed = false;
  {
    Locked locked(&console->captureLock);
    if (console->captureHandle == INVALID_HANDLE_VALUE || count == 0) return;
    DWORD written = 0;
    if (!WriteFile(console->captureHandle, data, count, &written, nullptr) || written != count) {
      // A short write without an error code is a full disk.
      DWORD error = GetLastError();
      StoreLastError(console, LocalErrorText(error ? error : ERROR_DISK_FULL));
      // Closing after a failure makes later calls return at the handle test, so one failure gives
      // one message. It comes after GetLastError because CloseHandle may change that value.
      CloseCaptureFile(console);
      failed = true;
    }
  }
  if (failed && gConsoleHost.frame) {
    PostOwnMessage(gConsoleHost.frame, WM_CAPTUREERROR, 0, reinterpret_cast<LPARAM>(console->unit));
  }
}

// Any of the three out pointers may be null. The file name is the console's own string, not a
// copy, and lives until SetCaptureFileName next runs.
uint32_t ConsoleQueryStatus(Unit* unit, uint32_t* capturing, const char** fileName, uint32_t* openMode) {
  Console* console = ConsoleOf(unit);
  Locked locked(&console->captureLock);
  if (capturing) *capturing = console->captureHandle != INVALID_HANDLE_VALUE;
  if (fileName) *fileName = console->captureName;
  if (openMode) *openMode = console->captureMode;
  return UNIT_STATUS_CONSOLE | UNIT_STATUS_CHANGEABLE;
}

// capturing carries the wish in and the resulting state out. While a file is open and capture
// stays wanted, the new name and mode are ignored; they take effect when capture is off or being
// turned off.
char* ConsoleChangeStatus(Unit* unit, uint32_t* capturing, const char* fileName, uint32_t openMode) {
  Console* console = ConsoleOf(unit);
  Locked locked(&console->captureLock);
  uint32_t mode = openMode < OPEN_MODE_COUNT ? openMode : OPEN_MODE_CREATE;
  if (console->captureHandle == INVALID_HANDLE_VALUE) {
    console->captureMode = mode;
    if (SetCaptureFileName(console, fileName) && *capturing) OpenCaptureFile(console);
  } else if (!*capturing) {
    CloseCaptureFile(console);
    console->captureMode = mode;
    SetCaptureFileName(console, fileName);
  }
  *capturing = console->captureHandle != INVALID_HANDLE_VALUE;
  char* text = console->lastError;
  // Cleared because the caller now owns the text; otherwise the next StoreLastError would free it
  // a second time.
  console->lastError = nullptr;
  return text;
}

bool TakeCaptureOption(Console* console, ConsoleLineOptions* options, const char* name, const char* value) {
  if (CompareNoCase(name, "NAME") == 0) {
    options->nameGiven = true;
    options->namePosition = CurrentOptionPosition();
    if (!SetCaptureFileName(console, value)) ConfigError("%s", console->lastError);
    return true;
  }
  if (CompareNoCase(name, "MODE") == 0) {
    int mode = FindOpenMode(value);
    if (mode < 0) ConfigError("Unknown open mode specifier");
    console->captureMode = static_cast<uint32_t>(mode);
    return true;
  }
  uint32_t capture;
  if (GetBoolOption("CAPTURE", name, value, &capture)) {
    options->captureGiven = static_cast<int>(capture);
    options->capturePosition = CurrentOptionPosition();
    return true;
  }
  return false;
}

void StartCaptureFromLine(Console* console, const ConsoleLineOptions* options) {
  // captureGiven is -1 when the option was absent, and then a name alone starts the capture. With
  // CAPTURE given as no it is 0, so a named file stays closed.
  bool capturing = options->captureGiven >= 0 ? options->captureGiven != 0 : options->nameGiven;
  if (!capturing) return;
  if (!console->captureName) {
    SetErrorPosition(options->capturePosition ? options->capturePosition : options->namePosition);
    ConfigError("If /Capture:Yes is given, you must specify the /Name option");
  }
  if (!OpenCaptureFile(console)) {
    SetErrorPosition(options->namePosition);
    ConfigError("%s", console->lastError);
  }
}
