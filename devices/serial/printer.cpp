// The Lpt device type: a line printer of the PDP-11 whose output goes into
// a host file or a parallel port, connected and disconnected at run time
// from the Printers dialog. While it is disconnected, output waits in the
// board's channel.
//
//   LptCreate        options, the record, opening the output
//   LptStart         channels, modem bits, request thread
//   LptRequest       LINE_OUTPUT into the output, asking the user on errors
//   LptDelete        stops the request thread's work, closes the output; the record stays
//   LptQueryStatus, LptChangeStatus  the Printers dialog's pair
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/files/openmode.h"
#include "core/board/boardmemory.h"
#include "core/board/channels.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"
#include "core/log/syserror.h"
#include "core/process/locked.h"
#include "core/program/programstate.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "devices/serial/serialtypes.h"
#include "devices/serial/unitguard.h"

namespace {

struct Printer {
  char* fileName;     // output file or device, or null
  uint32_t openMode;  // row of the OpenMode table
  HANDLE handle;      // INVALID_HANDLE_VALUE while disconnected
  uint16_t modemBits;
  uint8_t* buffer;    // one piece of output
  char* lastError;    // the last open error (local heap), for the dialog
  CRITICAL_SECTION lock;  // handle, fileName, openMode, lastError
  HANDLE connectedEvent;  // manual reset, set while connected
  RequestThread requestThread;
  CharChannel* inputChannel;
  CharChannel* outputChannel;
  Unit* unit;
  UnitGuard guard;
  volatile LONG asking;  // the request thread shows the Retry/Cancel box
};

Unit* LptCreate(DeviceType* type);
void LptStart(Unit* unit);
uint32_t LptRequest(Unit* unit, UnitRequest* request);
void LptDelete(Unit* unit);

const UnitStatusOps kLptStatus = {{.character = LptQueryStatus}, {.character = LptChangeStatus}};

constexpr uint32_t PIECE_SIZE = 1024;
constexpr int32_t REQUEST_PRIORITY = 0;
constexpr uint32_t REQUEST_STACK_WORDS = 2048;
// How long Delete waits for the request thread to leave the printer.
constexpr DWORD STOP_WAIT_MS = 5000;
constexpr DWORD STOP_LOOK_MS = 20;

uint16_t gLptUnitCounter;

Printer* PrinterOf(Unit* unit) { return static_cast<Printer*>(unit->privateRecord); }

void StoreLastError(Printer* p, char* localText) {
  if (p->lastError) LocalFree(p->lastError);
  p->lastError = localText;
}

// Under the lock.
bool OpenOutput(Printer* p) {
  DWORD error = ERROR_INVALID_NAME;
  p->handle = p->fileName ? OpenOutputFile(p->fileName, p->openMode, &error) : INVALID_HANDLE_VALUE;
  if (p->handle != INVALID_HANDLE_VALUE) {
    SetEvent(p->connectedEvent);
    return true;
  }
  ResetEvent(p->connectedEvent);
  StoreLastError(p, LocalErrorText(error));
  return false;
}

// Under the lock.
void CloseOutput(Printer* p) {
  ResetEvent(p->connectedEvent);
  if (p->handle != INVALID_HANDLE_VALUE) CloseHandle(p->handle);
  p->handle = INVALID_HANDLE_VALUE;
}

void SetFileName(Printer* p, const char* name) {
  char* copy = DuplicateString(name);  // name may be the old one's text
  FreeMemory(p->fileName);
  p->fileName = copy;
}

Unit* LptCreate(DeviceType* type) {
  Printer* p = AllocateRecord<Printer>();
  p->handle = INVALID_HANDLE_VALUE;
  p->openMode = OPEN_MODE_CREATE;
  InitializeCriticalSection(&p->lock);
  p->connectedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!p->connectedEvent || !UnitGuardInit(&p->guard)) {
    char text[256];
    FatalExit("Event creation error: %s", SystemErrorReason(GetLastError(), text, sizeof text));
  }
  char* unitName = nullptr;
  uint32_t connect = 1;
  const char* outputPosition = nullptr;
  bool port = false;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (GetUnitNameOption(name, value, &unitName)) continue;
    if (CompareNoCase(name, "NAME") == 0) {
      SetFileName(p, value);
      p->openMode = OPEN_MODE_CREATE;
      outputPosition = CurrentOptionPosition();
      continue;
    }
    if (CompareNoCase(name, "MODE") == 0) {
      if (port) ConfigError("Cannot give both /Port and /Mode options");
      int mode = FindOpenMode(value);
      if (mode < 0) ConfigError("Unknown open mode specifier");
      p->openMode = static_cast<uint32_t>(mode);
      continue;
    }
    uint32_t number;
    if (GetOptionU32("PORT", name, value, &number, 10, 1, 4)) {
      char device[8];
      snprintf(device, sizeof device, "LPT%u", number);
      SetFileName(p, device);
      p->openMode = OPEN_MODE_WRITE;
      port = true;
      outputPosition = CurrentOptionPosition();
      continue;
    }
    if (GetModemLineOption(name, value, &p->modemBits)) continue;
    if (GetBoolOption("CONNECT", name, value, &connect)) continue;
    InvalidOption();
  }
  p->buffer = static_cast<uint8_t*>(Allocate(PIECE_SIZE));
  if (connect) {
    if (!p->fileName) ConfigError("Must specify either /Port or /Name option");
    if (!OpenOutput(p)) {
      SetErrorPosition(outputPosition);
      ConfigError("%s", p->lastError);
    }
  }
  Controller* controller = type->controllers ? type->controllers : CreateController(type, nullptr);
  char defaultName[16];
  snprintf(defaultName, sizeof defaultName, "Lpt#%u", gLptUnitCounter);
  Unit* unit = CreateUnit(controller, gLptUnitCounter, unitName ? unitName : defaultName);
  gLptUnitCounter++;
  FreeMemory(unitName);
  unit->privateRecord = p;
  p->unit = unit;
  return unit;
}

