// CORVANSIM.exe under test: a run of the program in a temporary folder of
// its own (where its crash log lands), on a simulated board and remote-
// control pipe named for this run only, with its properties under a
// registry subkey of its own (removed at the end), with helpers to find its
// frame, to reach its pipes and to wait for its end.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testsupport/pipeclient.h"
#include "testsupport/programrun.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"

// The heartbeat limit of the runs whose test does not watch the heartbeat.
constexpr char SLOW_MACHINE_X86_TIMEOUT[] = "FatalX86Timeout = 60000\n";

class SimProgram {
 public:
  SimProgram();
  ~SimProgram();

  // Writes the configuration as CONFIG.CNF and the board's scenario as
  // SCENARIO.SCN (none when empty: the plain board of kind 5) and starts
  // the program on them (/C:, /B: and the run's properties subkey /K:
  // first, then the further arguments). A configuration without its own
  // FatalX86Timeout gets SLOW_MACHINE_X86_TIMEOUT at its end.
  bool Start(const std::string& config, const std::string& scenario = "", const std::string& arguments = "",
             const std::map<std::string, std::string>& env = {});
  // Starts the program with exactly these arguments, in the run's folder.
  bool StartWith(const std::string& program, const std::string& arguments,
                 const std::map<std::string, std::string>& env = {});

  // The frame window once it is visible; null after waitMs.
  HWND WaitForFrame(uint32_t waitMs = HANG_WAIT_MS);
  // The console window (an MDI child of the frame) with this title, the
  // unit's name; null after waitMs. The windows come after the remote-
  // control pipe has opened.
  HWND WaitForConsoleWindow(const char* title, uint32_t waitMs = HANG_WAIT_MS);
  // The exit code; after waitMs the test fails with a backtrace of every
  // thread of the program, which is then killed. Meanwhile the dialogs on
  // the way out (the Shutdown question, the Fatal Error and Automatic
  // Shutdown notices, the command line help) are answered with their
  // Shutdown button; answered() lists their titles.
  DWORD ExitCode(uint32_t waitMs = HANG_WAIT_MS);
  const std::vector<std::string>& answered() const { return answered_; }
  // Connects a client to the remote-control pipe once the program has
  // opened it (at the end of its start-up); false after waitMs, or when the
  // program ended first. The pipe is named after the run's board, or as
  // given (a configuration that names its own board).
  bool OpenControlPipe(PipeClient* client, uint32_t waitMs = HANG_WAIT_MS, const std::string& name = "");

  const std::string& board() const { return board_; }
  const std::string& controlPipe() const { return controlPipe_; }
  const TempDir& dir() const { return dir_; }
  std::string File(const std::string& name) const { return dir_.File(name); }
  bool Exists(const std::string& name) const;
  // A text file of the run's folder without carriage returns.
  std::string ReadText(const std::string& name) const;
  ProgramRun& run() { return run_; }

 private:
  std::string Backtraces();

  TempDir dir_;
  std::string board_;
  std::string controlPipe_;
  ProgramRun run_;
  std::vector<std::string> answered_;
};

// A process that the given one started (the last one found), or 0.
DWORD ChildProcessOf(DWORD parent);

// What a remote-control client hears on connecting ("CR" or "CH"), past the
// run-state notice that may come before it.
std::string ReadGreeting(PipeClient* client);
