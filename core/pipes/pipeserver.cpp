// The named-pipe server: creation, the server thread, writes and closing.
#include "core/pipes/pipeserver.h"

#include <cstdio>
#include <cstring>

#include "core/hooks.h"
#include "core/log/syserror.h"
#include "core/util/memory.h"

namespace {

constexpr DWORD SERVER_STACK_SIZE = 8096;
// How long PipeServerClose waits for the server thread to notice the stop;
// longer only when a callback holds the thread.
constexpr DWORD THREAD_STOP_WAIT_MS = 1000;
// The longest wait of PipeServerClose for a write still under way.
constexpr DWORD CLOSE_WRITE_WAIT_MS = 1000;
// How long a write that was cut off by closing the pipe may take to report.
constexpr DWORD ABORTED_WRITE_WAIT_MS = 1000;

bool Stopping(NamedPipeServer* server) {
  return WaitForSingleObject(server->stopEvent, 0) == WAIT_OBJECT_0;
}

// Waits for an overlapped request of the server thread. Returns false when
// the server is being closed: the request is then cancelled and finished, so
// that the system no longer writes into the record.
bool AwaitRequest(NamedPipeServer* server, OVERLAPPED* request, DWORD* count, DWORD* error) {
  HANDLE waits[2] = {request->hEvent, server->stopEvent};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
    CancelIo(server->pipe);
    GetOverlappedResult(server->pipe, request, count, TRUE);
    return false;
  }
  *error = GetOverlappedResult(server->pipe, request, count, FALSE) ? 0 : GetLastError();
  return true;
}

[[noreturn]] void PipeFailure(NamedPipeServer* server, const char* what, DWORD error) {
  char text[512];
  SystemErrorReason(error, text, sizeof text);
  FatalExit("Pipe %s %s: %s", server->path, what, text);
}

// Lets a write still under way finish (at most the write time-out, and no
// longer than a second), then closes the pipe. Without a disconnection the
// client can still read what was written.
void ClosePipe(NamedPipeServer* server) {
  if (!server->pipe) return;
  WaitForSingleObject(server->writeRequest.hEvent, server->writeTimeout < CLOSE_WRITE_WAIT_MS
                                                       ? server->writeTimeout
                                                       : CLOSE_WRITE_WAIT_MS);
  CloseHandle(server->pipe);
  server->pipe = nullptr;
}

void CloseIfSet(HANDLE handle) {
  if (handle) CloseHandle(handle);
}

// Frees everything of the server; the pipe must already be closed.
void FreeServer(NamedPipeServer* server) {
  CloseIfSet(server->connectRequest.hEvent);
  CloseIfSet(server->readRequest.hEvent);
  CloseIfSet(server->writeRequest.hEvent);
  CloseIfSet(server->writeLock);
  CloseIfSet(server->stopEvent);
  CloseIfSet(server->thread);
  PipeAccessRuleFree(&server->securityDescriptor);
  FreeMemory(server->inputBuffer);
  FreeMemory(server->outputBuffer);
  FreeMemory(server->path);
  FreeMemory(server);
}

// Drops one holder; the last one closes the pipe and frees the server.
void ReleaseServer(NamedPipeServer* server) {
  if (InterlockedDecrement(&server->holders) != 0) return;
  ClosePipe(server);
  // Closing the pipe ends a write that still waited for the client; one that
  // never reports its end keeps the record, which the system may yet write.
  if (WaitForSingleObject(server->writeRequest.hEvent, ABORTED_WRITE_WAIT_MS) == WAIT_OBJECT_0)
    FreeServer(server);
}

DWORD WINAPI PipeServerThread(void* parameter) {
  NamedPipeServer* server = static_cast<NamedPipeServer*>(parameter);
  DWORD count = 0;
  while (!Stopping(server)) {
    ResetEvent(server->connectRequest.hEvent);
    DWORD error = ConnectNamedPipe(server->pipe, &server->connectRequest) ? 0 : GetLastError();
    if (error == ERROR_IO_PENDING && !AwaitRequest(server, &server->connectRequest, &count, &error))
      break;
    if (error == ERROR_NO_DATA) {
      // A client came and went before the wait began: wait for the next.
      DisconnectNamedPipe(server->pipe);
      continue;
    }
    if (error != 0 && error != ERROR_PIPE_CONNECTED) PipeFailure(server, "connect", error);

    SetEvent(server->writeRequest.hEvent);
    InterlockedExchange(&server->connected, 1);
    if (server->connectCallback) server->connectCallback(server);
    for (;;) {
      if (Stopping(server)) break;
      ResetEvent(server->readRequest.hEvent);
      error = ReadFile(server->pipe, server->inputBuffer, server->inputSize, nullptr,
                       &server->readRequest)
                  ? 0
                  : GetLastError();
      if (error == 0) {
        error = GetOverlappedResult(server->pipe, &server->readRequest, &count, FALSE)
                    ? 0
                    : GetLastError();
      } else if (error == ERROR_IO_PENDING &&
                 !AwaitRequest(server, &server->readRequest, &count, &error)) {
        break;
      }
      if (error == ERROR_BROKEN_PIPE) break;
      if (error != 0) PipeFailure(server, "read", error);
      if (server->dataCallback) server->dataCallback(server, server->inputBuffer, count);
    }
    if (Stopping(server)) break;
    InterlockedExchange(&server->connected, 0);
    if (server->connectCallback) server->connectCallback(server);
    if (Stopping(server)) break;
    DisconnectNamedPipe(server->pipe);
  }
  ReleaseServer(server);
  return 0;
}

}  // namespace

