/*
 * Keeps the current menu flags, greys the menu's commands from them and a snapshot of the
 * program's state, and runs the dialog that edits them. The flags come in from the registry or the
 * dialog through SetMenuFlag and are read back through MenuFlag, which hides that one of them
 * lives in gSettings. CurrentMenuState gathers the state, and MenuCommandEnabled combines it with
 * a flag both for drawing the menu and for checking a single command.
 */
#include "console/gui/menus.h"

#include "console/gui/consolekeys.h"
#include "console/gui/consolewindow.h"
#include "console/gui/dialoghelpers.h"
#include "console/gui/guiids.h"
#include "console/gui/guisettings.h"
#include "console/gui/manual.h"
#include "console/gui/properties.h"
#include "core/config/settings.h"
#include "core/cpu/cpublock.h"
#include "core/cpu/j11control.h"
#include "core/cpu/runstate.h"
#include "core/program/programstate.h"

namespace {

// Element MENU_FLAG_ENABLEMENU is not used, as MenuFlag and SetMenuFlag send that index to
// gSettings. Go through them instead of reading the array directly.
uint32_t gFlags[MENU_FLAG_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

void AllFlags(uint32_t flags[MENU_FLAG_COUNT]) {
  for (int i = 0; i < MENU_FLAG_COUNT; i++) flags[i] = MenuFlag(i);
}

void ShowFlags(HWND dialog) {
  for (int i = 0; i < MENU_FLAG_COUNT; i++) {
    CheckDlgButton(dialog, kMenuFlagRows[i].checkBox, MenuFlagSet(MenuFlag(i)) ? BST_CHECKED : BST_UNCHECKED);
  }
}

void TakeFlags(HWND dialog) {
  for (int i = 0; i < MENU_FLAG_COUNT; i++) {
    // The boxes hold only on or off, so a flag loaded as 5 becomes 1 and a negative one becomes 0.
    SetMenuFlag(i, IsDlgButtonChecked(dialog, kMenuFlagRows[i].checkBox) == BST_CHECKED ? 1 : 0);
  }
  UpdateMenuItems();
}

}  // namespace

uint32_t MenuFlag(int index) { return index == MENU_FLAG_ENABLEMENU ? gSettings.enableMenu : gFlags[index]; }

void SetMenuFlag(int index, uint32_t value) {
  if (index == MENU_FLAG_ENABLEMENU)
    gSettings.enableMenu = value;
  else
    gFlags[index] = value;
}

void LoadEnableMenu() {
  HKEY key = OpenPropertiesKey();
  if (!key) return;
  char text[ENABLE_MENU_VALUE_SIZE];
  uint32_t flags[MENU_FLAG_COUNT];
  if (ReadPropertyValue(key, "EnableMenu", text, sizeof text)) {
    int count = ParseEnableMenuValue(text, flags);
    // Only the numbers that parsed are applied: a value of "1 0" sets flags 0 and 1 and leaves the
    // other 21 as they were.
    for (int i = 0; i < count; i++) SetMenuFlag(i, flags[i]);
  }
  RegCloseKey(key);
}

void SaveEnableMenu() {
  HKEY key = OpenPropertiesKey();
  if (!key) return;
  uint32_t flags[MENU_FLAG_COUNT];
  AllFlags(flags);
  // Each number needs at most 12 characters: a blank, a minus sign and ten digits. With the
  // terminator that makes 277 bytes.
  char text[MENU_FLAG_COUNT * 12 + 1];  // any 23 numbers
  FormatEnableMenuValue(flags, text, sizeof text);
  WritePropertyValue(key, "EnableMenu", text);
  RegCloseKey(key);
}

MenuState CurrentMenuState() {
  MenuState s{};
  s.halted = IsJ11Halted();
  s.shutdownWhileRunning = PropertySet(gProperties.shutdownWhileRunning);
  s.selection = ConsoleSelectionPresent();
  HWND active = gProgram.mdiClient
                    ? reinterpret_cast<HWND>(SendMessageA(gProgram.mdiClient, WM_MDIGETACTIVE, 0, 0))
                    : nullptr;
  // The test for an active window comes first, so CanPaste is not called with a null handle.
  s.pastePossible = active && CanPaste(active) && IsClipboardFormatAvailable(CF_TEXT) && IsPasteDone();
  s.configOpened = gSettings.configOpened != 0;
  s.switches = (gRun.panelFeatures & PANEL_SWITCHES_LIGHTS) != 0;
  s.disks = gProgram.diskUnits != 0;
  s.tapes = gProgram.tapeUnits != 0;
  s.consoles = gProgram.consoleUnits != 0;
  s.printers = gProgram.printerUnits != 0;
  s.manual = FindUserManual() != 0;
  return s;
}

void UpdateMenuItems() { UpdateMenuItems(CurrentMenuState()); }

void UpdateMenuItems(const MenuState& state) {
  if (!gProgram.menu) return;
  for (int i = 0; i < MENU_FLAG_COUNT; i++) {
    const MenuFlagRow& row = kMenuFlagRows[i];
    bool on = MenuCommandEnabled(row, MenuFlag(i), state);
    EnableMenuItem(gProgram.menu, row.command, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
  }
  if (gProgram.frame) {
    // The Close box follows the same row as the Exit command, so the two cannot disagree.
    bool close = MenuCommandEnabled(kMenuFlagRows[MENU_FLAG_EXIT], MenuFlag(MENU_FLAG_EXIT), state);
    EnableMenuItem(GetSystemMenu(gProgram.frame, FALSE), SC_CLOSE, MF_BYCOMMAND | (close ? MF_ENABLED : MF_GRAYED));
    // Changing an item's state does not repaint the menu bar by itself.
    DrawMenuBar(gProgram.frame);
  }
}

bool MenuCommandAllowed(int command) {
  for (int i = 0; i < MENU_FLAG_COUNT; i++) {
    const MenuFlagRow& row = kMenuFlagRows[i];
    // The state is gathered afresh here, so the answer does not depend on when the menu was last
    // greyed.
    if (row.command == command) return MenuCommandEnabled(row, MenuFlag(i), CurrentMenuState());
  }
  return true;
}

INT_PTR CALLBACK EnableMenuDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      ShowFlags(dialog);
      CentreDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_ENABLEMENU_OK:
        case IDOK:
          TakeFlags(dialog);
          EndDialog(dialog, 1);
          break;
        case IDC_ENABLEMENU_SAVE:
          TakeFlags(dialog);
          // TakeFlags has to run first, because SaveEnableMenu writes the stored flags and not the
          // boxes. The dialog stays open.
          SaveEnableMenu();
          break;
        case IDC_ENABLEMENU_RESET:
          for (int i = 0; i < MENU_FLAG_COUNT; i++) SetMenuFlag(i, 1);
          ShowFlags(dialog);
          break;
        case IDC_ENABLEMENU_CANCEL:
        case IDCANCEL: EndDialog(dialog, 0); break;
      }
      return TRUE;
  }
  return FALSE;
}

void ShowEnableMenuDialog(HWND owner) {
  DialogBoxParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_ENABLEMENU), owner, EnableMenuDlgProc, 0);
}
