// WRQFLT32.DLL stand-in: the terminal application's filter library as a
// WRQ line uses it. The filter side (FilterRegister, FilterDeregister,
// FilterRequestCallback) serves the application stand-in's connections over
// a message pipe, each on a thread of its own that calls the filter back;
// FilterRequestCallback posts the request to the connection's window. A
// test instrument: a registration error can be injected
// (WRQFLT32_REGISTER_ERROR), and the channel is named per run
// (WRQFLT32_CHANNEL).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define WRQFLT32_BUILD
#include "sim/wrq/wrqapp.h"
#include "sim/wrq/wrqchannel.h"

namespace {

constexpr int MAX_CONNECTIONS = 64;
// The limit for each thread that FilterDeregister waits for, not for all together.
constexpr DWORD STOP_WAIT_MS = 5000;

// ---- The pipe, both sides ----

// One overlapped transfer that gives up when stop is set; false on failure.
bool Transfer(HANDLE pipe, bool read, void* buffer, DWORD size, DWORD* done, HANDLE stop) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BOOL ok = read ? ReadFile(pipe, buffer, size, nullptr, &overlapped)
                 : WriteFile(pipe, buffer, size, nullptr, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    // The application side passes no stop, so only the transfer is waited for. When both are
    // signalled, the lower index is reported and the finished transfer counts.
    HANDLE waits[2] = {overlapped.hEvent, stop};
    if (WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIo(pipe);
      // Waits for the cancelled transfer to end, because the system may use overlapped and the
      // buffer until then, and overlapped is on this stack.
      GetOverlappedResult(pipe, &overlapped, done, TRUE);
      CloseHandle(overlapped.hEvent);
      return false;
    }
    ok = TRUE;
  }
  // The byte count comes from here even for a transfer that finished at once. A message longer
  // than the buffer fails with ERROR_MORE_DATA and gives false.
  ok = ok && GetOverlappedResult(pipe, &overlapped, done, TRUE);
  CloseHandle(overlapped.hEvent);
  return ok;
}

}  // namespace

void WrqChannelPath(char* path, size_t size) {
  // Stands when the variable is unset. Both processes need the same channel name to meet.
  char channel[128] = "default";
  GetEnvironmentVariableA(WRQ_CHANNEL_VARIABLE, channel, sizeof channel);
  snprintf(path, size, "\\\\.\\pipe\\WRQFLT32-%s", channel);
}

