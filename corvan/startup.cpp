/*
 * Takes the program from its configuration to a monitored board in one fixed sequence.
 * Configuration passes alternate with board steps: the board is identified between the first two
 * passes, and the hardware and J11 memory are set up before the device pass. The steps share their
 * results through gSettings, and the caller gets the monitor's handle.
 */
#include "corvan/startup.h"

#include <windows.h>

#include "console/gui/panel.h"
#include "console/gui/splash.h"
#include "console/units/odt.h"
#include "console/units/odtdebugger.h"
#include "core/bringup/bringup.h"
#include "core/bringup/devicepass.h"
#include "core/bringup/identity.h"
#include "core/bringup/j11memory.h"
#include "core/config/settings.h"
#include "core/cpu/boardmonitor.h"
#include "core/framework/timer.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "core/log/initmsg.h"
#include "core/util/memory.h"
#include "core/util/timing.h"
#include "core/util/version.h"

namespace {

constexpr char PROGRAM_TITLE[] = "Corvan/NT";

// Indexed by gSettings.priorityClass, so the entries must stay in the order of the PRIORITY_
// values beside them.
constexpr DWORD kPriorityClasses[] = {
    NORMAL_PRIORITY_CLASS,    // PRIORITY_NORMAL
    IDLE_PRIORITY_CLASS,      // PRIORITY_IDLE
    HIGH_PRIORITY_CLASS,      // PRIORITY_HIGH
    REALTIME_PRIORITY_CLASS,  // PRIORITY_REALTIME
};

void LogHeader() {
  char started[81];
  FormatLogTime(gSettings.startTime, started, sizeof started);
  LogInitMessage("Executing program: %s\n", gSettings.programPath ? gSettings.programPath : "");
  LogInitMessage("%s\n", ProgramVersionText());
  LogInitMessage("%s\n", ProgramBuildText());
  LogInitMessage("Started %s\n", started);
  constexpr DWORD DIRECTORY_SIZE = 260;
  char* directory = static_cast<char*>(Allocate(DIRECTORY_SIZE));
  // If the directory can't be read, the log line shows an empty name.
  if (!GetCurrentDirectoryA(DIRECTORY_SIZE, directory)) directory[0] = 0;
  LogInitMessage("Working directory: %s\n", directory);
  FreeMemory(directory);
  LogInitMessage("Configuration file: %s\n", gSettings.configPath ? gSettings.configPath : "");
}

}  // namespace

HANDLE RunStartUp() {
  LogHeader();
  const char* config = gSettings.configPath ? gSettings.configPath : "";
  SetFrameTitle("%s [%s]", PROGRAM_TITLE, config);
  ConfigPass1();
  // A configured title replaces the provisional one and also suppresses the later one with the
  // board name.
  if (gSettings.title) SetFrameTitle("%s", gSettings.title);
  ShowSplash();
  IdentifyBoard();
  if (!gSettings.title) SetFrameTitle("%s - %s [%s]", PROGRAM_TITLE, gSettings.boardName, config);
  ConfigPass2();
  if (gSettings.logFile && !BusLogOpen(gSettings.logFile)) FatalExit("Can't open logging file: %s", gSettings.logFile);
  uint32_t priority = gSettings.priorityClass;
  // A value outside the table falls back to normal: 3 selects the last entry, 4 selects
  // PRIORITY_NORMAL.
  SetPriorityClass(GetCurrentProcess(), kPriorityClasses[priority < 4 ? priority : PRIORITY_NORMAL]);
  BringUpHardware();
  ConfigPass3();
  SetUpJ11Memory();
  // From here on media errors come back to the disk and tape units as
  // error codes, without the system's boxes.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  // Set before the device pass and the timer's resumption, so the hook is in place when they run.
  gConsoleDebuggerThread = ConsoleDebuggerThread;
  ConfigDevicePass();
  ResumeTimerThread();
  return StartBoardMonitor();
}
