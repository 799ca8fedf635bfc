// strokeview's portable part: its command line, the reporter that describes
// key messages and their key codes, and the list of lines it shows.
#pragma once
#include <cstdint>

#include "console/terminal/keymessage.h"

// The character message, beside the key-down messages keymessage.h names.
constexpr uint32_t KM_CHAR = 0x0102;

struct StrokeModes {
  bool raw;  // describe every key message, translate nothing
  bool all;  // describe every key message as well as its translation
  bool cnf;  // word the lines as VT100.CNF lines
};

// The command line: options ("-" or "/" and a word whose first three
// characters count), separated by blanks, then optionally the log file name.
struct StrokeOptions {
  StrokeModes modes;
  char* badOption;  // the first illegal option, else null
  char* logFile;    // the log file name, else null
};
// Fills *out (release with FreeStrokeOptions); false for an illegal option.
bool ParseStrokeOptions(const char* commandLine, StrokeOptions* out);
void FreeStrokeOptions(StrokeOptions* options);

// Where the reporter's lines go; each line ends with its "\n".
struct StrokeSink {
  void (*AddLine)(void* context, const char* line);
  void* context;
};

// Describes a key message (Keydown, Char, SysKeyDown; others are ignored)
// and its key code as the console windows translate it, with the normal
// table and no KEY map. 1 when the message was translated and is consumed
// (no character follows it), else 0.
int ReportKeyMessage(const StrokeModes* modes, const KeyMessage* message, const StrokeSink* sink);

// The lines shown, newest first, each a heap copy.
struct StrokeLine {
  StrokeLine* older;
  char* text;
};
struct StrokeLines {
  StrokeLine* newest;
};
void StrokeLinesAdd(StrokeLines* lines, const char* text);
// The newest count lines joined, oldest first (FreeMemory it).
char* StrokeLinesJoin(const StrokeLines* lines, uint32_t count);
void StrokeLinesFree(StrokeLines* lines);
