// The main program's command line: switches /A /B /C /D /H /J /K /N /Q /R /V
// /W, the help text, and the command line a restart uses. ParseSwitch is
// shared with the pipe terminal and boardinfo, which read their own letters.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/hooks.h"

constexpr char DEFAULT_PROPERTIES_KEY[] = "Software\\Pellix Data\\Corvan";

// One argument split as a switch.
struct CommandSwitch {
  char letter;        // upper-cased unless the caller keeps the case; 0: no switch
  const char* value;  // into the argument; a copy for the trailing form; null for a bare switch
  bool valueCopied;   // value is a copy: ReleaseSwitch frees it
  bool octalOk;
  uint32_t octal;
  bool decimalOk;
  uint32_t decimal;
  bool hexOk;
  uint32_t hex;
  bool numberOk;      // the general form in radix 10
  uint32_t number;
};

// /X, -X, /X:value, /Xvalue (leading form, X a letter or digit), or
// value/X (trailing form). False, with the record cleared, for anything else.
// The value is read as a whole number four ways (octal, decimal, hex, and
// the general form in radix 10).
bool ParseSwitch(const char* argument, CommandSwitch* out, bool keepCase);
// Frees a copied value.
void ReleaseSwitch(CommandSwitch* sw);

// A properties subkey of /K or /N: 1 to 80 characters, each a letter, a
// digit or one of "@.!#$%^&~+-_".
bool IsValidPropertiesKey(const char* key, size_t length);
// Length of a file name without its extension (a leading '.' starts none).
size_t FileBaseNameLength(const char* name);

// Reads the program's arguments (as the C runtime split them; the first is
// the program path) into gSettings, the clock's service mode and the debug
// mode; finds the configuration file; with /W waits up to 10 s for the
// previous instance to end. Every error ends in ShowHelpAndExit.
void ParseCommandLine(int count, const char* const* arguments);

// Composes the message (if any) above the help text, hands it to
// gShowHelpDialog, and ends through FatalExit without a message.
[[noreturn]] void ShowHelpAndExit(const char* format, ...) CORVAN_PRINTF(1, 2);

// Shows the help box (dialog 600; the window side installs it: the frame is
// restored and brought forward, the splash shown and closed as the exit path
// does). Null: the text is not shown.
extern void (*gShowHelpDialog)(const char* text);