namespace {

// ---- The filter side ----

struct Connection {
  int32_t id;
  // Written by the connection's thread under the filter's lock, like accepted, because
  // FilterRequestCallback reads both from other threads.
  HWND window;
  HANDLE pipe;
  HANDLE thread;
  bool accepted;
};

struct Filter {
  FilterCallback callback;
  void* context;
  HANDLE stop;  // manual reset: deregistered
  HANDLE listener;
  CRITICAL_SECTION lock;
  Connection connections[MAX_CONNECTIONS];
  int count;
  int32_t nextId;
};

Filter* gFilter;

// Handles one question at a time, so callbacks for one connection never overlap, while those of
// different connections may. The loop ends on stop, a broken pipe, a message shorter than the
// header or a DISCONNECT question.
DWORD WINAPI ServeConnection(void* parameter) {
  Connection* c = static_cast<Connection*>(parameter);
  Filter* f = gFilter;
  WrqChannelMessage message;
  for (;;) {
    DWORD n = 0;
    if (!Transfer(c->pipe, true, &message, sizeof message, &n, f->stop) || n < WRQ_MESSAGE_HEADER) break;
    uint32_t kind = message.kind, count = message.count, result = 0;
    if (kind == WRQ_CHANNEL_CONNECT) {
      FilterConnection record = {};
      record.windowSlot = message.window;
      memcpy(record.name, message.name, sizeof record.name);
      count = 0;
      result = f->callback(FILTER_EVENT_CONNECT, 0, f->context, c->id, reinterpret_cast<uint8_t*>(&record),
                           sizeof record, &count, nullptr);
      // Accepted is set only after the callback returned, so a FilterRequestCallback made for this
      // connection from inside it posts nothing.
      EnterCriticalSection(&f->lock);
      c->window = record.window;
      c->accepted = result == FILTER_CONNECT_ACCEPTED;
      LeaveCriticalSection(&f->lock);
      count = 0;
    } else if (kind == WRQ_CHANNEL_DATA) {
      if (count > WRQ_DATA_MAX) count = WRQ_DATA_MAX;
      result = f->callback(FILTER_EVENT_DATA, 0, f->context, c->id, message.data, count, &count, nullptr);
      count = 0;
    } else if (kind == WRQ_CHANNEL_WANT_DATA) {
      // The filter may fill at most the data array, whatever the application asks for: a size of
      // 10000 becomes 4096.
      uint32_t size = message.size < WRQ_DATA_MAX ? message.size : WRQ_DATA_MAX;
      count = 0;
      result = f->callback(FILTER_EVENT_WANT_DATA, 0, f->context, c->id, message.data, size, &count, nullptr);
      if (count > size) count = size;
    } else if (kind == WRQ_CHANNEL_DISCONNECT) {
      break;
    }
    message.kind = result;
    message.count = count;
    // Sends the header and the bytes in use only; message mode keeps the boundary, so the reader
    // learns the length from its byte count.
    if (!Transfer(c->pipe, false, &message, WRQ_MESSAGE_HEADER + count, &n, f->stop)) break;
  }
  // Gone: the filter hears of it once, unless the filter is the one leaving.
  if (c->accepted && WaitForSingleObject(f->stop, 0) != WAIT_OBJECT_0) {
    uint32_t count = 0;
    f->callback(FILTER_EVENT_DISCONNECT, 0, f->context, c->id, nullptr, 0, &count, nullptr);
  }
  // From here on FilterRequestCallback finds no window for this id. The thread handle stays open
  // for FilterDeregister to wait on.
  EnterCriticalSection(&f->lock);
  c->accepted = false;
  c->window = nullptr;
  LeaveCriticalSection(&f->lock);
  DisconnectNamedPipe(c->pipe);
  CloseHandle(c->pipe);
  return 0;
}

DWORD WINAPI Listen(void*) {
  Filter* f = gFilter;
  char path[MAX_PATH];
  WrqChannelPath(path, sizeof path);
  for (;;) {
    HANDLE pipe = CreateNamedPipeA(path, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                   sizeof(WrqChannelMessage), sizeof(WrqChannelMessage), 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // ERROR_PIPE_CONNECTED means that the client came between the creation of the pipe and this
    // call, which is a connection too.
    bool connected = ConnectNamedPipe(pipe, &overlapped) || GetLastError() == ERROR_PIPE_CONNECTED;
    if (!connected && GetLastError() == ERROR_IO_PENDING) {
      HANDLE waits[2] = {overlapped.hEvent, f->stop};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
        DWORD n;
        connected = GetOverlappedResult(pipe, &overlapped, &n, FALSE);
      } else {
        CancelIo(pipe);
      }
    }
    CloseHandle(overlapped.hEvent);
    EnterCriticalSection(&f->lock);
    // Stop is tested under the lock that FilterDeregister takes to read count, after it set stop.
    // So a connection is either in that count or not added at all.
    bool room = f->count < MAX_CONNECTIONS && WaitForSingleObject(f->stop, 0) != WAIT_OBJECT_0;
    if (connected && room) {
      // Slots are not reused: after 64 connections in one registration, further ones are closed,
      // even if earlier ones have ended.
      Connection* c = &f->connections[f->count++];
      c->id = f->nextId++;
      c->pipe = pipe;
      // Created under the lock, so the handle is stored before FilterDeregister can see the slot
      // in count.
      c->thread = CreateThread(nullptr, 0, ServeConnection, c, 0, nullptr);
      // The connection's thread owns the pipe now and closes it; a pipe left here is closed below.
      pipe = nullptr;
    }
    LeaveCriticalSection(&f->lock);
    if (pipe) CloseHandle(pipe);
    if (WaitForSingleObject(f->stop, 0) == WAIT_OBJECT_0) return 0;
  }
}

}  // namespace