NamedPipeServer* PipeServerCreate(const char* name, void* context, uint32_t* error,
                                  uint32_t multiPoint, uint32_t writeTimeout, uint32_t inputSize,
                                  uint32_t outputSize, PipeConnectCallback connectCallback,
                                  PipeDataCallback dataCallback, PipeClients clients) {
  if (multiPoint) FatalExit("Multi point pipes not supported");
  NamedPipeServer* server = AllocateRecord<NamedPipeServer>();
  server->context = context;
  server->instances = 1;
  server->writeTimeout = writeTimeout;
  server->inputSize = inputSize;
  server->outputSize = outputSize;
  server->connectCallback = connectCallback;
  server->dataCallback = dataCallback;
  server->inputBuffer = static_cast<uint8_t*>(Allocate(inputSize ? inputSize : 1));
  server->outputBuffer = static_cast<uint8_t*>(Allocate(outputSize ? outputSize : 1));
  static const char kPrefix[] = "\\\\.\\pipe\\";
  size_t size = sizeof kPrefix + strlen(name);
  server->path = static_cast<char*>(Allocate(size));
  snprintf(server->path, size, "%s%s", kPrefix, name);

  if (!PipeAccessRuleBuild(&server->securityDescriptor, clients, error)) {
    FreeServer(server);
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &server->securityDescriptor.descriptor,
                                    TRUE};
  // The first instance of its name, or none: a process that made the name
  // first would otherwise receive every client while this server waits.
  server->pipe = CreateNamedPipeA(server->path,
                                  PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, outputSize,
                                  inputSize, NMPWAIT_WAIT_FOREVER, &attributes);
  // Not every system honours the flag (Wine does not): a name that has
  // other instances besides this one is refused as the flag would refuse it.
  if (server->pipe != INVALID_HANDLE_VALUE) {
    DWORD instances = 0, refusal = 0;
    if (!GetNamedPipeHandleStateA(server->pipe, nullptr, &instances, nullptr, nullptr, nullptr, 0)) {
      refusal = GetLastError();
    } else if (instances != 1) {
      refusal = ERROR_ACCESS_DENIED;
    }
    if (refusal) {
      CloseHandle(server->pipe);
      server->pipe = INVALID_HANDLE_VALUE;
      SetLastError(refusal);
    }
  }
  if (server->pipe == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    server->pipe = nullptr;
    FreeServer(server);
    return nullptr;
  }
  server->readRequest.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Set while no write is in progress, so also before the first client.
  server->writeRequest.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  server->connectRequest.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  server->writeLock = CreateMutexA(nullptr, FALSE, nullptr);
  server->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  server->holders = 2;
  DWORD threadId = 0;
  if (server->readRequest.hEvent && server->writeRequest.hEvent && server->connectRequest.hEvent &&
      server->writeLock && server->stopEvent) {
    server->thread =
        CreateThread(nullptr, SERVER_STACK_SIZE, PipeServerThread, server, 0, &threadId);
  }
  if (!server->thread) {
    *error = GetLastError();
    CloseHandle(server->pipe);
    server->pipe = nullptr;
    FreeServer(server);
    return nullptr;
  }
  server->threadId = threadId;
  *error = 0;
  return server;
}

uint32_t PipeServerWrite(NamedPipeServer* server, const void* data, uint32_t count) {
  if (!server->connected) return PIPE_NO_CLIENT;
  if (count > server->outputSize) return PIPE_TOO_LONG;
  // Taking the lock and finding the write event set is one step, so no two
  // writers can both see the previous write finished.
  HANDLE waits[2] = {server->writeLock, server->writeRequest.hEvent};
  DWORD wait = server->writeBusy ? 0 : server->writeTimeout;
  DWORD result = WaitForMultipleObjects(2, waits, TRUE, wait);
  if (result == WAIT_FAILED) return GetLastError();
  if (result == WAIT_TIMEOUT) {
    InterlockedExchange(&server->writeBusy, 1);
    return PIPE_WRITE_BUSY;
  }
  InterlockedExchange(&server->writeBusy, 0);
  ResetEvent(server->writeRequest.hEvent);
  memcpy(server->outputBuffer, data, count);
  uint32_t status = PIPE_WRITE_DONE;
  if (!WriteFile(server->pipe, server->outputBuffer, count, nullptr, &server->writeRequest)) {
    status = GetLastError();
    if (status != ERROR_IO_PENDING) SetEvent(server->writeRequest.hEvent);
  }
  ReleaseMutex(server->writeLock);
  return status;
}

void PipeServerClose(NamedPipeServer* server) {
  if (!server) return;
  SetEvent(server->stopEvent);
  bool ownThread = GetCurrentThreadId() == server->threadId;
  // The server thread no longer uses the pipe once it has ended, nor after
  // it returns from the callback that is calling us.
  if (ownThread || WaitForSingleObject(server->thread, THREAD_STOP_WAIT_MS) == WAIT_OBJECT_0)
    ClosePipe(server);
  ReleaseServer(server);
}
