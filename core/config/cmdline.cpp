/*
 * Reads the program's arguments into gSettings and composes the help text that ends a bad or
 * help-only command line. BeginCommandLine has to run first, as it sets the base key and the
 * restart line that the switches extend; ApplySwitches then calls one function per argument
 * through a table, and EndCommandLine resolves the configuration file and waits for an earlier
 * instance. A switch function returns null or a message, and a message goes to a help function
 * that does not return. The strings in gSettings are owned copies, freed when they are replaced.
 */
#include "core/config/cmdline.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/clock/clock.h"
#include "core/config/settings.h"
#include "core/platform/platform.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"
#include "core/util/numbers.h"
#include "core/util/strings.h"
#include "core/util/timing.h"
#include "core/util/version.h"

#ifndef CORVAN_SERVICE_ACCESS
#error "CORVAN_SERVICE_ACCESS comes from the build settings"
#endif

namespace {

constexpr uint32_t SERVICE_ACCESS = CORVAN_SERVICE_ACCESS;
constexpr uint32_t PREVIOUS_INSTANCE_WAIT_MS = 10000;
constexpr size_t MAX_PROPERTIES_KEY = 80;
constexpr char INVALID_KEY[] = "Invalid properties key: %s";
constexpr size_t HELP_SIZE = 4096;

char gHelp[HELP_SIZE];
// The program's own properties key, which /K and /N extend.
const char* gBaseKey = DEFAULT_PROPERTIES_KEY;
// 0 means that there is nothing to wait for, so /W:0 acts like no /W.
uint64_t gPreviousInstance;

bool IsLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The old string is freed before the new one is copied, so value must not point into *variable.
void ReplaceText(char** variable, const char* value) {
  FreeMemory(*variable);
  *variable = DuplicateString(value);
}

// Builds on gBaseKey and not on the current key, so a second /K or /N replaces the first instead
// of nesting below it. The length is passed because /N hands over a file name whose extension must
// be left out.
void SetPropertiesKey(const char* key, size_t length) {
  size_t size = strlen(gBaseKey) + 1 + length + 1;
  char* text = static_cast<char*>(Allocate(size));
  snprintf(text, size, "%s\\%.*s", gBaseKey, static_cast<int>(length), key);
  FreeMemory(gSettings.propertiesKey);
  gSettings.propertiesKey = text;
}

const char* SwitchPause(const CommandSwitch&) {
  gSettings.pauseOnAutoShutdown = 1;
  return nullptr;
}

const char* SwitchBoard(const CommandSwitch& sw) {
  if (!sw.value || !sw.value[0]) return SWITCH_INVALID;
  ReplaceText(&gSettings.boardName, sw.value);
  return nullptr;
}

const char* SwitchDebug(const CommandSwitch&) {
  gSettings.debugMode = 1;
  SetDebugMode(true);
  return nullptr;
}

const char* SwitchJ11Image(const CommandSwitch& sw) {
  if (!sw.value || !sw.value[0]) return SWITCH_INVALID;
  ReplaceText(&gSettings.j11File, sw.value);
  return nullptr;
}

const char* SwitchService(const CommandSwitch& sw) {
  if (!sw.hexOk || sw.hex != SERVICE_ACCESS) return SWITCH_INVALID;
  // Service mode widens the ranges that ApplyCrystalDefaults sets, so the command line has to be
  // read before those defaults are applied.
  gClock.serviceMode = true;
  return nullptr;
}

// Letters are upper case because ApplySwitches has ParseSwitch fold the case.
const SwitchRow SWITCHES[] = {
    {'A', SwitchPause},   {'B', SwitchBoard},  {'C', SwitchConfig},      {'D', SwitchDebug},
    {'H', SwitchHelp},    {'J', SwitchJ11Image}, {'K', SwitchKey},       {'N', SwitchNamedConfig},
    {'Q', SwitchQuiet},   {'R', SwitchHelp},   {'V', SwitchService},     {'W', SwitchWait},
};

void AppendQuoted(char** text, const char* argument) {
  // The 4 extra bytes are the space, two quotes and the terminator. The quotes keep an argument
  // with spaces in one piece on a restart.
  size_t size = strlen(*text) + strlen(argument) + 4;
  char* longer = static_cast<char*>(Allocate(size));
  snprintf(longer, size, "%s \"%s\"", *text, argument);
  FreeMemory(*text);
  *text = longer;
}

void AppendHelp(size_t* used, const char* format, ...) CORVAN_PRINTF(2, 3);
void AppendHelp(size_t* used, const char* format, ...) {
  if (*used + 1 >= HELP_SIZE) return;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(gHelp + *used, HELP_SIZE - *used, format, args);
  va_end(args);
  if (n > 0) *used += static_cast<size_t>(n);
  // vsnprintf returns the length it wanted, not what fitted. With 4000 used, a text of 200 stores
  // 95 characters and would push the count to 4200; it is set back to 4095, and later calls then
  // return at once.
  if (*used >= HELP_SIZE) *used = HELP_SIZE - 1;
}

}  // namespace

