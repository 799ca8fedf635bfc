// The two list dialogs (Disks/Tapes 1200, Consoles/Printers 1400) and the
// frame's handlers that refresh them.
#include <cstdio>
#include <cstring>

#include "console/gui/dialoghelpers.h"
#include "console/gui/dialogs.h"
#include "console/gui/unitdialogs.h"
#include "console/gui/unitdlgids.h"
#include "console/gui/unitdlgstate.h"
#include "console/gui/unitforms.h"
#include "console/units/console.h"
#include "core/framework/devicetable.h"
#include "core/program/programstate.h"

// The Show functions set the kind, the list procedures set and clear the list handle, and the
// refresh and report functions read both to decide whether a line may be touched.
UnitDialogState gStorageDialogs = {};
UnitDialogState gCharDialogs = {};

const char* UnitKeyword(const Unit* unit) { return unit->controller->type->name; }

namespace {

// Tab stops of the lists, in dialog units: each column is as wide as its
// header over it in the template.
const int kStorageTabStops[] = {40, 84, 136, 162};
const int kCharTabStops[] = {40, 88, 148};

// Null when the type has no status operations or no storage query. RedrawStorageLine calls the
// result untested, so its callers must pass a unit whose type has one.
StorageQueryStatusOp StorageQuery(const Unit* unit) {
  const UnitStatusOps* status = unit->controller->type->status;
  return status ? status->QueryStatus.storage : nullptr;
}

CharQueryStatusOp CharQuery(const Unit* unit) {
  const UnitStatusOps* status = unit->controller->type->status;
  return status ? status->QueryStatus.character : nullptr;
}

int MeasureText(void* context, const char* text, int n) { return TextWidth(static_cast<HDC>(context), text, n); }

// How much of the unit's name fits below the width of the name header.
int NameLength(HWND dialog, int headerId, int listId, const char* name) {
  // A client rectangle starts at 0, so its right edge is the header's width in pixels, the same
  // unit as the text measurement.
  RECT header;
  GetClientRect(GetDlgItem(dialog, headerId), &header);
  HWND list = GetDlgItem(dialog, listId);
  HDC dc = GetDC(list);
  // A fresh device context carries the system font. Without the list's own font selected, the
  // widths would not match what the list draws.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)));
  int n = FitNameLength(name, header.right, MeasureText, dc);
  // The old font goes back before the release, so that the list's font is not left selected in the
  // context.
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  return n;
}

// Replaces the unit's line by the text; the index of the new line or -1.
int PutLine(HWND dialog, int listId, int changeId, Unit* unit, const char* text, bool select) {
  // The line is found by the unit pointer in its item data, not by its text or index, since both
  // can change. A unit without a line simply gets a new one.
  HWND list = GetDlgItem(dialog, listId);
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; i++) {
    if (reinterpret_cast<Unit*>(SendMessageA(list, LB_GETITEMDATA, i, 0)) != unit) continue;
    // Deleting the selected line drops the selection, so it is noted first and set again on the
    // new line even when the caller passed false.
    if (SendMessageA(list, LB_GETCURSEL, 0, 0) == i) select = true;
    SendMessageA(list, LB_DELETESTRING, i, 0);
    break;
  }
  LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  // The old line is already gone at this point, so after a failed add the unit has no line until a
  // later call succeeds.
  if (index == LB_ERR || index == LB_ERRSPACE) return -1;
  SendMessageA(list, LB_SETITEMDATA, index, reinterpret_cast<LPARAM>(unit));
  // LB_SETCURSEL sends no LBN_SELCHANGE, so the button has to be enabled by hand. ListCommand
  // corrects it afterwards for a unit that cannot be changed.
  if (select) {
    SendMessageA(list, LB_SETCURSEL, index, 0);
    EnableWindow(GetDlgItem(dialog, changeId), TRUE);
  }
  return static_cast<int>(index);
}

Unit* SelectedUnit(HWND dialog, int listId) {
  HWND list = GetDlgItem(dialog, listId);
  LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR) return nullptr;
  return reinterpret_cast<Unit*>(SendMessageA(list, LB_GETITEMDATA, index, 0));
}

