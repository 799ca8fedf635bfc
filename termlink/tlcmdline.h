// The pipe terminal's command line: either switches (/C /D /H /K /N /Q /R
// /W) or, when the first argument is no switch, a list of pipe names.
#pragma once
#include "core/hooks.h"

// Reads the arguments (the first is the program path) into gTermlink and
// gSettings: the mode, the configuration file (found through the TERMLINK
// search), the properties key, quiet mode and the restart line (the quoted
// program path, then in configuration mode each accepted switch but /W,
// quoted). /D sleeps at once; /W waits up to 10 s for the handle. Errors
// end in TermlinkShowHelp.
void TermlinkParseCommandLine(int count, const char* const* arguments);

// The help text, with the message (when given) above it, to gShowHelpDialog
// (cmdline.h); then FatalExit without a message.
[[noreturn]] void TermlinkShowHelp(const char* format, ...) CORVAN_PRINTF(1, 2);
