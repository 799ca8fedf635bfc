/*
 * Runs the two configuration passes and then applies what they set to the frame and the process.
 * In pipe-name mode the consoles come from gTermlink.pipeNames instead, and neither the settings
 * nor the log-in run.
 */
#include "termlink/tlstartup.h"

#include <windows.h>

#include "console/gui/splash.h"
#include "core/config/settings.h"
#include "core/program/programstate.h"
#include "core/util/memory.h"
#include "termlink/login.h"
#include "termlink/pipeconsole.h"
#include "termlink/tlframe.h"
#include "termlink/tlsettings.h"
#include "termlink/tlstate.h"

namespace {

// Indexed by gSettings.priorityClass, so the order must follow the PRIORITY_ values, and a further
// entry needs the bound in TermlinkStartUp raised.
constexpr DWORD kPriorityClasses[] = {
    NORMAL_PRIORITY_CLASS,    // PRIORITY_NORMAL
    IDLE_PRIORITY_CLASS,      // PRIORITY_IDLE
    HIGH_PRIORITY_CLASS,      // PRIORITY_HIGH
    REALTIME_PRIORITY_CLASS,  // PRIORITY_REALTIME
};

void ConsoleLine() { PipeConsoleLine(nullptr); }

void SetTitle(const char* text) {
  if (gProgram.frame) SetWindowTextA(gProgram.frame, text);
}

}  // namespace

void TermlinkConfigPass(uint32_t pass) {
  // A heap copy, because SettingServer frees the old prefix when it puts its own in place.
  if (!gTermlink.pipePrefix) gTermlink.pipePrefix = DuplicateString(LOCAL_PIPE_PREFIX);
  if (!gTermlink.pipeNameMode) {
    TermlinkSettingsPass(pass, ConsoleLine);
    // Only after the whole pass, so User and Password may stand in either order.
    if (pass == CONFIG_PASS_1) TermlinkLogIn();
    return;
  }
  if (pass != CONFIG_PASS_2) return;
  for (int i = 0; i < gTermlink.pipeNameCount; i++) PipeConsoleLine(gTermlink.pipeNames[i]);
}

void TermlinkStartUp() {
  if (gTermlink.pipeNameMode) {
    SetTitle(TERMLINK_TITLE);
  } else {
    const char* config = gSettings.configPath ? gSettings.configPath : "";
    // The 4 are the blank, two brackets and the end: with "a.cnf", 8 + 5 + 4 = 17 bytes.
    size_t size = strlen(TERMLINK_TITLE) + strlen(config) + 4;
    char* title = static_cast<char*>(Allocate(size));
    snprintf(title, size, "%s [%s]", TERMLINK_TITLE, config);
    SetTitle(title);
    FreeMemory(title);
  }
  TermlinkConfigPass(CONFIG_PASS_1);
  TermlinkConfigPass(CONFIG_PASS_2);
  if (gSettings.title) SetTitle(gSettings.title);
  ShowSplash();
  uint32_t priority = gSettings.priorityClass;
  SetPriorityClass(GetCurrentProcess(), kPriorityClasses[priority < 4 ? priority : PRIORITY_NORMAL]);
  SetErrorMode(SEM_FAILCRITICALERRORS);
}
