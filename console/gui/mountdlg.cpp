// Mount/Dismount Disk Unit (1300) and Tape Unit (1301): a storage unit's
// medium and settings through its type's status pair.
#include <cstdio>
#include <cstring>

#include "console/gui/dialoghelpers.h"
#include "console/gui/dialogs.h"
#include "console/gui/unitdialogs.h"
#include "console/gui/unitdlgids.h"
#include "console/gui/unitdlgstate.h"
#include "console/gui/unitforms.h"
#include "core/framework/device.h"
#include "core/util/strings.h"

namespace {

// The open mount dialog's own state (one at a time).
struct MountDialog {
  // The unit passed as the dialog's creation parameter; it is borrowed, not owned.
  Unit* unit;
  MountForm form;
  // -1 means dismounted. Apply uses this to choose between mounting and dismounting.
  int32_t online;  // the state the unit was last seen in
};
MountDialog gMount;

// Follows the pointers without checks, so the unit's controller must have a type with a status
// pair.
const UnitStatusOps* StatusOf(const Unit* unit) { return unit->controller->type->status; }

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void Check(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }

// Brings the controls into line with gMount.form, so whoever changes the form calls this
// afterwards. The enabling rules themselves are in MountEnablingFor.
void ApplyEnabling(HWND dialog) {
  const MountEnabling e = MountEnablingFor(gMount.form);
  const struct {
    int id;
    bool on;
  } items[] = {{IDC_MOUNT_FILE, e.file},           {IDC_MOUNT_BROWSE, e.browse},
               {IDC_MOUNT_FILESIZE, e.radios},     {IDC_MOUNT_SIZERADIO, e.radios},
               {IDC_MOUNT_UNITLABEL, e.radios},    {IDC_MOUNT_SIZE, e.sizeBox},
               {IDC_MOUNT_WRITEPROTECT, e.writeProtect}, {IDC_MOUNT_WRITEBACK, e.writeback},
               {IDC_MOUNT_RX50, e.rx50},           {IDC_MOUNT_NOTIFY, e.notify}};
  for (const auto& item : items) {
    HWND control = GetDlgItem(dialog, item.id);
    // The disk and tape dialogs share this code, so a control that the open one does not have is
    // skipped.
    if (control) EnableWindow(control, item.on);
  }
  // The button names what it will do next, not the state the unit is in.
  SetDlgItemTextA(dialog, IDC_MOUNT_ACTION, gMount.form.dismounted ? "&Mount" : "&Dismount");
}

void ChooseSizeRadio(HWND dialog, bool sizeGiven) {
  gMount.form.sizeGiven = sizeGiven;
  CheckRadioButton(dialog, IDC_MOUNT_FILESIZE, IDC_MOUNT_SIZERADIO, sizeGiven ? IDC_MOUNT_SIZERADIO : IDC_MOUNT_FILESIZE);
  ApplyEnabling(dialog);
  // The focus moves after ApplyEnabling, since the size box may have been disabled until then and
  // a disabled window cannot take the keyboard.
  SetFocus(GetDlgItem(dialog, sizeGiven ? IDC_MOUNT_SIZE : IDC_MOUNT_FILE));
}

// Fills the dialog from the unit. The status query comes first, the form is built from its
// answers, and ApplyEnabling runs once the form is complete.
void Open(HWND dialog, Unit* unit) {
  gMount = MountDialog{};
  gMount.unit = unit;
  // Records the open dialog and its unit in the state that MountDlgProc hands to
  // ChangeDialogMessage.
  gStorageDialogs.change = dialog;
  gStorageDialogs.unit = unit;
  int32_t online = -1;
  const char* name = nullptr;
  uint32_t writeProtect = 0, size = 0, writeback = 0, rx50 = 0, notify = 0;
  uint32_t bits = StatusOf(unit)->QueryStatus.storage(unit, &online, &name, &writeProtect, &size, &writeback, &rx50,
                                                      &notify);
  // An unreadable size is treated like no size, so the File Size radio is chosen and the size box
  // is not filled.
  if (size == SIZE_UNREADABLE) size = 0;
  MountForm& f = gMount.form;
  f.tape = (bits & UNIT_STATUS_TAPE) != 0;
  f.memory = (bits & UNIT_STATUS_MEMORY) != 0;
  f.drive = (bits & UNIT_STATUS_DRIVE) != 0;
  f.dismounted = online == -1;
  f.sizeGiven = size != 0;
  f.rx50 = !f.tape && rx50 != 0;
  gMount.online = online;
  // With the terminator, the longest name typed just fits the MAX_PATH buffer in Apply.
  SendDlgItemMessageA(dialog, IDC_MOUNT_FILE, EM_LIMITTEXT, MAX_PATH - 1, 0);
  SetDlgItemTextA(dialog, IDC_MOUNT_UNITNAME, unit->name ? unit->name : "");
  if (f.drive) {
    char access[MAX_PATH + 32];
    // For a drive, the device prefix is taken off the name, and the rest appears both in the
    // access text and in the file field.
    const char* drive = name ? SkipDevicePrefix(name) : "";
    snprintf(access, sizeof access, "%s %s", UnitKeyword(unit), drive);
    SetDlgItemTextA(dialog, IDC_MOUNT_ACCESS, access);
    SetDlgItemTextA(dialog, IDC_MOUNT_FILE, drive);
  } else {
    SetDlgItemTextA(dialog, IDC_MOUNT_ACCESS, UnitKeyword(unit));
    ShowFileField(dialog, IDC_MOUNT_FILE, name);
  }
  if (f.sizeGiven) {
    char text[16];
    snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(size));
    SetDlgItemTextA(dialog, IDC_MOUNT_SIZE, text);
  }
  // CheckRadioButton clears every button whose id lies between the first two ids and checks the
  // third.
  CheckRadioButton(dialog, IDC_MOUNT_FILESIZE, IDC_MOUNT_SIZERADIO, f.sizeGiven ? IDC_MOUNT_SIZERADIO : IDC_MOUNT_FILESIZE);
  Check(dialog, IDC_MOUNT_WRITEPROTECT, writeProtect != 0);
  if (f.tape) {
    Check(dialog, IDC_MOUNT_NOTIFY, notify != 0);
  } else {
    Check(dialog, IDC_MOUNT_WRITEBACK, writeback != 0);
    Check(dialog, IDC_MOUNT_RX50, f.rx50);
  }
  ApplyEnabling(dialog);
  CentreDialog(dialog);
}