// Searches by unit because a replaced line may have moved to another index. If the unit has no
// line, the selection stays as it is.
void SelectUnit(HWND dialog, int listId, Unit* unit) {
  HWND list = GetDlgItem(dialog, listId);
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; i++) {
    if (reinterpret_cast<Unit*>(SendMessageA(list, LB_GETITEMDATA, i, 0)) == unit) {
      SendMessageA(list, LB_SETCURSEL, i, 0);
      return;
    }
  }
}

// The count must equal the length of the array. A list box expands tabs only with the
// LBS_USETABSTOPS style.
void SetTabStops(HWND dialog, int listId, const int* stops, int count) {
  SendDlgItemMessageA(dialog, listId, LB_SETTABSTOPS, count, reinterpret_cast<LPARAM>(stops));
}

// A storage unit's line as its type answers now; its class bits.
uint32_t RedrawStorageLine(HWND dialog, Unit* unit, bool select) {
  // Preset to -1, so that a query which leaves it alone gives a line reading Dismounted.
  int32_t online = -1;
  const char* name = nullptr;
  uint32_t writeProtect = 0;
  uint32_t bits = StorageQuery(unit)(unit, &online, &name, &writeProtect, nullptr, nullptr, nullptr, nullptr);
  AddStorageUnitLine(dialog, unit, online, name, writeProtect, select);
  return bits;
}

// Has the same signature as RedrawStorageLine, so that ListIds can hold either. The text for
// connected comes from the kind of the open list, so that kind must be set first.
uint32_t RedrawCharLine(HWND dialog, Unit* unit, bool select) {
  uint32_t connected = 0;
  const char* name = nullptr;
  uint32_t bits = CharQuery(unit)(unit, &connected, &name, nullptr);
  AddCharUnitLine(dialog, unit, connected, name, select);
  return bits;
}

bool IsCharKind(DeviceKind kind) { return kind == DEVICE_KIND_CHARACTER || kind == DEVICE_KIND_ODT; }

void FillStorageList(HWND dialog, Unit* selected) {
  const DeviceKind wanted = gStorageDialogs.kind == STORAGE_KIND_TAPES ? DEVICE_KIND_TAPE : DEVICE_KIND_DISK;
  for (DeviceType* const* row = gDeviceTypeTable; *row; row++) {
    DeviceType* type = *row;
    // Types without a storage query get no lines, which is why a redraw of a listed unit can call
    // the query without testing it.
    if (type->kind != wanted || !type->status || !type->status->QueryStatus.storage) continue;
    for (Controller* controller = type->controllers; controller; controller = controller->next) {
      for (Unit* unit = controller->units; unit; unit = unit->next) RedrawStorageLine(dialog, unit, unit == selected);
    }
  }
}

void FillCharList(HWND dialog, Unit* selected) {
  const uint32_t bit = kCharKinds[gCharDialogs.kind].classBit;
  for (DeviceType* const* row = gDeviceTypeTable; *row; row++) {
    DeviceType* type = *row;
    if (!IsCharKind(type->kind) || !type->status || !type->status->QueryStatus.character) continue;
    for (Controller* controller = type->controllers; controller; controller = controller->next) {
      for (Unit* unit = controller->units; unit; unit = unit->next) {
        uint32_t connected = 0;
        const char* name = nullptr;
        uint32_t bits = type->status->QueryStatus.character(unit, &connected, &name, nullptr);
        // A unit answering 0x40 in the printer list gives 0x40 & 0x20 = 0, which ends this
        // controller and goes on to the next.
        if (!(bits & bit)) break;  // the controller's other units are of the same sort
        AddCharUnitLine(dialog, unit, connected, name, unit == selected);
      }
    }
  }
}

// Selection change, double-click and Change... of both lists.
struct ListIds {
  int list, change;
  UnitDialogState* state;
  // Returns the unit's status bits, which ListCommand tests for UNIT_STATUS_CHANGEABLE.
  uint32_t (*redraw)(HWND dialog, Unit* unit, bool select);
  void (*open)(HWND dialog, Unit* unit);
};

