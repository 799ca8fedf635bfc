// TERMLINK.exe under test: its runs in a temporary folder of their own,
// the CHARPIPE-like test peer (CHARPEER.exe) it attaches to, and helpers to
// find its windows, type into them, answer its dialogs and wait for its
// end.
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

// One peer: a pipe of a unique name, served until the peer is told to go.
class CharPeer {
 public:
  // Starts the peer in the folder and connects its control pipe.
  bool Start(const TempDir& dir);
  const std::string& pipe() const { return pipe_; }
  // A control line ("send TEXT", "fill N", "disconnect", "die").
  bool Command(const std::string& line);
  // What the peer received from its client.
  std::string Received() const { return TempDir::Read(log_); }
  // Waits until what it received holds the text; false after waitMs.
  bool WaitReceived(const std::string& text, uint32_t waitMs = HANG_WAIT_MS) const;
  ProgramRun& run() { return run_; }

 private:
  ProgramRun run_;
  PipeClient control_;
  std::string pipe_, log_;
};

// The default properties key, which pipe-name runs use.
constexpr char TERMLINK_KEY[] = "Software\\Pellix Data\\TERMLINK";

class TermlinkRun {
 public:
  TermlinkRun();
  ~TermlinkRun();  // kills what still runs, removes the properties keys it used

  // Starts TERMLINK.exe in the run's folder with the arguments; VT100.CNF
  // is found through CNF.
  bool Start(const std::string& arguments);
  // A configuration file of the run's folder; its path.
  std::string Config(const std::string& text) { return dir_.Write("TERMLINK.CNF", text); }
  // A properties subkey unique to the run (removed at the end): "/K:" + it.
  const std::string& key() const { return key_; }

  HWND WaitForFrame(uint32_t waitMs = HANG_WAIT_MS);
  // The console window with this title (its UNITNAME or pipe path).
  HWND WaitForConsole(const std::string& title, uint32_t waitMs = HANG_WAIT_MS);
  // A visible dialog of the program with this title; null after waitMs.
  // As long as the frame's wait: a dialog of the start-up comes after the
  // splash's minimum time; a busy machine slows the start more.
  HWND WaitForDialog(const char* title, uint32_t waitMs = HANG_WAIT_MS);
  // The texts of the dialog's static controls, joined by newlines.
  static std::string DialogText(HWND dialog);
  // Every text of every window of the program (titles and controls).
  std::string AllWindowTexts();

  // Characters as the keyboard's WM_CHAR messages, with a scan code.
  static void Type(HWND window, const std::string& text);
  // An Alt+key as the keyboard's WM_SYSCHAR.
  static void AltKey(HWND window, char key);
  // The active console window of the frame.
  HWND ActiveConsole();

  // The exit code; the Shutdown, Fatal Error and Command Line Help dialogs
  // on the way are answered with Shutdown (their texts kept in answered()).
  // The test fails and the program is killed after waitMs.
  DWORD ExitCode(uint32_t waitMs = HANG_WAIT_MS);
  const std::vector<std::string>& answered() const { return answered_; }

  const TempDir& dir() const { return dir_; }
  ProgramRun& run() { return run_; }

 private:
  TempDir dir_;
  std::string key_;
  ProgramRun run_;
  std::vector<std::string> answered_;
};
