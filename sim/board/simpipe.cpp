// The control pipe: one local client at a time, one reply line per command
// line, on a thread of its own with overlapped I/O so that it stops at once.
#include <windows.h>

#include <string>
#include <thread>

#include "sim/board/simcontrol.h"

struct SimControlPipe {
  SimBoard* board;
  HANDLE pipe;
  HANDLE stop;     // manual reset: set to end the thread
  HANDLE io;       // the overlapped operations' event
  std::thread thread;
};

namespace {

constexpr DWORD BUFFER_SIZE = 65536;
constexpr size_t MAX_LINE = 1 << 20;

// Waits for an overlapped operation; false when stopped or it failed.
bool Complete(SimControlPipe* p, BOOL started, OVERLAPPED* overlapped, DWORD* count) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  HANDLE both[2] = {p->stop, p->io};
  if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
    CancelIo(p->pipe);
    GetOverlappedResult(p->pipe, overlapped, count, TRUE);
    return false;
  }
  return GetOverlappedResult(p->pipe, overlapped, count, FALSE) != FALSE;
}

bool WriteAll(SimControlPipe* p, const std::string& text) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = p->io;
  DWORD written = 0;
  BOOL started = WriteFile(p->pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, &overlapped);
  return Complete(p, started, &overlapped, &written) && written == text.size();
}

// Serves one connected client until it goes away or the pipe stops.
void ServeClient(SimControlPipe* p) {
  std::string pending;
  bool overlong = false;  // discarding the rest of a line that grew too long
  std::string buffer(BUFFER_SIZE, '\0');
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = p->io;
    DWORD got = 0;
    BOOL started = ReadFile(p->pipe, buffer.data(), BUFFER_SIZE, nullptr, &overlapped);
    if (!Complete(p, started, &overlapped, &got) || got == 0) return;
    pending.append(buffer, 0, got);
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string reply = overlong ? "ERR line too long" : SimControlCommand(p->board, line);
      overlong = false;
      if (!WriteAll(p, reply + "\r\n")) return;
    }
    if (pending.size() > MAX_LINE) {
      pending.clear();
      overlong = true;
    }
  }
}

void PipeThread(SimControlPipe* p) {
  while (WaitForSingleObject(p->stop, 0) != WAIT_OBJECT_0) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = p->io;
    DWORD unused;
    BOOL connected = ConnectNamedPipe(p->pipe, &overlapped);
    if (connected || GetLastError() == ERROR_PIPE_CONNECTED || Complete(p, FALSE, &overlapped, &unused)) {
      ServeClient(p);
    }
    DisconnectNamedPipe(p->pipe);
  }
}

}  // namespace

SimControlPipe* SimControlPipeStart(SimBoard* board, const char* pipeName, std::string* error) {
  std::string path = std::string("\\\\.\\pipe\\") + pipeName;
  HANDLE pipe = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                 BUFFER_SIZE, BUFFER_SIZE, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    *error = "cannot create " + path + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  auto* p = new SimControlPipe{board, pipe, CreateEventA(nullptr, TRUE, FALSE, nullptr),
                               CreateEventA(nullptr, TRUE, FALSE, nullptr), {}};
  p->thread = std::thread(PipeThread, p);
  return p;
}

void SimControlPipeStop(SimControlPipe* p) {
  if (!p) return;
  SetEvent(p->stop);
  p->thread.join();
  CloseHandle(p->pipe);
  CloseHandle(p->stop);
  CloseHandle(p->io);
  delete p;
}