void OpenMountDialog(HWND dialog, Unit* unit) {
  int id = gStorageDialogs.kind == STORAGE_KIND_TAPES ? IDD_MOUNTTAPE : IDD_MOUNTDISK;
  // The call returns only when the mount dialog has ended. Both templates share one procedure, and
  // the unit reaches it as the lParam of WM_INITDIALOG.
  DialogBoxParamA(gProgram.instance, MAKEINTRESOURCEA(id), dialog, MountDlgProc, reinterpret_cast<LPARAM>(unit));
}

void OpenCharChangeDialog(HWND dialog, Unit* unit) {
  DialogBoxParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_CHARCHANGE), dialog, CharUnitChangeDlgProc,
                  reinterpret_cast<LPARAM>(unit));
}

const ListIds kStorageIds = {IDC_SU_LIST, IDC_SU_CHANGE, &gStorageDialogs, RedrawStorageLine, OpenMountDialog};
const ListIds kCharIds = {IDC_CU_LIST, IDC_CU_CHANGE, &gCharDialogs, RedrawCharLine, OpenCharChangeDialog};

void EndList(HWND dialog, const ListIds& ids) {
  // EndDialog only marks the dialog to end, and it is destroyed later. Clearing the handle first
  // makes the refresh and report functions treat the list as closed from here on.
  ids.state->list = nullptr;
  EndDialog(dialog, 0);
}

INT_PTR ListCommand(HWND dialog, const ListIds& ids, int id, int notification, int doneId) {
  if (id == ids.list && notification == LBN_SELCHANGE) {
    Unit* unit = SelectedUnit(dialog, ids.list);
    // Redrawing asks the unit again, so the decision rests on its present state. The button is set
    // after the redraw because PutLine enables it for any selected line.
    bool changeable = unit && (ids.redraw(dialog, unit, true) & UNIT_STATUS_CHANGEABLE);
    EnableWindow(GetDlgItem(dialog, ids.change), changeable);
  } else if (id == ids.list && notification == LBN_SELCANCEL) {
    EnableWindow(GetDlgItem(dialog, ids.change), FALSE);
  } else if (id == ids.list && notification == LBN_DBLCLK) {
    Unit* unit = SelectedUnit(dialog, ids.list);
    // A double-click does not pass through the Change button, so the bit is tested here before the
    // dialog opens.
    if (unit && (ids.redraw(dialog, unit, true) & UNIT_STATUS_CHANGEABLE)) ids.open(dialog, unit);
  } else if (id == ids.change) {
    Unit* unit = SelectedUnit(dialog, ids.list);
    if (unit) ids.open(dialog, unit);
  } else if (id == doneId || id == IDCANCEL) {
    EndList(dialog, ids);
  }
  return TRUE;
}

void ShowStorageList(uint32_t kind, Unit* unit) {
  // Must come before the dialog call: WM_INITDIALOG runs inside it and uses the kind for the title
  // and for choosing the units.
  gStorageDialogs.kind = kind;
  DialogBoxParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_STORAGEUNITS), gProgram.frame, StorageUnitsDlgProc,
                  reinterpret_cast<LPARAM>(unit));
}

void ShowCharList(uint32_t kind, Unit* unit) {
  // Also the index into kCharKinds, so it has to be set before WM_INITDIALOG looks up the texts
  // and the class bit.
  gCharDialogs.kind = kind;
  DialogBoxParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_CHARUNITS), gProgram.frame, CharUnitsDlgProc,
                  reinterpret_cast<LPARAM>(unit));
}

// A message box of the unit dialogs' notices: over the open change dialog,
// else the open list, else the frame.
int Notice(const UnitDialogState& state, bool changeEnded, const char* text, const char* title, UINT type) {
  // After EndDialog the change handle stays in the state until WM_DESTROY. changeEnded keeps the
  // box from being owned by that dying window.
  HWND owner = state.change && !changeEnded ? state.change : state.list ? state.list : gProgram.frame;
  return MessageBoxA(owner, text, title, type);
}

}  // namespace