// RX50 Format checked: the size must be 800 blocks, forced when the
// operator agrees.
void Rx50Clicked(HWND dialog) {
  if (!Checked(dialog, IDC_MOUNT_RX50)) {
    gMount.form.rx50 = false;
    ApplyEnabling(dialog);
    return;
  }
  char text[32];
  GetDlgItemTextA(dialog, IDC_MOUNT_SIZE, text, sizeof text);
  // No question is asked when a size of 800 is already chosen. The number in the box alone is not
  // enough: the size radio must be selected as well.
  if (!(gMount.form.sizeGiven && ReadSizeText(text) == RX50_BLOCKS)) {
    int answer = MessageBoxA(dialog,
                             "The size of RX50 disks must be exactly 800 blocks.\n\n"
                             "Choose OK if you wish to force the size of the disk image\n"
                             "to exactly 800 blocks; otherwise, choose Cancel.",
                             "RX50 Disk Configuration", MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION);
    if (answer != IDOK) {
      // The click has already checked the box, so it is cleared again; the form was not touched.
      Check(dialog, IDC_MOUNT_RX50, false);
      return;
    }
  }
  gMount.form.rx50 = true;
  // RX50 implies a given size, so the form, the size box and the radio are all set together before
  // the enabling is worked out.
  gMount.form.sizeGiven = true;
  SetDlgItemTextA(dialog, IDC_MOUNT_SIZE, "800");
  CheckRadioButton(dialog, IDC_MOUNT_FILESIZE, IDC_MOUNT_SIZERADIO, IDC_MOUNT_SIZERADIO);
  ApplyEnabling(dialog);
}

