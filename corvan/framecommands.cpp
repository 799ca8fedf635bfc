/*
 * Turns the command ids of the menu and the front panel into actions. RunFrameCommand looks the id
 * up in one table, turns away panel notifications that are no clicks, swallows commands the menu
 * does not allow, and calls the entry's function with the frame, the id and the notification.
 * Those functions pass the work on to the dialogs, the console windows or the J11 control. An exit
 * keeps a fixed order: ask, save, note whether to restart, then shut down.
 */
#include "corvan/framecommands.h"

#include "console/gui/consolewindow.h"
#include "console/gui/dialogs.h"
#include "console/gui/editor.h"
#include "console/gui/guisettings.h"
#include "console/gui/manual.h"
#include "console/gui/memdump.h"
#include "console/gui/menus.h"
#include "console/gui/unitdialogs.h"
#include "core/config/settings.h"
#include "core/cpu/j11control.h"
#include "corvan/exitpath.h"
#include "core/program/exitstate.h"
#include "corvan/frame.h"
#include "core/program/programstate.h"
#include "core/program/resource.h"

namespace {

// The action receives the id as well, so that one function can serve several commands, as
// ExitCommand and ArrangeCommand do.
struct FrameCommand {
  int id;
  void (*action)(HWND frame, int id, int notification);
};

// Serves both Exit and Restart. A refused question returns before anything is saved or changed, so
// the program simply runs on.
void ExitCommand(HWND frame, int id, int) {
  if (PropertySet(gProperties.promptBeforeShutdown)) {
    // A minimised frame is restored and brought to the front first, so that the question is not
    // asked behind other windows.
    if (IsIconic(frame)) ShowWindow(frame, SW_RESTORE);
    SetForegroundWindow(frame);
    if (!AskShutdown(frame)) return;
  }
  // Saving waits for the answer because it also hides the console windows.
  SaveSettingsOnExit();
  // Set before Shutdown, which is the last call here; IDM_EXIT stores false and IDM_RESTART true.
  gExit.restart = id == IDM_RESTART;
  Shutdown(nullptr);
}

void CopyCommand(HWND, int, int) { CopySelection(); }

// Into the active console window.
void PasteCommand(HWND, int, int) {
  HWND active = reinterpret_cast<HWND>(SendMessageA(gProgram.mdiClient, WM_MDIGETACTIVE, 0, 0));
  // The active MDI child need not be a console window, so it is checked before it gets the text.
  if (IsConsoleWindow(active)) PasteClipboard(active);
}

void DumpCommand(HWND frame, int, int) { DumpMemoryImages(frame); }

void ConfigurationCommand(HWND, int, int) { EditConfiguration(gSettings.configPath, 0, 0); }

// The dialogs change the flags and properties the menu follows.
void EnableMenuCommand(HWND frame, int, int) {
  ShowEnableMenuDialog(frame);
  UpdateMenuItems();
}

void PropertiesCommand(HWND frame, int, int) {
  ShowPropertiesDialog(frame);
  UpdateMenuItems();
}

void SwitchesCommand(HWND, int, int) { OpenSwitchesDialog(); }
void InitMessagesCommand(HWND frame, int, int) { ShowInitMessagesDialog(frame); }
void AboutCommand(HWND frame, int, int) { ShowAboutDialog(frame); }
void ManualCommand(HWND, int, int) { ViewUserManual(); }

void DisksCommand(HWND, int, int) { ShowDiskUnitsDialog(nullptr); }
void TapesCommand(HWND, int, int) { ShowTapeUnitsDialog(nullptr); }
void ConsolesCommand(HWND, int, int) { ShowConsoleUnitsDialog(nullptr); }
void PrintersCommand(HWND, int, int) { ShowPrinterUnitsDialog(nullptr); }

void ContinueCommand(HWND, int, int) { ContinueJ11(); }
void HaltCommand(HWND, int, int) { HaltJ11(); }
void RebootCommand(HWND, int, int) { RebootJ11(); }

// Arranging the console windows ends their maximised showing.
void ArrangeCommand(HWND, int id, int) {
  static const struct {
    int id;
    UINT message;
    WPARAM how;
  } kArrangements[] = {
      {IDM_CASCADE, WM_MDICASCADE, 0},
      {IDM_TILEHORZ, WM_MDITILE, MDITILE_HORIZONTAL},
      {IDM_TILEVERT, WM_MDITILE, MDITILE_VERTICAL},
      {IDM_ARRANGE, WM_MDIICONARRANGE, 0},
  };
  for (const auto& arrangement : kArrangements) {
    if (arrangement.id != id) continue;
    // Arranging icons leaves the open windows as they are, so only cascading and tiling clear the
    // flag.
    if (id != IDM_ARRANGE) gConsolesMaximised = 0;
    SendMessageA(gProgram.mdiClient, arrangement.message, arrangement.how, 0);
  }
}

// Only a click counts; with the button enabled it halts a running J11 and
// continues a halted one.
void RunHaltCommand(HWND, int, int) {
  if (!PropertySet(gProperties.enableHaltRunButton)) return;
  if (IsJ11Halted()) ContinueJ11();
  else HaltJ11();
  // The click may have moved the focus to the button; it goes back to the console last used, so
  // that typing continues there.
  HWND console = LastFocusedConsoleWindow();
  if (console) SetFocus(console);
}

// A click or double-click on the panel's Switches field, with the field
// enabled, opens the Switches dialog.
void SwitchesFieldCommand(HWND, int, int) {
  if (PropertySet(gProperties.enableSwitchesEdit)) OpenSwitchesDialog();
}

// Only the first entry with a matching id runs, so an id must not appear twice.
const FrameCommand kFrameCommands[] = {
    {IDM_EXIT, ExitCommand},         {IDM_RESTART, ExitCommand},     {IDM_COPY, CopyCommand},
    {IDM_PASTE, PasteCommand},       {IDM_CONTINUE, ContinueCommand},
    {IDM_HALT, HaltCommand},         {IDM_REBOOT, RebootCommand},    {IDM_CASCADE, ArrangeCommand},
    {IDM_TILEHORZ, ArrangeCommand},  {IDM_TILEVERT, ArrangeCommand}, {IDM_ARRANGE, ArrangeCommand},
    {IDC_RUNHALT, RunHaltCommand},    {IDC_SWITCHES, SwitchesFieldCommand},
    {IDM_DUMPMEMORY, DumpCommand},    {IDM_CONFIGURATION, ConfigurationCommand},
    {IDM_ENABLEMENU, EnableMenuCommand}, {IDM_PROPERTIES, PropertiesCommand},
    {IDM_SWITCHES, SwitchesCommand},  {IDM_INITMESSAGES, InitMessagesCommand},
    {IDM_ABOUT, AboutCommand},        {IDM_MANUAL, ManualCommand},
    {IDM_DISKS, DisksCommand},        {IDM_TAPES, TapesCommand},
    {IDM_CONSOLES, ConsolesCommand},  {IDM_PRINTERS, PrintersCommand},
};

}  // namespace

// True means the command is dealt with, even if nothing was done; false lets the caller pass it
// on.
bool RunFrameCommand(HWND frame, int id, int notification) {
  for (const FrameCommand& command : kFrameCommands) {
    if (command.id != id) continue;
    // The panel controls' other notifications go to the default procedure.
    if (id == IDC_RUNHALT && notification != BN_CLICKED) return false;
    // The notification is tested before the permission, so a notification that is no click returns
    // false even while the command is greyed.
    if (id == IDC_SWITCHES && notification != STN_CLICKED && notification != STN_DBLCLK) return false;
    // A greyed command does nothing, however it arrives.
    if (!MenuCommandAllowed(id)) return true;
    command.action(frame, id, notification);
    return true;
  }
  return false;
}

// Does nothing with the property off, so neither the window settings nor the menu flags are
// written.
void SaveSettingsOnExit() {
  if (!PropertySet(gProperties.saveOnProgramExit)) return;
  SaveGuiSettings(true);
  SaveEnableMenu();
}