int AddStorageUnitLine(HWND dialog, Unit* unit, int32_t online, const char* fileName, uint32_t writeProtect,
                       bool select) {
  char line[600];
  // The name is cut to the header's width before the line is built. A longer one would run past
  // the first tab stop and push the other columns out of place.
  const int n = NameLength(dialog, IDC_SU_NAMEHEADER, IDC_SU_LIST, unit->name);
  FormatStorageLine(line, sizeof line, unit->name, n, UnitKeyword(unit), online, writeProtect, fileName);
  return PutLine(dialog, IDC_SU_LIST, IDC_SU_CHANGE, unit, line, select);
}

int AddCharUnitLine(HWND dialog, Unit* unit, uint32_t connected, const char* fileName, bool select) {
  char line[600];
  const CharKindTexts& texts = kCharKinds[gCharDialogs.kind];
  const int n = NameLength(dialog, IDC_CU_NAMEHEADER, IDC_CU_LIST, unit->name);
  FormatCharLine(line, sizeof line, unit->name, n, UnitKeyword(unit), connected ? texts.connected : texts.notConnected,
                 fileName);
  return PutLine(dialog, IDC_CU_LIST, IDC_CU_CHANGE, unit, line, select);
}

INT_PTR CALLBACK StorageUnitsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      gStorageDialogs.list = dialog;
      char title[64];
      snprintf(title, sizeof title, "%s Unit Status", gStorageDialogs.kind == STORAGE_KIND_TAPES ? "Tape" : "Disk");
      SetWindowTextA(dialog, title);
      SetTabStops(dialog, IDC_SU_LIST, kStorageTabStops, 4);
      // lParam is the unit to select. Null matches no unit, so the list then opens without a
      // selection.
      FillStorageList(dialog, reinterpret_cast<Unit*>(lParam));
      CentreDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND: return ListCommand(dialog, kStorageIds, LOWORD(wParam), HIWORD(wParam), IDC_SU_DONE);
    case WM_CLOSE: EndList(dialog, kStorageIds); return TRUE;
    // Covers an end that did not go through EndList, such as the destruction of the owner window,
    // so that no stale handle is left behind.
    case WM_DESTROY: gStorageDialogs.list = nullptr; return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK CharUnitsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      gCharDialogs.list = dialog;
      const CharKindTexts& texts = kCharKinds[gCharDialogs.kind];
      SetWindowTextA(dialog, texts.listTitle);
      SetDlgItemTextA(dialog, IDC_CU_STATUSHEADER, texts.statusHeader);
      SetDlgItemTextA(dialog, IDC_CU_FILEHEADER, texts.fileHeader);
      SetTabStops(dialog, IDC_CU_LIST, kCharTabStops, 3);
      FillCharList(dialog, reinterpret_cast<Unit*>(lParam));
      CentreDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND: return ListCommand(dialog, kCharIds, LOWORD(wParam), HIWORD(wParam), IDC_CU_DONE);
    case WM_CLOSE: EndList(dialog, kCharIds); return TRUE;
    case WM_DESTROY: gCharDialogs.list = nullptr; return FALSE;
  }
  return FALSE;
}

void ShowDiskUnitsDialog(Unit* unit) { ShowStorageList(STORAGE_KIND_DISKS, unit); }
void ShowTapeUnitsDialog(Unit* unit) { ShowStorageList(STORAGE_KIND_TAPES, unit); }
void ShowPrinterUnitsDialog(Unit* unit) { ShowCharList(CHAR_KIND_PRINTERS, unit); }
void ShowConsoleUnitsDialog(Unit* unit) { ShowCharList(CHAR_KIND_CONSOLES, unit); }

