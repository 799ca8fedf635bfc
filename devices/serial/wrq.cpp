// The WRQ device type: terminal lines of the PDP-11 served to connections
// of the WRQ terminal application through its filter library. The program
// registers once as the filter; each connection named "FILTER" binds to a
// line; what its user types reaches the PDP-11, and the PDP-11's output is
// handed over when the application asks for it. A line can start the
// application and live or die with it, and mirror itself on a named pipe.
//
//   WrqCreate          options, the shared controller, the library, the application
//   WrqStart           channels, fixed modem status, the mirror pipe
//   WrqReset           registers the filter (once)
//   WrqRequest         asks the application to take output or give input
//   WrqDelete          closes the application's window and the pipe, deregisters
//   WrqFilterCallback  connections, typed data and output, from the library
//   NewConnection      announces new connections to the application
//   WrqAppExited       the started application ended
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/board/boardmemory.h"
#include "core/board/channels.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "core/log/syserror.h"
#include "core/pipes/pipeserver.h"
#include "core/process/codependent.h"
#include "core/process/locked.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "devices/serial/serialtypes.h"
#include "devices/serial/wrqfilter.h"
#include "devices/serial/wrqlines.h"

namespace {

struct WrqLine {
  Unit* unit;
  volatile LONG connection;  // the filter's connection id, or WRQ_NO_CONNECTION
  int32_t processId;         // the application the line started, or WRQ_NO_PROCESS
  HWND window;               // the line's application window, or null
  uint32_t activate;
  volatile LONG newConnection;  // bound and not yet announced
  uint32_t codependent;
  CharChannel* input;
  CharChannel* output;
  uint32_t logging;
  uint16_t number;  // the unit number, from 1
  uint16_t modemLines;
  uint16_t breakChar;  // WRQ_NO_BREAK_CHAR: none
  char* pipeName;
  NamedPipeServer* pipe;
  CRITICAL_SECTION pipeLock;  // pipe, between mirror writes and its close
  uint32_t pipeWriteTime;
  CRITICAL_SECTION inputLock;  // pendingInput, and each delivery
  WrqInputQueue pendingInput;
  uint32_t delay;     // DELAY: ms the started application has to show its window
  char* commandLine;  // WINEXEC; the co-dependent record keeps pointing at it
  WrqLine* next;      // in creation order
};

struct WrqController {
  Controller* controller;
  volatile uintptr_t filter;  // 0 until registered
  HWND lastActiveWindow;      // recorded, used by nothing (ACTIVATE)
  HANDLE newConnectionEvent;
  CRITICAL_SECTION bindLock;  // connections bound, unbound and looked up
  WrqLine* lines;             // in creation order
};

struct FilterLibrary {
  HMODULE module;
  FilterRegisterProc Register;
  FilterDeregisterProc Deregister;
  FilterRequestCallbackProc RequestCallback;
};

Unit* WrqCreate(DeviceType* type);
void WrqStart(Unit* unit);
uint32_t WrqRequest(Unit* unit, UnitRequest* request);
void WrqReset(Controller* controller);
void WrqDelete(Unit* unit);

constexpr uint32_t DEFAULT_WRITE_TIME = 1000;
constexpr uint32_t DEFAULT_DELAY = 20000;
constexpr DWORD SEARCH_STEP_MS = 10;
constexpr DWORD ANNOUNCE_PAUSE_MS = 100;
constexpr DWORD THREAD_STACK = 1024;
// Mirror writes run on the library's thread: a write waits at most this
// long (INFINITE included) for a client that stopped reading; after such a
// wait writes no longer wait until the client reads again.
constexpr uint32_t MIRROR_WRITE_LIMIT_MS = 10000;
// How long Delete waits for the application to answer WM_CLOSE.
constexpr UINT CLOSE_WINDOW_TIMEOUT_MS = 2000;
constexpr uint8_t LOG_INPUT_FLAG = 0x40;

WrqController* gWrq;
FilterLibrary gFilter;
uint16_t gNextWrqUnit = 1;
RequestThread gWrqRequestThread = {0, 0, 512, 0, nullptr, nullptr};

WrqLine* LineOf(Unit* unit) { return static_cast<WrqLine*>(unit->privateRecord); }

// One bus-log record of two bytes per character: the character and the
// unit number (plus 0x40 for input).
void LogCharacters(const WrqLine* line, const uint8_t* data, uint32_t count, uint8_t flag) {
  if (!line->logging) return;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t record[2] = {data[i], static_cast<uint8_t>((line->number & 0xFF) + flag)};
    BusLogWrite(record, 2);
  }
}