const char SWITCH_INVALID[] = "Invalid command line option: %s";
// Recognised by its address, not its content, so a switch must return this very array.
const char SWITCH_HELP_ONLY[] = "";

void (*gShowHelpDialog)(const char* text);

// Backslash is not among the accepted characters, so a key adds exactly one level below the base
// key.
bool IsValidPropertiesKey(const char* key, size_t length) {
  if (length < 1 || length > MAX_PROPERTIES_KEY) return false;
  for (size_t i = 0; i < length; i++) {
    if (!IsLetterOrDigit(key[i]) && !strchr("@.!#$%^&~+-_", key[i])) return false;
  }
  return true;
}

// Cuts at the last dot: "lab.test.cnf" gives 8, for "lab.test". The name must come without
// directories, as a dot in one of them would be taken for the extension.
size_t FileBaseNameLength(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot && dot != name ? static_cast<size_t>(dot - name) : strlen(name);
}

const char* SwitchConfig(const CommandSwitch& sw) {
  if (!sw.value || !sw.value[0]) return SWITCH_INVALID;
  ReplaceText(&gSettings.configPath, sw.value);
  return nullptr;
}

const char* SwitchHelp(const CommandSwitch&) { return SWITCH_HELP_ONLY; }

const char* SwitchKey(const CommandSwitch& sw) {
  // A bare /K has a null value; taken as empty, it fails the length check and gets the key
  // message.
  const char* key = sw.value ? sw.value : "";
  if (!IsValidPropertiesKey(key, strlen(key))) return INVALID_KEY;
  SetPropertiesKey(key, strlen(key));
  return nullptr;
}

const char* SwitchNamedConfig(const CommandSwitch& sw) {
  // No file name gives no subkey: refused as the key, like an empty /K.
  if (!sw.value || !sw.value[0]) return INVALID_KEY;
  const char* name = FileNamePart(sw.value);
  size_t length = FileBaseNameLength(name);
  // Checked before anything is stored, so a refused /N changes neither the key nor the path. An
  // accepted /N:lab.cnf sets the subkey lab and the path lab.cnf.
  if (!IsValidPropertiesKey(name, length)) return INVALID_KEY;
  SetPropertiesKey(name, length);
  ReplaceText(&gSettings.configPath, sw.value);
  return nullptr;
}

const char* SwitchQuiet(const CommandSwitch&) {
  gSettings.quietMode = 1;
  return nullptr;
}

const char* SwitchWait(const CommandSwitch& sw) {
  if (!sw.hexOk) return SWITCH_INVALID;
  gPreviousInstance = sw.hex;
  return nullptr;
}

void BeginCommandLine(int count, const char* const* arguments, const char* baseKey) {
  // Without arguments the host supplies the program path, so the base name and the restart line
  // still exist.
  const char* program = count > 0 ? arguments[0] : gHost->ProgramPath();
  ReplaceText(&gSettings.programPath, program);
  const char* name = FileNamePart(program);
  FreeMemory(gSettings.programBaseName);
  gSettings.programBaseName = static_cast<char*>(Allocate(FileBaseNameLength(name) + 1));
  memcpy(gSettings.programBaseName, name, FileBaseNameLength(name));
  FreeMemory(gSettings.restartCommandLine);
  size_t size = strlen(program) + 3;
  gSettings.restartCommandLine = static_cast<char*>(Allocate(size));
  snprintf(gSettings.restartCommandLine, size, "\"%s\"", program);
  // Only the pointer is kept, so baseKey must stay valid while switches are applied.
  gBaseKey = baseKey;
  ReplaceText(&gSettings.propertiesKey, baseKey);
  gPreviousInstance = 0;
}

