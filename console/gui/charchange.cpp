// Connect/Disconnect Printer Unit and Capture/End-Capture Console Data
// (1500): a character unit's output or capture file through its type's
// status pair.
#include "console/gui/dialoghelpers.h"
#include "console/gui/dialogs.h"
#include "console/gui/unitdialogs.h"
#include "console/gui/unitdlgids.h"
#include "console/gui/unitdlgstate.h"
#include "console/gui/unitforms.h"
#include "core/framework/device.h"

namespace {

struct CharChangeDialog {
  Unit* unit;
  uint32_t connected;  // as last seen
  uint32_t mode;       // the selected open mode
};
// One state for the whole dialog, reset by Open, so only one such dialog can be up at a time.
CharChangeDialog gChange;

const UnitStatusOps* StatusOf(const Unit* unit) { return unit->controller->type->status; }

// The button offers the opposite of the current state, and file and mode can be edited only while
// the unit is disconnected.
void ShowState(HWND dialog) {
  const CharKindTexts& texts = kCharKinds[gCharDialogs.kind];
  const bool open = !gChange.connected;
  SetDlgItemTextA(dialog, IDC_CC_ACTION, open ? texts.connectButton : texts.disconnectButton);
  EnableWindow(GetDlgItem(dialog, IDC_CC_FILE), open);
  EnableWindow(GetDlgItem(dialog, IDC_CC_BROWSE), open);
  EnableWindow(GetDlgItem(dialog, IDC_CC_MODE), open);
}

// Fills the dialog from the unit's current state. gCharDialogs.kind must be set beforehand, as it
// selects the texts. False means the mode list could not get its storage, and the dialog procedure
// then ends the dialog.
bool Open(HWND dialog, Unit* unit) {
  gChange = CharChangeDialog{};
  gChange.unit = unit;
  gCharDialogs.change = dialog;
  gCharDialogs.unit = unit;
  const char* name = nullptr;
  StatusOf(unit)->QueryStatus.character(unit, &gChange.connected, &name, &gChange.mode);
  // The mode serves as an index into the combo box lines, so a value beyond them falls back to the
  // first.
  if (gChange.mode >= OPEN_MODE_LINE_COUNT) gChange.mode = 0;
  SetWindowTextA(dialog, kCharKinds[gCharDialogs.kind].changeTitle);
  // Leaves room for the terminator in the MAX_PATH buffer that Apply reads into.
  SendDlgItemMessageA(dialog, IDC_CC_FILE, EM_LIMITTEXT, MAX_PATH - 1, 0);
  ShowFileField(dialog, IDC_CC_FILE, name);
  SetDlgItemTextA(dialog, IDC_CC_UNITNAME, unit->name ? unit->name : "");
  SetDlgItemTextA(dialog, IDC_CC_ACCESS, UnitKeyword(unit));
  HWND combo = GetDlgItem(dialog, IDC_CC_MODE);
  if (SendMessageA(combo, CB_INITSTORAGE, OPEN_MODE_LINE_COUNT, OPEN_MODE_LINE_COUNT * 28) == CB_ERRSPACE) return false;
  for (const char* line : kOpenModeLines) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  SendMessageA(combo, CB_SETCURSEL, gChange.mode, 0);
  ShowState(dialog);
  CentreDialog(dialog);
  return true;
}

// The action button (action) or Close.
void Apply(HWND dialog, bool action) {
  char name[MAX_PATH];
  ReadFileField(dialog, IDC_CC_FILE, name, sizeof name);
  // Only the action button insists on a name; Close goes on with an empty one.
  if (action && !name[0]) {
    RefuseField(dialog, IDC_CC_FILE, "Filename must be given");
    return;
  }
  Unit* unit = gChange.unit;
  CharChangeStatusOp change = StatusOf(unit)->ChangeStatus.character;
  if (!change) {
    // A type without a change operation can still be closed, but its action button does nothing.
    if (!action) EndDialog(dialog, 0);
    return;
  }
  // Carries the wanted state into the call and the resulting state out. Close asks for the state
  // already in force, so it passes on the name and mode without switching the connection.
  uint32_t connected = action ? !gChange.connected : gChange.connected;
  HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  char* error = change(unit, &connected, name, gChange.mode);
  SetCursor(cursor);
  if (error) {
    const CharKindTexts& texts = kCharKinds[gCharDialogs.kind];
    // The heading follows the state after the call, not the one that was asked for.
    ShowChangeError(dialog, connected ? texts.errorConnected : texts.errorNotConnected, error);
  }
  gChange.connected = connected ? 1 : 0;
  const char* fileName = nullptr;
  // Asks the unit for its file name again, so the list shows what the unit reports and not what
  // was typed.
  StatusOf(unit)->QueryStatus.character(unit, nullptr, &fileName, nullptr);
  int index = gCharDialogs.list ? AddCharUnitLine(gCharDialogs.list, unit, gChange.connected, fileName, true) : -1;
  // The dialog stays open only after the action button has left the unit disconnected and its list
  // line was updated. The fields are then enabled again, so another file can be chosen. Without a
  // list the index is -1 and the dialog ends.
  if (!action || gChange.connected || index < 0) {
    EndDialog(dialog, 1);
    return;
  }
  ShowState(dialog);
}

void Command(HWND dialog, int id, int notification) {
  switch (id) {
    case IDC_CC_MODE:
      if (notification == CBN_SELCHANGE) {
        LRESULT index = SendDlgItemMessageA(dialog, IDC_CC_MODE, CB_GETCURSEL, 0, 0);
        // With no selection the previous mode is kept.
        if (index != CB_ERR) gChange.mode = static_cast<uint32_t>(index);
      }
      break;
    case IDC_CC_BROWSE: BrowseForFile(dialog, IDC_CC_FILE, BROWSE_OUTPUT); break;
    case IDC_CC_ACTION: Apply(dialog, true); break;
    case IDC_CC_CLOSE: Apply(dialog, false); break;
    // Cancel makes no change call, but a disconnection already done with the action button stays
    // in effect.
    case IDC_CC_CANCEL:
    case IDCANCEL: EndDialog(dialog, 0); break;
  }
}

}  // namespace

INT_PTR CALLBACK CharUnitChangeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The creator passes the unit as the dialog's parameter. A failed Open ends the dialog with
      // 0, the same result as Cancel.
      if (!Open(dialog, reinterpret_cast<Unit*>(lParam))) EndDialog(dialog, 0);
      return TRUE;
    case WM_COMMAND: Command(dialog, LOWORD(wParam), HIWORD(wParam)); return TRUE;
  }
  INT_PTR result = FALSE;
  // Other messages go to the handler shared by the change dialogs; the result stays FALSE unless
  // it sets one.
  ChangeDialogMessage(dialog, message, lParam, &gCharDialogs, &result);
  return result;
}