void LptStart(Unit* unit) {
  Printer* p = PrinterOf(unit);
  p->inputChannel = OpenCharChannel(unit, BoardReadLong(FarAdd(unit->deviceBlock, DEVICE_BLOCK_INPUT_CHANNEL)));
  p->outputChannel = OpenCharChannel(unit, BoardReadLong(FarAdd(unit->deviceBlock, DEVICE_BLOCK_OUTPUT_CHANNEL)));
  BoardWriteWord(FarAdd(p->inputChannel->header, offsetof(ChannelHeader, modem)), p->modemBits);
  p->requestThread.priority = REQUEST_PRIORITY;
  p->requestThread.stackWords = REQUEST_STACK_WORDS;
  BindRequestThread(&p->requestThread, unit, 1);
}

// A copy of the output's name, taken under the lock, or null when memory
// is out.
char* CopyFileName(Printer* p) {
  const char* name = p->fileName ? p->fileName : "";
  size_t size = strlen(name) + 1;
  char* copy = static_cast<char*>(TryAllocate(size));
  if (copy) memcpy(copy, name, size);
  return copy;
}

// The Retry/Cancel question after a failed write on the file named (null:
// its name could not be kept); true for Retry.
bool AskRetry(Printer* p, DWORD error, const char* fileName) {
  if (UnitGuardStopping(&p->guard)) return false;
  char system[512];
  SystemErrorReason(error, system, sizeof system);
  static const char kFormat[] =
      "Error attempting to write to printer unit %s\n(file %s):\n\n%s\n\nPress Retry to try the operation "
      "again.\nPress Cancel to disconnect this printer.";
  char* text = nullptr;
  size_t size = 0;
  if (fileName) {
    size = sizeof kFormat + strlen(p->unit->name) + strlen(fileName) + strlen(system);
    text = static_cast<char*>(TryAllocate(size));
  }
  UINT style = MB_RETRYCANCEL | MB_ICONERROR | MB_TASKMODAL;
  int answer;
  InterlockedExchange(&p->asking, 1);
  if (text) {
    snprintf(text, size, kFormat, p->unit->name, fileName, system);
    answer = MessageBoxA(gProgram.frame, text, "Corvan/NT", style);
    FreeMemory(text);
  } else {
    answer = MessageBoxA(gProgram.frame, system, "Printer Error", style);
  }
  InterlockedExchange(&p->asking, 0);
  return answer == IDRETRY && !UnitGuardStopping(&p->guard);
}

