/*
 * Takes the process from its entry to its message loop, whose result becomes the exit code. Window
 * handles and cursors land in gProgram and what the run decides in gTermlink, where the later
 * steps read them. The order matters: the frame needs its class and its menu, and the command line
 * settles whether there is a configuration file to read before the start-up reads it.
 */
#include "termlink/tlmain.h"

#include <cstdlib>

#include "console/gui/consolewindow.h"
#include "console/gui/dialogs.h"
#include "console/gui/programframe.h"
#include "console/gui/properties.h"
#include "console/gui/splash.h"
#include "core/config/cmdline.h"
#include "core/config/reader.h"
#include "core/program/guithread.h"
#include "core/program/programstate.h"
#include "termlink/tlcmdline.h"
#include "termlink/tlconsoles.h"
#include "termlink/tlexit.h"
#include "termlink/tlframe.h"
#include "termlink/tlresource.h"
#include "termlink/tlsettings.h"
#include "termlink/tlstartup.h"
#include "termlink/tlstate.h"

namespace {

constexpr char MARKER_UNDERLINE = 127;

// The 9 options of the value "Properties", in their stored order.
const PropertyLayout kTermlinkPropertyLayout = {
    9,
    {&GuiProperties::blinkMode, &GuiProperties::beepOnBell, &GuiProperties::beepOnError,
     &GuiProperties::saveOnProgramExit, &GuiProperties::promptBeforeShutdown, &GuiProperties::boldFont,
     &GuiProperties::reverseVideo, &GuiProperties::promptOnNtShutdown, &GuiProperties::italicFont},
};

// The size must be filled in before the call, or GetVersionExA fails. A failed call counts as not
// NT, and the User and Password settings then end in ConfigError.
bool IsWindowsNt() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

void RegisterWindowClasses(HINSTANCE instance) {
  RegisterFrameClasses(instance, FrameClasses{TermlinkFrameWndProc, TERMLINK_FRAME_CLASS,
                                              LoadIconA(instance, MAKEINTRESOURCEA(IDI_TERMLINK_FRAME)),
                                              COLOR_APPWORKSPACE, TERMLINK_CONSOLE_CLASS,
                                              LoadIconA(instance, MAKEINTRESOURCEA(IDI_TERMLINK_CONSOLE)),
                                              TERMLINK_SPLASH_CLASS});
}

}  // namespace

int TermlinkMain(HINSTANCE instance, int show) {
  gProgram.instance = instance;
  SetGuiThread();
  gTermlink.windowsNt = IsWindowsNt() ? 1 : 0;
  gPropertyLayout = &kTermlinkPropertyLayout;
  RegisterWindowClasses(instance);
  gProgram.menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_TERMLINKMENU));
  // GetSubMenu goes by position, so the enum's order has to match the menu resource: 0 is File, 4
  // is Help.
  for (int i = 0; i < TL_SUBMENU_COUNT; i++) gTermlinkSubmenus[i] = GetSubMenu(gProgram.menu, i);
  gProgram.arrowCursor = LoadCursorA(nullptr, IDC_ARROW);
  gProgram.waitCursor = LoadCursorA(nullptr, IDC_WAIT);
  gProgram.frame = CreateWindowExA(0, TERMLINK_FRAME_CLASS, TERMLINK_TITLE, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, gProgram.menu,
                                   instance, nullptr);
  TermlinkExitLockInit();
  ConfigSetMarkerCharacters(MARKER_UNDERLINE, '^');
  // Set before the start-up reads the configuration, so that a report about a Password line
  // already shows it masked.
  ConfigSetReportLineFilter(MaskPasswordLine);
  gShowHelpDialog = ShowCommandLineHelp;

  TermlinkParseCommandLine(__argc, const_cast<const char* const*>(__argv));
  SetUpTermlinkConsoleHost(instance, gProgram.frame, gProgram.mdiClient, UpdateTermlinkEditMenu);
  PlaceProgramFrame(show, nullptr);
  // Both configuration passes and the log-in run under the wait cursor; the console windows follow
  // once pass 2 has handed over its lines.
  SetCursor(gProgram.waitCursor);
  TermlinkStartUp();
  SetCursor(gProgram.arrowCursor);
  CloseSplash();
  CreateBlinkPalettes(gProgram.frame);
  CreateConsoleWindows();
  UpdateTermlinkEditMenu();
  return RunProgramMessageLoop();
}
