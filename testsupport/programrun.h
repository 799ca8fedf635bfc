// Another program of the build, started by an end-to-end test: its own
// environment additions and working folder, a bounded wait for its end,
// and a kill when the test gives up on it. The program and every process
// it starts run in a job that ends with the run, so that no process is
// left (nor holds the test's output open).
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

class ProgramRun {
 public:
  ProgramRun() = default;
  ~ProgramRun();  // kills the program and what it started, when they still run
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Starts program with the command-line text after its quoted path, the
  // test's environment plus env, in folder (empty: the test's). False with
  // error() set when it cannot start.
  bool Start(const std::string& program, const std::string& arguments,
             const std::map<std::string, std::string>& env = {}, const std::string& folder = "");
  DWORD processId() const { return info_.dwProcessId; }
  HANDLE process() const { return info_.hProcess; }
  uint32_t error() const { return error_; }

  // Waits up to waitMs for the program to end; true with *exitCode set.
  bool Wait(uint32_t waitMs, DWORD* exitCode);
  void Kill();

 private:
  PROCESS_INFORMATION info_ = {};
  HANDLE job_ = nullptr;
  uint32_t error_ = 0;
};

// The path of a program of this build (its bin folder), as the system
// takes it.
std::string BinPath(const std::string& program);