void ApplySwitches(int count, const char* const* arguments, const SwitchRow* rows, size_t rowCount,
                   void (*help)(const char* format, ...)) {
  for (int i = 1; i < count; i++) {
    const char* argument = arguments[i];
    CommandSwitch sw;
    // Stays in place both for an argument that is no switch and for a letter that the table lacks.
    const char* message = SWITCH_INVALID;
    if (ParseSwitch(argument, &sw, false)) {
      for (size_t r = 0; r < rowCount; r++) {
        // The search does not stop at a match, so a letter should stand in a table only once.
        if (rows[r].letter == sw.letter) message = rows[r].apply(sw);
      }
    }
    char letter = sw.letter;
    // This may free the value, so a switch function has to copy whatever it keeps; the letter was
    // saved above for the test below.
    ReleaseSwitch(&sw);
    // Has to be tested before the general case, which would hand the marker to help as a message
    // format.
    if (message == SWITCH_HELP_ONLY) help(nullptr);
    if (message) help(message, argument);
    // The handle of /W concerns the instance before this one, so a restart must not inherit it.
    if (letter != 'W') AppendQuoted(&gSettings.restartCommandLine, argument);
  }
}

void EndCommandLine() {
  char* defaultName = gSettings.configPath ? nullptr : DefaultFileName("CNF");
  // The search reads the old path or the default name, so both are freed only afterwards, and the
  // found path takes over as the owned copy.
  char* found = FindFileAlloc(defaultName ? defaultName : gSettings.configPath);
  FreeMemory(defaultName);
  FreeMemory(gSettings.configPath);
  gSettings.configPath = found;

  // Waiting comes last, so a bad switch shows its help without any delay.
  if (gPreviousInstance) gHost->WaitAndCloseHandle(gPreviousInstance, PREVIOUS_INSTANCE_WAIT_MS);
}

void ParseCommandLine(int count, const char* const* arguments) {
  BeginCommandLine(count, arguments, DEFAULT_PROPERTIES_KEY);
  ApplySwitches(count, arguments, SWITCHES, sizeof SWITCHES / sizeof SWITCHES[0], ShowHelpAndExit);
  EndCommandLine();
}

size_t FormatHelpMessage(char* help, size_t size, const char* format, va_list args) {
  help[0] = 0;
  if (!format) return 0;
  int n = vsnprintf(help, size, format, args);
  size_t used = n > 0 ? static_cast<size_t>(n) : 0;
  if (used >= size) used = size - 1;
  // When the message fills the buffer, the dashed line is dropped. The length returned stays below
  // size and leaves out the terminator, so AppendHelp can go on from it.
  if (used + 1 < size) {
    n = snprintf(help + used, size - used, "\n%.75s\n",
                 "---------------------------------------------------------------------------");
    if (n > 0) used += static_cast<size_t>(n);
    if (used >= size) used = size - 1;
  }
  return used;
}

void EndWithHelp(const char* text) {
  // With no dialog installed the text is lost, but the program still ends.
  if (gShowHelpDialog) gShowHelpDialog(text);
  FatalExit(nullptr);
}

void ShowHelpAndExit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t used = FormatHelpMessage(gHelp, HELP_SIZE, format, args);
  va_end(args);
  // The base name is null when help is asked for before BeginCommandLine has run.
  const char* base = gSettings.programBaseName ? gSettings.programBaseName : "";
  const char* lines[] = {
      "Command line: CORVAN [Commands] [Options]",
      "",
      "Command: /H                      = Print this Help text.",
      "                                   Do not configure or start Corvan.",
      "Options: /C:<Configuration file> = Specify the configuration file to parse.",
      nullptr,  // (Default = <base>.CNF)
      "         /K:<Properties Key>     = Specify the registry subkey to use for",
      "                                   getting and saving Corvan 'Properties'.",
      "                                   (Default = none)",
      "         /N:<Configuration file> = Specify both the configuration file to",
      "                                   parse and the registry subkey to use for",
      "                                   getting and saving Corvan 'Properties'.",
      "                                   The registry subkey that will be used is",
      "                                   the given configuration filename without",
      "                                   drive, directories or extension).",
      "                                   (Default = none)",
      "         /J:<J11 memory image>   = Specify the PDP-11 memory image file",
      "                                   to use to initialize memory.",
      nullptr,  // (Default = <base>.J11)
      "         /B:<board name>         = Specify the board name",
      "                                   (Default = Corvan0)",
      "         /A                      = Pause before exit on Auto-shutdown.",
  };
  // Counts the null entries of the table: the first becomes the .CNF default and the next the .J11
  // one, so their order matters.
  int defaults = 0;
  for (const char* line : lines) {
    if (line) {
      AppendHelp(&used, "%s\n", line);
    } else {
      // An empty string padded to 35 columns lines the text up with the other descriptions.
      AppendHelp(&used, "%35s(Default = %s.%s)\n", "", base, defaults++ == 0 ? "CNF" : "J11");
    }
  }
  AppendHelp(&used, "\n%.75s\n\n", "---------------------------------------------------------------------------");
  AppendHelp(&used, "%s\n\n%s", ProgramVersionText(), ProgramBuildText());
  EndWithHelp(gHelp);
}