[[noreturn]] void SystemError(const char* format, const char* subject, DWORD error) {
  char text[512];
  ConfigError(format, subject, static_cast<unsigned>(error), SystemErrorReason(error, text, sizeof text));
}

// ---- Input from the application and the mirror pipe ----

const WrqInputSink kInputSink = {
    nullptr,
    [](void* c, const uint8_t* data, uint32_t count, uint32_t* taken) {
      uint32_t written = 0;
      bool blocked = ChannelWrite(static_cast<WrqLine*>(c)->input, data, count, &written);
      *taken += written;
      return blocked;
    },
    [](void* c, uint8_t character, uint8_t status, uint32_t* taken) {
      uint32_t written = 0;
      bool blocked = ChannelPutChar(static_cast<WrqLine*>(c)->input, character, status, &written);
      *taken += written;
      return blocked;
    },
    [](void* c, const uint8_t* data, uint32_t count) {
      LogCharacters(static_cast<WrqLine*>(c), data, count, LOG_INPUT_FLAG);
    },
};

// Delivers what waits and then the new input; what the PDP-11 cannot take
// yet waits, in order.
void WrqQueueInputLocked(WrqLine* line, const uint8_t* data, uint32_t count) {
  WrqInputSink sink = kInputSink;
  sink.context = line;
  Locked locked(&line->inputLock);
  WrqQueueInput(&line->pendingInput, &sink, line->breakChar, data, count);
}

void WrqPipeData(NamedPipeServer* server, const uint8_t* data, uint32_t count) {
  WrqQueueInputLocked(static_cast<WrqLine*>(server->context), data, count);
}

// ---- The filter callback (the library's threads) ----

WrqLine* FindConnection(int32_t connection) {
  Locked locked(&gWrq->bindLock);
  for (WrqLine* line = gWrq->lines; line; line = line->next) {
    if (line->connection == connection) return line;
  }
  return nullptr;
}

uint32_t Connect(int32_t connection, FilterConnection* record, void* context) {
  if (!record) return 0;
  char name[sizeof record->name + 1] = {};
  memcpy(name, record->name, sizeof record->name);
  if (!WrqFilterNameAccepted(name)) return 0;
  DWORD owner = 0;
  GetWindowThreadProcessId(record->window, &owner);

  Locked locked(&gWrq->bindLock);
  WrqBinding bindings[PHYSICAL_UNIT_COUNT];
  WrqLine* lines[PHYSICAL_UNIT_COUNT];
  size_t count = 0;
  for (WrqLine* line = gWrq->lines; line && count < PHYSICAL_UNIT_COUNT; line = line->next) {
    bindings[count] = {static_cast<int32_t>(line->connection), line->processId};
    lines[count++] = line;
  }
  int chosen = WrqChooseLine(bindings, count, static_cast<int32_t>(owner));
  if (chosen < 0) return 0;
  WrqLine* line = lines[chosen];
  InterlockedExchange(&line->connection, connection);
  if (!line->window) line->window = record->window;
  record->context = context;
  InterlockedExchange(&line->newConnection, 1);
  SetEvent(gWrq->newConnectionEvent);
  return FILTER_CONNECT_ACCEPTED;
}

void Disconnect(int32_t connection) {
  Locked locked(&gWrq->bindLock);
  for (WrqLine* line = gWrq->lines; line; line = line->next) {
    if (line->connection != connection) continue;
    if (gWrq->lastActiveWindow == line->window) gWrq->lastActiveWindow = nullptr;
    InterlockedExchange(&line->connection, WRQ_NO_CONNECTION);
  }
}

