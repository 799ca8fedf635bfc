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

// Makes the top-level windows of the program of this file name (as
// "CORVANSIM.exe") unmanaged in the tests' Wine prefix: without a window
// manager (the tests' Xvfb) Wine holds every show and hide of a managed
// top-level window about two seconds. Wine reads the setting when the
// program's display driver loads, so it must be in place before the
// program starts. Start() does it for the program it starts; a test whose
// program starts another with windows calls it for that one.
void MakeProgramUnmanaged(const std::string& fileName);

// The path of a program of this build (its bin folder), as the system
// takes it.
std::string BinPath(const std::string& program);

// For a program the tests' runner does not start (a benchmark, which
// scripts/bench.sh runs from anywhere): names this build's bin folder, beside
// the program's own folder, unless CORVAN_BIN_DIR already does.
void UseBinFolderBesideProgram();

// The build text (ProgramBuildText) that the program in this file shows:
// the link time in its image's header, in local time. "" when the file
// cannot be read as a program.
std::string ProgramFileBuildText(const std::string& path);

// A string value the program stored under HKEY_CURRENT_USER\key; "" when
// missing.
std::string RegistryText(const std::string& key, const std::string& name);