extern "C" __declspec(dllexport) uintptr_t WINAPI FilterRegister(uint32_t version, void* context, uint32_t timeoutMs,
                                                                  FilterCallback callback, uint32_t flags,
                                                                  uint32_t* error) {
  char injected[16] = "";
  // Comes before the other checks, so even a correct registration gets the injected error. A value
  // that atoi reads as 0 injects nothing.
  if (GetEnvironmentVariableA(WRQ_REGISTER_ERROR_VARIABLE, injected, sizeof injected) && atoi(injected)) {
    *error = static_cast<uint32_t>(atoi(injected));
    return 0;
  }
  if (gFilter) {
    *error = 3;  // too many filters
    return 0;
  }
  if (version != FILTER_VERSION || !callback) {
    *error = 7;  // invalid option
    return 0;
  }
  Filter* f = static_cast<Filter*>(calloc(1, sizeof(Filter)));
  f->callback = callback;
  f->context = context;
  f->nextId = 1;
  f->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  InitializeCriticalSection(&f->lock);
  // Set before the listener starts, as Listen takes its filter from here.
  gFilter = f;
  f->listener = CreateThread(nullptr, 0, Listen, nullptr, 0, nullptr);
  if (!f->listener) {
    *error = 4;  // out of resources
    gFilter = nullptr;
    return 0;
  }
  *error = 0;
  return reinterpret_cast<uintptr_t>(f);
}

// Returns once no callback runs any more and none will come.
extern "C" __declspec(dllexport) void WINAPI FilterDeregister(uintptr_t filter) {
  Filter* f = gFilter;
  // Records are never freed, so the handle of an earlier registration cannot match a new one, and
  // a second call does nothing.
  if (!f || filter != reinterpret_cast<uintptr_t>(f)) return;
  // Ends the listener's wait and the pending transfers; being manual reset, the event stays set
  // for every thread.
  SetEvent(f->stop);
  WaitForSingleObject(f->listener, STOP_WAIT_MS);
  EnterCriticalSection(&f->lock);
  int count = f->count;
  LeaveCriticalSection(&f->lock);
  // Waits without the lock, which the ending threads need to clear their records.
  for (int i = 0; i < count; i++) {
    WaitForSingleObject(f->connections[i].thread, STOP_WAIT_MS);
  }
  // The records stay: a thread that did not end in time still uses them.
  gFilter = nullptr;
}

extern "C" __declspec(dllexport) void WINAPI FilterRequestCallback(uintptr_t filter, int32_t connection,
                                                                    uint32_t flags) {
  Filter* f = gFilter;
  if (!f || filter != reinterpret_cast<uintptr_t>(f)) return;
  HWND window = nullptr;
  EnterCriticalSection(&f->lock);
  for (int i = 0; i < f->count; i++) {
    if (f->connections[i].id == connection && f->connections[i].accepted) window = f->connections[i].window;
  }
  LeaveCriticalSection(&f->lock);
  // Posted rather than sent, so the filter does not wait for the application's window to handle
  // it.
  if (window) PostMessageA(window, WrqAppRequestMessage(), flags, connection);
}

// ---- The application side ----

namespace {

// The calls below share this pipe and the one message buffer without a lock, so they must not
// overlap.
HANDLE gAppPipe = INVALID_HANDLE_VALUE;
WrqChannelMessage gAppMessage;

// Sends the question in gAppMessage (count bytes of data) and reads the
// answer into it; false when the filter side is gone.
bool Ask(uint32_t count) {
  DWORD n = 0;
  if (gAppPipe == INVALID_HANDLE_VALUE) return false;
  if (!Transfer(gAppPipe, false, &gAppMessage, WRQ_MESSAGE_HEADER + count, &n, nullptr) ||
      !Transfer(gAppPipe, true, &gAppMessage, sizeof gAppMessage, &n, nullptr) || n < WRQ_MESSAGE_HEADER) {
    // After a failure the pipe is closed, so later questions fail at once until WrqAppConnect
    // opens a new one.
    CloseHandle(gAppPipe);
    gAppPipe = INVALID_HANDLE_VALUE;
    return false;
  }
  return true;
}

}  // namespace

