#include "termlink/tlcmdline.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/config/cmdline.h"
#include "core/config/settings.h"
#include "core/platform/platform.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"
#include "core/util/version.h"
#include "termlink/tlstate.h"

namespace {

constexpr uint32_t PREVIOUS_INSTANCE_WAIT_MS = 10000;
constexpr char INVALID_OPTION[] = "Invalid command line option: %s";
constexpr char INVALID_KEY[] = "Invalid properties key: %s";
constexpr char NO_MESSAGE[] = "";
constexpr size_t HELP_SIZE = 4096;
constexpr char DASHES[] = "\n---------------------------------------------------------------------------\n";

char gHelp[HELP_SIZE];
uint64_t gPreviousInstance;

void ReplaceText(char** variable, const char* value) {
  FreeMemory(*variable);
  *variable = DuplicateString(value);
}

void SetPropertiesKey(const char* key, size_t length) {
  char text[sizeof TERMLINK_PROPERTIES_KEY + 2 + 80];
  snprintf(text, sizeof text, "%s\\%.*s", TERMLINK_PROPERTIES_KEY, static_cast<int>(length), key);
  ReplaceText(&gSettings.propertiesKey, text);
}

// What one switch does: null when accepted, else the message (NO_MESSAGE:
// the help alone).
struct SwitchRow {
  char letter;
  const char* (*apply)(const CommandSwitch& sw);
};

const char* SwitchConfig(const CommandSwitch& sw) {
  if (!sw.value || !sw.value[0]) return INVALID_OPTION;
  ReplaceText(&gSettings.configPath, sw.value);
  return nullptr;
}

const char* SwitchDelay(const CommandSwitch& sw) {
  if (!sw.decimalOk) return INVALID_OPTION;
  gHost->SleepMs(sw.decimal);
  return nullptr;
}

const char* SwitchHelp(const CommandSwitch&) { return NO_MESSAGE; }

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

const char* SwitchWait(const CommandSwitch& sw) {
  if (!sw.hexOk) return INVALID_OPTION;
  gPreviousInstance = sw.hex;
  return nullptr;
}

const SwitchRow SWITCHES[] = {
    {'C', SwitchConfig}, {'D', SwitchDelay}, {'H', SwitchHelp},  {'K', SwitchKey},
    {'N', SwitchNamedConfig}, {'Q', SwitchQuiet}, {'R', SwitchHelp}, {'W', SwitchWait},
};

void AppendQuoted(char** text, const char* argument) {
  size_t size = strlen(*text) + strlen(argument) + 4;
  char* longer = static_cast<char*>(Allocate(size));
  snprintf(longer, size, "%s \"%s\"", *text, argument);
  FreeMemory(*text);
  *text = longer;
}

void AppendHelp(size_t* used, const char* text) {
  size_t n = strlen(text);
  if (*used + n >= HELP_SIZE) n = HELP_SIZE - 1 - *used;
  memcpy(gHelp + *used, text, n);
  *used += n;
  gHelp[*used] = 0;
}

}  // namespace

void TermlinkParseCommandLine(int count, const char* const* arguments) {
  SetSearchVariable(TERMLINK_SEARCH_VARIABLE);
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
  ReplaceText(&gSettings.propertiesKey, TERMLINK_PROPERTIES_KEY);
  gPreviousInstance = 0;

  CommandSwitch first;
  if (count > 1 && !ParseSwitch(arguments[1], &first, false)) {
    gTermlink.pipeNameMode = 1;
    gTermlink.pipeNameCount = count - 1;
    gTermlink.pipeNames = arguments + 1;
    FreeMemory(gSettings.configPath);
    gSettings.configPath = nullptr;
    return;
  }
  if (count > 1) ReleaseSwitch(&first);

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
    if (message == NO_MESSAGE) TermlinkShowHelp(nullptr);
    if (message) TermlinkShowHelp(message, argument);
    if (letter != 'W') AppendQuoted(&gSettings.restartCommandLine, argument);
  }

  char* defaultName = gSettings.configPath ? nullptr : DefaultFileName("CNF");
  char* found = FindFileAlloc(defaultName ? defaultName : gSettings.configPath);
  FreeMemory(defaultName);
  FreeMemory(gSettings.configPath);
  gSettings.configPath = found;

  if (gPreviousInstance) gHost->WaitAndCloseHandle(gPreviousInstance, PREVIOUS_INSTANCE_WAIT_MS);
}

void TermlinkShowHelp(const char* format, ...) {
  size_t used = 0;
  gHelp[0] = 0;
  if (format) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(gHelp, HELP_SIZE, format, args);
    va_end(args);
    used = n > 0 ? static_cast<size_t>(n) : 0;
    if (used >= HELP_SIZE) used = HELP_SIZE - 1;
    AppendHelp(&used, DASHES);
  }
  const char* base = gSettings.programBaseName ? gSettings.programBaseName : "";
  AppendHelp(&used,
             "Command line: TERMLINK [Commands] [Options]\n\n"
             "Command: /H                      = Print this Help text.\n"
             "                                   Do not configure or start TERMLINK.\n"
             "Options: /C:<Configuration file> = Specify the configuration file to parse.\n"
             "                                   (Default = ");
  AppendHelp(&used, base);
  AppendHelp(&used,
             ".CNF)\n"
             "         /K:<Properties Key>     = Specify the registry subkey to use for\n"
             "                                   getting and saving TERMLINK 'Properties'.\n"
             "                                   (Default = none)\n"
             "         /N:<Configuration file> = Specify both the configuration file to\n"
             "                                   parse and the registry subkey to use for\n"
             "                                   getting and saving TERMLINK 'Properties'.\n"
             "                                   The registry subkey that will be used is\n"
             "                                   the given configuration filename without\n"
             "                                   drive, directories or extension).\n"
             "                                   (Default = none)\n");
  AppendHelp(&used, DASHES);
  AppendHelp(&used, ProgramVersionText());
  AppendHelp(&used, "\n");
  AppendHelp(&used, ProgramBuildText());
  AppendHelp(&used, "  ");
  AppendHelp(&used, DASHES);
  if (gShowHelpDialog) gShowHelpDialog(gHelp);
  FatalExit(nullptr);
}