void RefreshUnitStatus(Unit* unit) {
  HWND list = gStorageDialogs.list;
  if (!list || !unit || !StorageQuery(unit)) return;
  int32_t online = -1;
  const char* name = nullptr;
  uint32_t writeProtect = 0;
  uint32_t bits = StorageQuery(unit)(unit, &online, &name, &writeProtect, nullptr, nullptr, nullptr, nullptr);
  // Both sides are truth values: a tape unit with the disk list open gives true != false and
  // returns. Without this test PutLine would add the unit to the wrong list, since it adds a line
  // where it finds none.
  if (((bits & UNIT_STATUS_TAPE) != 0) != (gStorageDialogs.kind == STORAGE_KIND_TAPES)) return;
  // Read before the line is replaced, because the delete and add can shift the indexes. The same
  // unit is then selected again by its pointer.
  Unit* selected = SelectedUnit(list, IDC_SU_LIST);
  AddStorageUnitLine(list, unit, online, name, writeProtect, false);
  if (selected) SelectUnit(list, IDC_SU_LIST, selected);
}

// With ask at 0 the call normally just redraws the line. If it has to end the open mount dialog of
// this very unit, ask becomes 1 and the operator is told.
void ReportTapeDismount(uint32_t ask, Unit* unit) {
  // Decides both the wording and the buttons below, so that the question appears only together
  // with Yes and No.
  const bool listOpen = gStorageDialogs.list != nullptr;
  bool changeEnded = false;
  if (listOpen && gStorageDialogs.kind == STORAGE_KIND_TAPES && unit && StorageQuery(unit)) {
    if (gStorageDialogs.change && gStorageDialogs.unit == unit) {
      EndDialog(gStorageDialogs.change, 0);
      changeEnded = true;
      ask = 1;
    }
    RedrawStorageLine(gStorageDialogs.list, unit, true);
  }
  if (!ask) return;
  char text[300];
  snprintf(text, sizeof text, "Tape unit %s has been dismounted.\n%s", unit && unit->name ? unit->name : "",
           listOpen ? "" : "Do you want to mount a new tape at this time?");
  UINT type = listOpen ? MB_OK | MB_ICONEXCLAMATION : MB_YESNO | MB_ICONQUESTION;
  // With the list open the box has only an OK button and cannot return IDYES, so a second list is
  // never opened on top of the first.
  if (Notice(gStorageDialogs, changeEnded, text, "Tape Dismount Notification", type) == IDYES) {
    ShowTapeUnitsDialog(unit);
  }
}

void ReportCaptureError(Unit* unit) {
  if (!unit) return;
  const bool listOpen = gCharDialogs.list != nullptr;
  bool changeEnded = false;
  if (listOpen && gCharDialogs.kind == CHAR_KIND_CONSOLES && CharQuery(unit)) {
    if (gCharDialogs.change && gCharDialogs.unit == unit) {
      EndDialog(gCharDialogs.change, 0);
      changeEnded = true;
    }
    RedrawCharLine(gCharDialogs.list, unit, true);
  }
  // The console keeps its last error until someone takes it.
  Console* console = ConsoleOf(unit);
  char fileName[MAX_PATH];
  // The name and the error are taken under one lock, so they belong together. The name is copied,
  // as its pointer may not be used after the lock is left.
  EnterCriticalSection(&console->captureLock);
  snprintf(fileName, sizeof fileName, "%s", console->captureName ? console->captureName : "");
  char* error = console->lastError;
  // Clearing the field hands the error text over to this function, which alone frees it; a later
  // report cannot show or free it again.
  console->lastError = nullptr;
  LeaveCriticalSection(&console->captureLock);
  // Built after the lock is released, so the lock is not held while the message box waits for the
  // operator. A longer text is cut at 1023 characters.
  char text[1024];
  snprintf(text, sizeof text, "An error occurred while attempting to write console %s capture data to file\n%s:\n%s%s",
           unit->name ? unit->name : "", fileName, error ? error : "",
           listOpen ? "" : "\nDo you want to attempt to restart capturing at this time?");
  // The text has been copied into the message by now, so the error can go before the box opens.
  if (error) LocalFree(error);
  UINT type = listOpen ? MB_OK | MB_ICONEXCLAMATION : MB_YESNO | MB_ICONQUESTION;
  if (Notice(gCharDialogs, changeEnded, text, "Console Capture Error", type) == IDYES) ShowConsoleUnitsDialog(unit);
}
