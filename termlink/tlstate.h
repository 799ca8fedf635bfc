// What the pipe terminal's start-up decides for the run, beside the settings
// it shares with the main program's window modules (gSettings: the
// configuration file, the properties key, the restart line, QuietMode,
// PriorityClass, Title, EditCommand, the splash and the paste delays).
#pragma once
#include <cstdint>

constexpr char TERMLINK_PROPERTIES_KEY[] = "Software\\Pellix Data\\TERMLINK";
constexpr char LOCAL_PIPE_PREFIX[] = "\\\\.\\pipe\\";
constexpr char TERMLINK_SEARCH_VARIABLE[] = "TERMLINK";

struct TermlinkState {
  // The first argument was no switch: every argument names a pipe and no
  // configuration file is read.
  uint32_t pipeNameMode;
  int pipeNameCount;
  const char* const* pipeNames;
  char* pipePrefix;  // Server's prefix; null until pass 1 set it or left it local
  char* user;        // User; null: no log-in
  char* password;    // Password; wiped and freed once the log-in used it
  uint32_t windowsNt;  // User and Password need it
};

extern TermlinkState gTermlink;

// Everything back to the state before the command line (tests).
void ResetTermlinkState();