// Mount/Dismount (action) or Close.
void Apply(HWND dialog, bool action) {
  // Checks the fields, passes the settings to the unit, then reads the unit back to refresh the
  // list line. Close takes this path too, so it also applies changed settings, while Cancel skips
  // it.
  MountForm& f = gMount.form;
  char name[MAX_PATH];
  ReadFileField(dialog, IDC_MOUNT_FILE, name, sizeof name);
  if (f.tape && name[0]) {
    char replaced[MAX_PATH];
    ReplaceExtension(replaced, sizeof replaced, name, "TAP");
    CopyText(name, sizeof name, replaced);
    // The changed name goes back into the field, so the operator sees the name that will be used.
    SetDlgItemTextA(dialog, IDC_MOUNT_FILE, name);
  }
  char sizeText[32];
  GetDlgItemTextA(dialog, IDC_MOUNT_SIZE, sizeText, sizeof sizeText);
  const bool writeback = !f.tape && Checked(dialog, IDC_MOUNT_WRITEBACK);
  uint32_t size = 0;
  MountRefusal refusal;
  // A refusal returns before the unit is touched and leaves the dialog open for correction.
  if (!CheckMountRequest(f, MountRequest{action, writeback, name, sizeText}, &size, &refusal)) {
    RefuseField(dialog, refusal.field == MOUNT_FIELD_SIZE ? IDC_MOUNT_SIZE : IDC_MOUNT_FILE, refusal.text);
    return;
  }
  Unit* unit = gMount.unit;
  StorageChangeStatusOp change = StatusOf(unit)->ChangeStatus.storage;
  // Without a change operation nothing can be applied: Close still ends the dialog, with result 0,
  // and the action button does nothing.
  if (!change) {
    if (!action) EndDialog(dialog, 0);
    return;
  }
  const bool wasDismounted = gMount.online == -1;
  // The action button flips the state: last seen -1 asks for 1, anything else asks for -1. Close
  // passes the last seen state on, so only the settings change.
  int32_t online = action ? (wasDismounted ? 1 : -1) : gMount.online;
  HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  // online goes in as the wanted state and is passed by address, so its value after the call is
  // what the rest of the method uses. Options that do not belong to the kind of unit are sent as
  // 0.
  char* error = change(unit, &online, name, Checked(dialog, IDC_MOUNT_WRITEPROTECT) ? 1 : 0, size, writeback ? 1 : 0,
                       !f.tape && f.rx50 ? 1 : 0, f.tape && Checked(dialog, IDC_MOUNT_NOTIFY) ? 1 : 0);
  SetCursor(cursor);
  if (error) {
    char what[16];
    snprintf(what, sizeof what, "%s %s", f.tape ? "Tape" : "Disk", wasDismounted ? "mount" : "dismount");
    ShowChangeError(dialog, what, error);
  }
  // Runs after an error as well, so the dialog and the list follow the value the call left in
  // online.
  gMount.online = online;
  const char* fileName = nullptr;
  uint32_t writeProtect = 0;
  // Asks only for the name and write protection; null is passed for the answers not wanted.
  StatusOf(unit)->QueryStatus.storage(unit, nullptr, &fileName, &writeProtect, nullptr, nullptr, nullptr, nullptr);
  int index = gStorageDialogs.list ? AddStorageUnitLine(gStorageDialogs.list, unit, online, fileName, writeProtect, true)
                                   : -1;
  // The dialog stays open in one case only: the action left the unit dismounted and its list line
  // was updated. Close, a unit that is mounted afterwards, or no list line ends it with result 1.
  if (!action || online != -1 || index < 0) {
    EndDialog(dialog, 1);
    return;
  }
  // Dismounted: ready for the next medium at once.
  f.dismounted = true;
  ApplyEnabling(dialog);
}

void Command(HWND dialog, int id, int notification) {
  switch (id) {
    case IDC_MOUNT_FILESIZE: ChooseSizeRadio(dialog, false); break;
    case IDC_MOUNT_SIZERADIO: ChooseSizeRadio(dialog, true); break;
    case IDC_MOUNT_UNITLABEL:
      // A click on the label beside the size box works like its radio. A quick second click
      // arrives as STN_DBLCLK, so both codes are accepted.
      if (notification == STN_CLICKED || notification == STN_DBLCLK) ChooseSizeRadio(dialog, true);
      break;
    case IDC_MOUNT_WRITEPROTECT:
      // Write protect and writeback exclude each other, and the box checked last wins. Tapes have
      // no writeback, so they skip this.
      if (!gMount.form.tape && Checked(dialog, IDC_MOUNT_WRITEPROTECT)) Check(dialog, IDC_MOUNT_WRITEBACK, false);
      break;
    case IDC_MOUNT_WRITEBACK:
      if (Checked(dialog, IDC_MOUNT_WRITEBACK)) Check(dialog, IDC_MOUNT_WRITEPROTECT, false);
      break;
    case IDC_MOUNT_RX50: Rx50Clicked(dialog); break;
    case IDC_MOUNT_BROWSE:
      BrowseForFile(dialog, IDC_MOUNT_FILE, gMount.form.tape ? BROWSE_TAPES : BROWSE_DISKS);
      break;
    case IDC_MOUNT_ACTION: Apply(dialog, true); break;
    case IDC_MOUNT_CLOSE: Apply(dialog, false); break;
    case IDC_MOUNT_CANCEL:
    case IDCANCEL: EndDialog(dialog, 0); break;
  }
}

}  // namespace

INT_PTR CALLBACK MountDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: Open(dialog, reinterpret_cast<Unit*>(lParam)); return TRUE;
    case WM_COMMAND: Command(dialog, LOWORD(wParam), HIWORD(wParam)); return TRUE;
  }
  // Messages not handled above go to the handler for change dialogs, which supplies the result
  // through the pointer.
  INT_PTR result = FALSE;
  ChangeDialogMessage(dialog, message, lParam, &gStorageDialogs, &result);
  return result;
}
