// A client of a named pipe for tests: bounded opens and reads.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "testsupport/waits.h"

class PipeClient {
 public:
  PipeClient() = default;
  ~PipeClient() { Close(); }
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  // Opens \\.\pipe\name, waiting up to waitMs while its one instance is
  // busy. False with error() set when it cannot.
  bool Open(const std::string& name, uint32_t waitMs = HANG_WAIT_MS);
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return handle_; }  // opened with READ_CONTROL too
  uint32_t error() const { return error_; }

  // Writes all bytes; false with error() set.
  bool Write(const std::string& bytes);
  // Reads until count bytes have come, the server ended the pipe or waitMs
  // passed; returns what came. ended() tells whether the pipe has ended.
  std::string Read(size_t count, uint32_t waitMs = HANG_WAIT_MS);
  // Reads until the byte wanted has come (it ends what is returned), the
  // server ended the pipe or waitMs passed; returns what came.
  std::string ReadUntil(char wanted, uint32_t waitMs = HANG_WAIT_MS);
  // Reads everything until the server ends the pipe (at most waitMs).
  std::string ReadToEnd(uint32_t waitMs = HANG_WAIT_MS);
  bool ended() const { return ended_; }

  void Close();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  uint32_t error_ = 0;
  bool ended_ = false;
};

// A pipe name no other test (or test program) uses.
std::string UniquePipeName(const char* prefix);