// The output handed to the application, copied to the mirror pipe.
uint32_t ReadOutput(void* context, uint8_t* buffer, uint32_t max) {
  WrqLine* line = static_cast<WrqLine*>(context);
  uint32_t n = ChannelRead(line->output, buffer, max);
  if (n) {
    Locked locked(&line->pipeLock);
    if (line->pipe) PipeServerWrite(line->pipe, buffer, n);
  }
  return n;
}

uint32_t WINAPI WrqFilterCallback(uint32_t event, uint32_t, void* context, int32_t connection, uint8_t* data,
                                  uint32_t size, uint32_t* count, void*) {
  if (event == FILTER_EVENT_CONNECT) return Connect(connection, reinterpret_cast<FilterConnection*>(data), context);
  if (event == FILTER_EVENT_DISCONNECT) {
    Disconnect(connection);
    return 0;
  }
  WrqLine* line = FindConnection(connection);
  if (!line || !count) return 0;
  if (event == FILTER_EVENT_DATA) {
    WrqQueueInputLocked(line, data, *count);
    if (*count > 0 && line->activate) gWrq->lastActiveWindow = line->window;
    return 0;
  }
  if (event == FILTER_EVENT_WANT_DATA) {
    WrqOutputSource source = {line, ReadOutput};
    bool more = WrqTakeOutput(&source, data, data ? size : 0, count);
    LogCharacters(line, data, *count, 0);
    if (*count > 0 && line->activate) gWrq->lastActiveWindow = line->window;
    return more ? FILTER_MORE_OUTPUT : 0;
  }
  return 0;
}

// Announces each new connection: the application calls back for output
// and input.
DWORD WINAPI NewConnection(void*) {
  for (;;) {
    WaitForSingleObject(gWrq->newConnectionEvent, INFINITE);
    uintptr_t filter = gWrq->filter;
    if (!filter) continue;  // the registration announces them once it is done
    for (WrqLine* line = gWrq->lines; line; line = line->next) {
      if (!InterlockedExchange(&line->newConnection, 0)) continue;
      int32_t connection = line->connection;
      if (connection == WRQ_NO_CONNECTION) continue;
      gFilter.RequestCallback(filter, connection, FILTER_REQUEST_OUTPUT | FILTER_REQUEST_INPUT);
      Sleep(ANNOUNCE_PAUSE_MS);
    }
  }
}

// ---- The started application ----

uint32_t WrqAppExited(uintptr_t argument) {
  WrqLine* line = reinterpret_cast<WrqLine*>(argument);
  {
    Locked locked(&gWrq->bindLock);
    if (gWrq->lastActiveWindow == line->window) gWrq->lastActiveWindow = nullptr;
    line->window = nullptr;
    InterlockedExchange(&line->connection, WRQ_NO_CONNECTION);
    line->processId = WRQ_NO_PROCESS;
  }
  return line->codependent;
}

// The application's window: a visible top-level window of its process
// whose class is "r", a digit and "Window".
BOOL CALLBACK WrqFindAppWindow(HWND window, LPARAM parameter) {
  WrqLine* line = reinterpret_cast<WrqLine*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (static_cast<int32_t>(owner) != line->processId) return TRUE;
  char name[16];
  int length = GetClassNameA(window, name, sizeof name);
  if (length != 8 || name[0] != 'r' || name[1] < '0' || name[1] > '9' || strcmp(name + 2, "Window") != 0)
    return TRUE;
  if (!IsWindowVisible(window)) return TRUE;
  line->window = window;
  return FALSE;
}

void StartApplication(WrqLine* line) {
  line->processId = static_cast<int32_t>(StartCodependentProcess(line->commandLine, line->delay, true, false,
                                                                 WrqAppExited, reinterpret_cast<uintptr_t>(line)));
  for (uint32_t waited = 0;;) {
    Sleep(SEARCH_STEP_MS);
    EnumWindows(WrqFindAppWindow, reinterpret_cast<LPARAM>(line));
    if (line->window) return;
    waited += SEARCH_STEP_MS;
    if (waited >= line->delay) {
      ConfigError("%s did not start within the specified %lu millisecond Delay", line->commandLine,
                  static_cast<unsigned long>(line->delay));
    }
  }
}

