#include "corvan/consolesetup.h"

#include "console/gui/consoleframe.h"
#include "console/gui/consolehost.h"
#include "console/gui/consolekeys.h"
#include "console/gui/menus.h"
#include "core/config/settings.h"
#include "core/program/programstate.h"

void SetUpConsoleHost() {
  gConsoleHost.instance = gProgram.instance;
  gConsoleHost.frame = gProgram.frame;
  gConsoleHost.mdiClient = gProgram.mdiClient;
  gConsoleHost.className = CONSOLE_CLASS;
  gConsoleHost.registryKey = gSettings.propertiesKey;
  gConsoleHost.frameActive = 1;
  // A console's maximise, minimise and restore keep the consoles' maximised
  // state and its saved places.
  gConsoleHost.ShowConsoleWindow = ShowConsoleWindow;
  // The release of the mouse button that ends a selection refreshes the
  // menu: Copy follows at once, not only when the Edit menu next opens.
  gConsoleHost.SelectionChanged = UpdateMenuItems;
  InstallConsoleRules();
}
