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
constexpr char INVALID_OPTION[] = "Invalid command line option: %s";
constexpr char INVALID_KEY[] = "Invalid properties key: %s";
constexpr char NO_MESSAGE[] = "";
constexpr size_t HELP_SIZE = 4096;

char gHelp[HELP_SIZE];

bool IsLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void SetPropertiesKey(const char* key, size_t length) {
  char text[sizeof DEFAULT_PROPERTIES_KEY + 1 + MAX_PROPERTIES_KEY];
  snprintf(text, sizeof text, "%s\\%.*s", DEFAULT_PROPERTIES_KEY, static_cast<int>(length), key);
  FreeMemory(gSettings.propertiesKey);
  gSettings.propertiesKey = DuplicateString(text);
}

void ReplaceText(char** variable, const char* value) {
  FreeMemory(*variable);
  *variable = DuplicateString(value);
}

// What one switch does; returns null when accepted, else the message (an
// empty one: the help without a message).
struct SwitchRow {
  char letter;
  const char* (*apply)(const CommandSwitch& sw);
};

const char* SwitchPause(const CommandSwitch&) {
  gSettings.pauseOnAutoShutdown = 1;
  return nullptr;
}

const char* SwitchBoard(const CommandSwitch& sw) {
  if (!sw.value || !sw.value[0]) return INVALID_OPTION;
  ReplaceText(&gSettings.boardName, sw.value);
  return nullptr;
}

const char* SwitchConfig(const CommandSwitch& sw) {
  if (!sw.value || !sw.value[0]) return INVALID_OPTION;
  ReplaceText(&gSettings.configPath, sw.value);
  return nullptr;
}

const char* SwitchDebug(const CommandSwitch&) {
  gSettings.debugMode = 1;
  SetDebugMode(true);
  return nullptr;
}

const char* SwitchHelp(const CommandSwitch&) { return NO_MESSAGE; }

const char* SwitchJ11Image(const CommandSwitch& sw) {
  if (!sw.value || !sw.value[0]) return INVALID_OPTION;
  ReplaceText(&gSettings.j11File, sw.value);
  return nullptr;
}

const char* SwitchKey(const CommandSwitch& sw) {
  const char* key = sw.value ? sw.value : "";
  if (!IsValidPropertiesKey(key, strlen(key))) return INVALID_KEY;
  SetPropertiesKey(key, strlen(key));
  return nullptr;
}

const char* SwitchNamedConfig(const CommandSwitch& sw) {
  if (!sw.value || !sw.value[0]) return INVALID_OPTION;
  const char* name = FileNamePart(sw.value);
  size_t length = FileBaseNameLength(name);
  if (!IsValidPropertiesKey(name, length)) return INVALID_KEY;
  SetPropertiesKey(name, length);
  ReplaceText(&gSettings.configPath, sw.value);
  return nullptr;
}

const char* SwitchQuiet(const CommandSwitch&) {
  gSettings.quietMode = 1;
  return nullptr;
}

const char* SwitchService(const CommandSwitch& sw) {
  if (!sw.hexOk || sw.hex != SERVICE_ACCESS) return INVALID_OPTION;
  gClock.serviceMode = true;
  return nullptr;
}

uint64_t gPreviousInstance;

const char* SwitchWait(const CommandSwitch& sw) {
  if (!sw.hexOk) return INVALID_OPTION;
  gPreviousInstance = sw.hex;
  return nullptr;
}

const SwitchRow SWITCHES[] = {
    {'A', SwitchPause},   {'B', SwitchBoard},  {'C', SwitchConfig},      {'D', SwitchDebug},
    {'H', SwitchHelp},    {'J', SwitchJ11Image}, {'K', SwitchKey},       {'N', SwitchNamedConfig},
    {'Q', SwitchQuiet},   {'R', SwitchHelp},   {'V', SwitchService},     {'W', SwitchWait},
};