// ---- The device type ----

void LoadFilterLibrary() {
  if (gFilter.module) return;
  HMODULE module = LoadLibraryA(FILTER_LIBRARY);
  if (!module) SystemError("Unable to load %s (error %u): %s", FILTER_LIBRARY, GetLastError());
  struct Entry {
    const char* name;
    FARPROC* slot;
  } entries[] = {
      {"FilterRegister", reinterpret_cast<FARPROC*>(&gFilter.Register)},
      {"FilterDeregister", reinterpret_cast<FARPROC*>(&gFilter.Deregister)},
      {"FilterRequestCallback", reinterpret_cast<FARPROC*>(&gFilter.RequestCallback)},
  };
  for (const Entry& entry : entries) {
    *entry.slot = GetProcAddress(module, entry.name);
    if (!*entry.slot) ConfigError("Unable to find %s function: %s", FILTER_LIBRARY, entry.name);
  }
  gFilter.module = module;
}

void CreateWrqController(DeviceType* type) {
  gWrq = AllocateRecord<WrqController>();
  gWrq->controller = CreateController(type, nullptr);
  gWrq->controller->privateRecord = gWrq;
  InitializeCriticalSection(&gWrq->bindLock);
  gWrq->newConnectionEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!gWrq->newConnectionEvent) ConfigError("Unable to create new connection event");
  HANDLE thread = CreateThread(nullptr, THREAD_STACK, NewConnection, gWrq->controller, 0, nullptr);
  if (!thread) {
    char text[512];
    DWORD error = GetLastError();
    ConfigError("NewConnection task create failed (error %u): %s", static_cast<unsigned>(error),
                SystemErrorReason(error, text, sizeof text));
  }
  CloseHandle(thread);
}

bool GetTextOption(const char* keyword, const char* name, const char* value, char** out) {
  if (CompareNoCase(keyword, name) != 0) return false;
  FreeMemory(*out);
  *out = DuplicateString(value);
  return true;
}

Unit* WrqCreate(DeviceType* type) {
  WrqLine* line = AllocateRecord<WrqLine>();
  line->pipeWriteTime = DEFAULT_WRITE_TIME;
  line->breakChar = WRQ_NO_BREAK_CHAR;
  line->connection = WRQ_NO_CONNECTION;
  line->processId = WRQ_NO_PROCESS;
  line->activate = 1;
  line->codependent = 1;
  line->delay = DEFAULT_DELAY;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (GetTextOption("PIPE", name, value, &line->pipeName)) continue;
    if (GetOptionU16("BREAKCHAR", name, value, &line->breakChar, 10, 0, 255)) continue;
    if (CompareNoCase(name, "WRITETIME") == 0) {
      line->pipeWriteTime =
          CompareNoCase(value, "INFINITE") == 0 ? INFINITE : ParseOptionValue(name, value, 10, 0, 0xFFFFFFFF);
      continue;
    }
    if (GetOptionU32("DELAY", name, value, &line->delay, 10, 1, 60000)) continue;
    if (GetTextOption("WINEXEC", name, value, &line->commandLine)) continue;
    if (GetBoolOption("CODEPENDENT", name, value, &line->codependent)) continue;
    if (GetBoolOption("ACTIVATE", name, value, &line->activate)) continue;
    if (CompareNoCase(name, "8BIT") == 0 || CompareNoCase(name, "CONN") == 0) continue;
    if (GetBoolOption("LOGGING", name, value, &line->logging)) continue;
    if (GetModemLineOption(name, value, &line->modemLines)) continue;
    InvalidOption();
  }
  if (!gWrq) CreateWrqController(type);
  line->number = gNextWrqUnit++;
  Unit* unit = CreateUnit(gWrq->controller, line->number, nullptr);
  unit->privateRecord = line;
  line->unit = unit;
  InitializeCriticalSection(&line->inputLock);
  InitializeCriticalSection(&line->pipeLock);
  {
    Locked locked(&gWrq->bindLock);
    WrqLine** end = &gWrq->lines;
    while (*end) end = &(*end)->next;
    *end = line;
  }
  LoadFilterLibrary();
  if (line->commandLine) StartApplication(line);
  return unit;
}