// Writes the piece, waiting while the printer is disconnected; false when
// the unit is being deleted.
bool WritePiece(Printer* p, const uint8_t* data, uint32_t count) {
  while (count > 0) {
    DWORD written = 0, error = 0;
    // The question names the file the write failed on, kept with the
    // write: once the lock is left, the Printers dialog may disconnect the
    // printer and free its name.
    char* failedName = nullptr;
    {
      Locked locked(&p->lock);
      if (p->handle != INVALID_HANDLE_VALUE) {
        if (!WriteFile(p->handle, data, count, &written, nullptr)) error = GetLastError();
        else if (written < count) error = ERROR_DISK_FULL;  // a short write without an error code
        data += written;
        count -= written;
        if (error == 0) continue;
        failedName = CopyFileName(p);
      }
    }
    if (error == 0) {
      // Disconnected: the piece waits for a connection.
      if (!UnitGuardWait(&p->guard, p->connectedEvent, INFINITE)) return false;
      continue;
    }
    const bool retry = AskRetry(p, error, failedName);
    FreeMemory(failedName);
    if (retry) continue;
    {
      Locked locked(&p->lock);
      CloseOutput(p);
    }
    if (UnitGuardStopping(&p->guard)) return false;
  }
  return true;
}

uint32_t LptRequest(Unit* unit, UnitRequest* request) {
  if (request->code != REQUEST_LINE_OUTPUT) return 0;
  Printer* p = PrinterOf(unit);
  UnitGuardScope scope(&p->guard);
  if (!scope.entered) return 0;
  uint32_t count;
  while ((count = ChannelRead(p->outputChannel, p->buffer, PIECE_SIZE)) != 0) {
    if (!WritePiece(p, p->buffer, count)) break;
  }
  return 0;
}

// Answers Cancel to a question box the thread shows.
BOOL CALLBACK CancelBox(HWND window, LPARAM) {
  char name[16];
  if (GetClassNameA(window, name, sizeof name) && strcmp(name, "#32770") == 0) {
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  }
  return TRUE;
}

// The record stays allocated until the process ends: it holds the request
// thread's record, which the thread reads until it ends, and a request the
// exit path stopped waiting for finds the guard stopped and turns back.
void LptDelete(Unit* unit) {
  Printer* p = PrinterOf(unit);
  // The request thread leaves first: it may wait for a connection or sit in
  // the Retry/Cancel box, which is answered for it.
  DWORD thread = p->requestThread.thread ? GetThreadId(p->requestThread.thread) : 0;
  bool idle = false;
  for (DWORD waited = 0; !idle && waited < STOP_WAIT_MS; waited += STOP_LOOK_MS) {
    if (thread && InterlockedCompareExchange(&p->asking, 0, 0)) EnumThreadWindows(thread, CancelBox, 0);
    idle = UnitGuardStop(&p->guard, STOP_LOOK_MS);
  }
  Controller* controller = unit->controller;
  if (DeleteUnit(unit)) DeleteController(controller);
  Locked locked(&p->lock);
  CloseOutput(p);
}

}  // namespace

DeviceType gLptType = {"Lpt", DEVICE_KIND_CHARACTER, nullptr, LptCreate, LptStart, LptRequest,
                       nullptr, LptDelete, &kLptStatus};

uint32_t LptQueryStatus(Unit* unit, uint32_t* connected, const char** fileName, uint32_t* openMode) {
  Printer* p = PrinterOf(unit);
  Locked locked(&p->lock);
  if (connected) *connected = p->handle != INVALID_HANDLE_VALUE;
  if (fileName) *fileName = p->fileName;
  if (openMode) *openMode = p->openMode;
  return UNIT_STATUS_PRINTER | UNIT_STATUS_CHANGEABLE;
}

char* LptChangeStatus(Unit* unit, uint32_t* connected, const char* fileName, uint32_t openMode) {
  Printer* p = PrinterOf(unit);
  Locked locked(&p->lock);
  uint32_t mode = openMode < OPEN_MODE_COUNT ? openMode : OPEN_MODE_CREATE;
  if (p->handle == INVALID_HANDLE_VALUE) {
    p->openMode = mode;
    SetFileName(p, fileName);
    if (*connected) OpenOutput(p);
  } else if (!*connected) {
    CloseOutput(p);
    p->openMode = mode;
    SetFileName(p, fileName);
  }
  *connected = p->handle != INVALID_HANDLE_VALUE;
  char* text = p->lastError;
  p->lastError = nullptr;
  return text;
}
