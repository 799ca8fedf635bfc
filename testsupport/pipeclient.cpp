/*
 * Talks to a named pipe through overlapped requests, so that a read can be abandoned when its time
 * is up. Open comes first; ReadUntil and ReadToEnd are built on Read, and the time allowed counts
 * from the start of the outermost call. Once a read fails, ended_ stays set and Read returns
 * nothing until the next successful Open.
 */
#include "testsupport/pipeclient.h"

#include <atomic>
#include <cstdio>

namespace {

// The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms,
// which leaves 68 of 100.
uint32_t Remaining(DWORD start, uint32_t waitMs) {
  DWORD spent = GetTickCount() - start;
  return spent >= waitMs ? 0 : waitMs - spent;
}

}  // namespace

bool PipeClient::Open(const std::string& name, uint32_t waitMs) {
  Close();
  std::string path = "\\\\.\\pipe\\" + name;
  DWORD start = GetTickCount();
  for (;;) {
    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) break;
    error_ = GetLastError();
    uint32_t left = Remaining(start, waitMs);
    // Only a busy pipe is worth another try; a name that does not exist fails at once, whatever
    // waitMs is.
    if (error_ != ERROR_PIPE_BUSY || left == 0) return false;
    // The result is not needed: another client may take the freed instance first, so only the next
    // CreateFileA decides.
    WaitNamedPipeA(path.c_str(), left);
  }
  error_ = 0;
  ended_ = false;
  return true;
}

bool PipeClient::Write(const std::string& bytes) {
  OVERLAPPED request = {};
  request.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD done = 0;
  // Pending means the write has started. The wait below has no time limit, as request and bytes
  // must stay alive until the system is done with them.
  bool ok = WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &request) ||
            GetLastError() == ERROR_IO_PENDING;
  ok = ok && GetOverlappedResult(handle_, &request, &done, TRUE) && done == bytes.size();
  error_ = ok ? 0 : GetLastError();
  CloseHandle(request.hEvent);
  return ok;
}

std::string PipeClient::Read(size_t count, uint32_t waitMs) {
  std::string got;
  DWORD start = GetTickCount();
  OVERLAPPED request = {};
  request.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char buffer[4096];
  while (got.size() < count && !ended_) {
    ResetEvent(request.hEvent);
    DWORD want =
        static_cast<DWORD>(count - got.size() < sizeof buffer ? count - got.size() : sizeof buffer);
    DWORD n = 0;
    if (!ReadFile(handle_, buffer, want, nullptr, &request) && GetLastError() != ERROR_IO_PENDING) {
      error_ = GetLastError();
      ended_ = true;
      break;
    }
    if (WaitForSingleObject(request.hEvent, Remaining(start, waitMs)) != WAIT_OBJECT_0) {
      CancelIo(handle_);
      // The cancelled read may still use buffer and request, both on this stack, so its end is
      // awaited; bytes that arrived before the cancel took effect are kept.
      if (GetOverlappedResult(handle_, &request, &n, TRUE)) got.append(buffer, n);
      break;
    }
    if (GetOverlappedResult(handle_, &request, &n, FALSE)) {
      got.append(buffer, n);
    } else {
      error_ = GetLastError();
      ended_ = true;
    }
  }
  CloseHandle(request.hEvent);
  return got;
}

std::string PipeClient::ReadUntil(char wanted, uint32_t waitMs) {
  std::string got;
  DWORD start = GetTickCount();
  while (got.empty() || got.back() != wanted) {
    std::string more = Read(1, Remaining(start, waitMs));
    if (more.empty()) break;  // the time is up or the pipe ended
    got += more;
  }
  return got;
}

// SIZE_MAX bytes never arrive, so only the pipe's end or the time limit stops the read.
std::string PipeClient::ReadToEnd(uint32_t waitMs) { return Read(SIZE_MAX, waitMs); }

void PipeClient::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

std::string UniquePipeName(const char* prefix) {
  static std::atomic<unsigned> counter{0};
  char name[128];
  snprintf(name, sizeof name, "corvan-test-%s-%lu-%u", prefix, GetCurrentProcessId(),
           counter.fetch_add(1));
  return name;
}
