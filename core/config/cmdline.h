// The main program's command line: switches /A /B /C /D /H /J /K /N /Q /R /V
// /W, the help text, and the command line a restart uses. ParseSwitch, the
// switch loop and the switches the programs read alike are shared with the
// pipe terminal; boardinfo reads its own letters through ParseSwitch.
#pragma once
#include <cstdarg>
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

// One switch of a program's table: returns null when accepted, else the
// message above the help (a format for the argument; SWITCH_HELP_ONLY: the
// help alone).
struct SwitchRow {
  char letter;
  const char* (*apply)(const CommandSwitch& sw);
};
extern const char SWITCH_INVALID[];    // "Invalid command line option: %s"
extern const char SWITCH_HELP_ONLY[];

// The switches read alike by the programs: /C the configuration file, /H and
// /R the help, /K and /N the properties key below the program's own (with
// /N also the file), /Q quiet mode, /W the previous instance's handle.
const char* SwitchConfig(const CommandSwitch& sw);
const char* SwitchHelp(const CommandSwitch& sw);
const char* SwitchKey(const CommandSwitch& sw);
const char* SwitchNamedConfig(const CommandSwitch& sw);
const char* SwitchQuiet(const CommandSwitch& sw);
const char* SwitchWait(const CommandSwitch& sw);

// Starts a command line in gSettings: the program path (the first argument,
// else the host's), its base name, the restart line (the quoted path) and
// the properties key (baseKey, which /K and /N extend); no /W yet.
void BeginCommandLine(int count, const char* const* arguments, const char* baseKey);
// Applies the arguments after the first, each a switch of rows; the restart
// line gets each accepted one but /W, quoted. A refused argument ends in
// help(message, argument), /H and /R in help(nullptr); help does not return.
void ApplySwitches(int count, const char* const* arguments, const SwitchRow* rows, size_t rowCount,
                   void (*help)(const char* format, ...));
// Finds the configuration file (the one given, else the program's base name
// with .CNF) along the search; with /W waits up to 10 s for that handle.
void EndCommandLine();

// Reads the program's arguments (as the C runtime split them; the first is
// the program path) into gSettings, the clock's service mode and the debug
// mode; finds the configuration file; with /W waits up to 10 s for the
// previous instance to end. Every error ends in ShowHelpAndExit.
void ParseCommandLine(int count, const char* const* arguments);

// The head of a help text in help (size bytes, at least 1): the message
// (none when format is null) and a line of 75 dashes below it; its length.
size_t FormatHelpMessage(char* help, size_t size, const char* format, va_list args);
// Hands the help text to gShowHelpDialog and ends through FatalExit without
// a message.
[[noreturn]] void EndWithHelp(const char* text);

// Composes the message (if any) above the help text, hands it to
// gShowHelpDialog, and ends through FatalExit without a message.
[[noreturn]] void ShowHelpAndExit(const char* format, ...) CORVAN_PRINTF(1, 2);

// Shows the help box (dialog 600; the window side installs it: the frame is
// restored and brought forward, the splash shown and closed as the exit path
// does). Null: the text is not shown.
extern void (*gShowHelpDialog)(const char* text);
