/*
 * Sends every beep through gConsoleBeepSound, which must stay non-null, and reads the operator's
 * properties afresh at each bell or error.
 */
#include "console/gui/consoleoptions.h"

#include <windows.h>

#include "console/gui/properties.h"

namespace {

void DefaultBeep() { MessageBeep(MB_OK); }

}  // namespace

void (*gConsoleBeepSound)() = DefaultBeep;

void ConsoleBell() {
  if (PropertySet(gProperties.beepOnBell)) gConsoleBeepSound();
}

void ConsoleErrorBeep() {
  if (PropertySet(gProperties.beepOnError)) gConsoleBeepSound();
}

void ConsoleBeep() { gConsoleBeepSound(); }