void WrqStart(Unit* unit) {
  WrqLine* line = LineOf(unit);
  line->input = OpenCharChannel(unit, BoardReadLong(FarAdd(unit->deviceBlock, DEVICE_BLOCK_INPUT_CHANNEL)));
  line->output = OpenCharChannel(unit, BoardReadLong(FarAdd(unit->deviceBlock, DEVICE_BLOCK_OUTPUT_CHANNEL)));
  ChannelSetPaired(line->output, line->input);
  BoardWriteWord(FarAdd(line->input->header, offsetof(ChannelHeader, modem)), line->modemLines);
  if (line->pipeName) {
    uint32_t error = 0;
    uint32_t writeTime = line->pipeWriteTime < MIRROR_WRITE_LIMIT_MS ? line->pipeWriteTime : MIRROR_WRITE_LIMIT_MS;
    // Whoever holds the mirror types on the PDP-11's line: local clients only.
    line->pipe = PipeServerCreate(line->pipeName, line, &error, 0, writeTime, line->input->size, line->output->size,
                                  nullptr, WrqPipeData, PIPE_CLIENTS_LOCAL);
    if (!line->pipe) SystemError("Unable to create pipe %s (error %u): %s", line->pipeName, error);
  }
  BindRequestThread(&gWrqRequestThread, unit, 1);
}

void WrqReset(Controller*) {
  if (gWrq->filter) return;
  uint32_t error = 0;
  uintptr_t filter = gFilter.Register(FILTER_VERSION, gWrq->controller, FILTER_TIMEOUT_MS, WrqFilterCallback, 0,
                                      &error);
  if (!filter) FatalExit("Unable to register filter (error %u): %s", error, WrqRegisterErrorText(error));
  gWrq->filter = filter;
  // Connections bound while the library registered us are announced now.
  SetEvent(gWrq->newConnectionEvent);
}

uint32_t WrqRequest(Unit* unit, UnitRequest* request) {
  WrqLine* line = LineOf(unit);
  int32_t connection = line->connection;
  uintptr_t filter = gWrq->filter;
  switch (request->code) {
    case REQUEST_LINE_OUTPUT:
      if (connection != WRQ_NO_CONNECTION && filter) gFilter.RequestCallback(filter, connection, FILTER_REQUEST_OUTPUT);
      break;
    case REQUEST_LINE_INPUT:
      // Input that waited for room goes now, not only with the next input.
      WrqQueueInputLocked(line, nullptr, 0);
      if (connection != WRQ_NO_CONNECTION && filter) gFilter.RequestCallback(filter, connection, FILTER_REQUEST_INPUT);
      break;
    case REQUEST_LINE_MODE:
      ChannelSetMode(line->output, request->argument);
      break;
    default:
      break;
  }
  return 0;
}

void WrqDelete(Unit* unit) {
  WrqLine* line = LineOf(unit);
  // A hung application cannot hold up the exit.
  if (line->processId != WRQ_NO_PROCESS && line->window) {
    DWORD_PTR answer;
    SendMessageTimeoutA(line->window, WM_CLOSE, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, CLOSE_WINDOW_TIMEOUT_MS,
                        &answer);
  }
  {
    Locked locked(&line->pipeLock);
    if (line->pipe) {
      PipeServerClose(line->pipe);
      line->pipe = nullptr;
      FreeMemory(line->pipeName);
      line->pipeName = nullptr;
    }
  }
  // The first Delete deregisters; the lines' records stay for callbacks
  // still under way and for the application watcher.
  if (uintptr_t filter = gWrq->filter) {
    gWrq->filter = 0;
    gFilter.Deregister(filter);
  }
}

}  // namespace

DeviceType gWrqType = {"WRQ", DEVICE_KIND_CHARACTER, nullptr, WrqCreate, WrqStart, WrqRequest,
                       WrqReset, WrqDelete, nullptr};
