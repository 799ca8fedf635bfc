/*
 * Turns the command line into settings, or into a help text that ends the program. The first
 * argument alone picks the mode: a switch sends the whole line through the SWITCHES table,
 * anything else makes every argument a pipe name. Errors in the switches and the help itself meet
 * in TermlinkShowHelp, which builds its text piece by piece in one static buffer.
 */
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

constexpr size_t HELP_SIZE = 4096;
constexpr char DASHES[] = "\n---------------------------------------------------------------------------\n";

char gHelp[HELP_SIZE];

// A handler returns null when it accepts its switch, or the error text. The pause happens during
// parsing, so the switches after it wait too.
const char* SwitchDelay(const CommandSwitch& sw) {
  if (!sw.decimalOk) return SWITCH_INVALID;
  gHost->SleepMs(sw.decimal);
  return nullptr;
}

const SwitchRow SWITCHES[] = {
    {'C', SwitchConfig}, {'D', SwitchDelay}, {'H', SwitchHelp},  {'K', SwitchKey},
    {'N', SwitchNamedConfig}, {'Q', SwitchQuiet}, {'R', SwitchHelp}, {'W', SwitchWait},
};

// Cuts the text to what still fits and keeps the end zero. With 4090 bytes used, a text of 20 is
// cut to 5, leaving 4095 used and the zero in the last byte; later pieces then add nothing. *used
// must be below HELP_SIZE on entry, or the subtraction would wrap.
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
  BeginCommandLine(count, arguments, TERMLINK_PROPERTIES_KEY);

  CommandSwitch first;
  if (count > 1 && !ParseSwitch(arguments[1], &first, false)) {
    gTermlink.pipeNameMode = 1;
    gTermlink.pipeNameCount = count - 1;
    // Points into the caller's array, which must outlive its use. "TERMLINK A B" gives a count of
    // 2 starting at A; a later "/C:X" would count as a pipe name too.
    gTermlink.pipeNames = arguments + 1;
    FreeMemory(gSettings.configPath);
    gSettings.configPath = nullptr;
    return;
  }
  // This parse only chose the mode; ApplySwitches gets the full line again. Without arguments
  // nothing was parsed, so nothing is released.
  if (count > 1) ReleaseSwitch(&first);

  ApplySwitches(count, arguments, SWITCHES, sizeof SWITCHES / sizeof SWITCHES[0], TermlinkShowHelp);
  EndCommandLine();
}

void TermlinkShowHelp(const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t used = FormatHelpMessage(gHelp, HELP_SIZE, format, args);
  va_end(args);
  // A base name of TERMLINK makes the default read "TERMLINK.CNF"; without one it reads ".CNF".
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
  EndWithHelp(gHelp);
}