void AppendQuoted(char** text, const char* argument) {
  size_t n = strlen(*text);
  char* longer = static_cast<char*>(Allocate(n + strlen(argument) + 4));
  snprintf(longer, n + strlen(argument) + 4, "%s \"%s\"", *text, argument);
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
  if (*used >= HELP_SIZE) *used = HELP_SIZE - 1;
}

}  // namespace

void (*gShowHelpDialog)(const char* text);

bool IsValidPropertiesKey(const char* key, size_t length) {
  if (length < 1 || length > MAX_PROPERTIES_KEY) return false;
  for (size_t i = 0; i < length; i++) {
    if (!IsLetterOrDigit(key[i]) && !strchr("@.!#$%^&~+-_", key[i])) return false;
  }
  return true;
}

size_t FileBaseNameLength(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot && dot != name ? static_cast<size_t>(dot - name) : strlen(name);
}

void ParseCommandLine(int count, const char* const* arguments) {
  const char* program = count > 0 ? arguments[0] : gHost->ProgramPath();
  ReplaceText(&gSettings.programPath, program);
  const char* name = FileNamePart(program);
  FreeMemory(gSettings.programBaseName);
  gSettings.programBaseName = static_cast<char*>(Allocate(FileBaseNameLength(name) + 1));
  memcpy(gSettings.programBaseName, name, FileBaseNameLength(name));
  FreeMemory(gSettings.restartCommandLine);
  gSettings.restartCommandLine = static_cast<char*>(Allocate(strlen(program) + 3));
  snprintf(gSettings.restartCommandLine, strlen(program) + 3, "\"%s\"", program);
  gPreviousInstance = 0;
  ReplaceText(&gSettings.propertiesKey, DEFAULT_PROPERTIES_KEY);

  for (int i = 1; i < count; i++) {
    const char* argument = arguments[i];
    CommandSwitch sw;
    const char* message = INVALID_OPTION;
    if (ParseSwitch(argument, &sw, false)) {
      for (const SwitchRow& row : SWITCHES) {
        if (row.letter == sw.letter) message = row.apply(sw);
      }
    }
    char letter = sw.letter;
    ReleaseSwitch(&sw);
    if (message == NO_MESSAGE) ShowHelpAndExit(nullptr);
    if (message) ShowHelpAndExit(message, argument);
    if (letter != 'W') AppendQuoted(&gSettings.restartCommandLine, argument);
  }

  char* defaultName = gSettings.configPath ? nullptr : DefaultFileName("CNF");
  char* found = FindFileAlloc(defaultName ? defaultName : gSettings.configPath);
  FreeMemory(defaultName);
  FreeMemory(gSettings.configPath);
  gSettings.configPath = found;

  if (gPreviousInstance) gHost->WaitAndCloseHandle(gPreviousInstance, PREVIOUS_INSTANCE_WAIT_MS);
}

void ShowHelpAndExit(const char* format, ...) {
  size_t used = 0;
  gHelp[0] = 0;
  if (format) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(gHelp, HELP_SIZE, format, args);
    va_end(args);
    used = n > 0 ? static_cast<size_t>(n) : 0;
    if (used >= HELP_SIZE) used = HELP_SIZE - 1;
    AppendHelp(&used, "\n%.75s\n", "---------------------------------------------------------------------------");
  }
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
  int defaults = 0;
  for (const char* line : lines) {
    if (line) {
      AppendHelp(&used, "%s\n", line);
    } else {
      AppendHelp(&used, "%35s(Default = %s.%s)\n", "", base, defaults++ == 0 ? "CNF" : "J11");
    }
  }
  AppendHelp(&used, "\n%.75s\n\n", "---------------------------------------------------------------------------");
  AppendHelp(&used, "%s\n\n%s", ProgramVersionText(), ProgramBuildText());
  if (gShowHelpDialog) gShowHelpDialog(gHelp);
  FatalExit(nullptr);
}