WRQ_APP_API uint32_t WINAPI WrqAppConnect(HWND window, const char* name) {
  if (gAppPipe != INVALID_HANDLE_VALUE) WrqAppDisconnect();
  char path[MAX_PATH];
  WrqChannelPath(path, sizeof path);
  gAppPipe = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (gAppPipe == INVALID_HANDLE_VALUE) return WRQ_APP_UNREACHABLE;
  // A client's end opens in byte mode even on a message pipe; without this a read would not keep
  // to message boundaries.
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(gAppPipe, &mode, nullptr, nullptr);
  memset(&gAppMessage, 0, WRQ_MESSAGE_HEADER);
  gAppMessage.kind = WRQ_CHANNEL_CONNECT;
  gAppMessage.window = reinterpret_cast<uintptr_t>(window);
  // Cuts a longer name to 47 characters and ends it with a zero.
  snprintf(gAppMessage.name, sizeof gAppMessage.name, "%s", name);
  if (!Ask(0)) return WRQ_APP_UNREACHABLE;
  // Taken before the disconnect below, which reuses gAppMessage and overwrites kind.
  uint32_t result = gAppMessage.kind;
  if (result != FILTER_CONNECT_ACCEPTED) WrqAppDisconnect();
  return result;
}

WRQ_APP_API BOOL WINAPI WrqAppType(const void* data, uint32_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Each piece is answered before the next goes out: 10000 bytes go as 4096, 4096 and 1808. On
  // FALSE, earlier pieces have already reached the filter. The filter's result is not looked at,
  // and a count of 0 gives TRUE without asking.
  while (count > 0) {
    uint32_t piece = count < WRQ_DATA_MAX ? count : WRQ_DATA_MAX;
    gAppMessage.kind = WRQ_CHANNEL_DATA;
    gAppMessage.count = piece;
    memcpy(gAppMessage.data, bytes, piece);
    if (!Ask(piece)) return FALSE;
    bytes += piece;
    count -= piece;
  }
  return TRUE;
}

WRQ_APP_API uint32_t WINAPI WrqAppPull(void* buffer, uint32_t size, uint32_t* count) {
  *count = 0;
  gAppMessage.kind = WRQ_CHANNEL_WANT_DATA;
  gAppMessage.size = size;
  gAppMessage.count = 0;
  if (!Ask(0)) return WRQ_APP_UNREACHABLE;
  *count = gAppMessage.count <= size ? gAppMessage.count : size;
  memcpy(buffer, gAppMessage.data, *count);
  // The answer has replaced the question, so kind now holds the callback's result. One call brings
  // at most 4096 bytes, even into a larger buffer.
  return gAppMessage.kind;
}

WRQ_APP_API void WINAPI WrqAppDisconnect() {
  if (gAppPipe == INVALID_HANDLE_VALUE) return;
  gAppMessage.kind = WRQ_CHANNEL_DISCONNECT;
  DWORD n;
  // Not sent through Ask, because ServeConnection leaves its loop on this question without
  // answering. The result does not matter, as the pipe is closed either way.
  Transfer(gAppPipe, false, &gAppMessage, WRQ_MESSAGE_HEADER, &n, nullptr);
  CloseHandle(gAppPipe);
  gAppPipe = INVALID_HANDLE_VALUE;
}

WRQ_APP_API UINT WINAPI WrqAppRequestMessage() {
  // Windows gives the same number for the same string in each process, so the filter side and the
  // application agree on it.
  static UINT message = RegisterWindowMessageA(WRQ_REQUEST_MESSAGE);
  return message;
}
