// The modeless Set Switches Value dialog: octal digits only, into the switch
// register and the panel's Switches field.
#include <windows.h>

#include "console/gui/dialoghelpers.h"
#include "console/gui/dialogs.h"
#include "console/gui/guiids.h"
#include "console/gui/guitext.h"
#include "console/gui/panel.h"
#include "console/gui/properties.h"
#include "core/cpu/j11control.h"
#include "core/program/programstate.h"

namespace {

constexpr char INVALID_VALUE[] = "Invalid Octal Switches Value";
constexpr int SWITCHES_DIGITS = 6;

// The edit's own procedure, kept when WM_INITDIALOG replaces it; OctalEditProc hands on to it
// whatever it does not swallow.
WNDPROC gEditProcedure;

// Typed characters other than backspace and the octal digits are swallowed.
LRESULT CALLBACK OctalEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only WM_CHAR is filtered. Text that comes in another way, such as by WM_PASTE, gets past here,
  // so TakeValue still has to parse what it reads.
  if (message == WM_CHAR && wParam != '\b' && (wParam < '0' || wParam > '7')) {
    if (PropertySet(gProperties.beepOnError)) MessageBeep(0xFFFFFFFF);
    return 0;
  }
  return CallWindowProcA(gEditProcedure, edit, message, wParam, lParam);
}

void Close(HWND dialog) { DestroyWindow(dialog); }

// The edit's value into the switch register and the panel; false when it
// is not an octal word.
bool TakeValue(HWND dialog) {
  // Six octal digits hold the largest 16-bit word, 177777; the seventh place is for the
  // terminating null.
  char text[SWITCHES_DIGITS + 1];
  GetDlgItemTextA(dialog, IDC_SWITCHES_EDIT, text, sizeof text);
  uint16_t value;
  if (!ParseOctalWord(text, &value)) return false;
  // Reached only after a good parse, so a bad entry leaves both the register and the panel as they
  // were.
  WriteSwitches(value);
  ShowSwitches(value);
  return true;
}

void FocusEdit(HWND dialog) {
  // WM_NEXTDLGCTL lets the dialog manager move the focus and keep its default button in step,
  // which a bare SetFocus would not do.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_SWITCHES_EDIT)), TRUE);
}

void Ok(HWND dialog) {
  if (TakeValue(dialog)) {
    Close(dialog);
    return;
  }
  if (MessageBoxA(dialog, INVALID_VALUE, MESSAGE_BOX_TITLE, MB_RETRYCANCEL | MB_ICONINFORMATION) == IDRETRY)
    FocusEdit(dialog);
  else
    Close(dialog);
}

void Apply(HWND dialog) {
  if (!TakeValue(dialog)) MessageBoxA(dialog, INVALID_VALUE, MESSAGE_BOX_TITLE, MB_OK | MB_ICONINFORMATION);
  // A clicked button takes over the default look. These messages give Enter back to OK: first the
  // identifier, then the styles of the three buttons.
  SendMessageA(dialog, DM_SETDEFID, IDC_SWITCHES_OK, 0);
  SendDlgItemMessageA(dialog, IDC_SWITCHES_CANCEL, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SendDlgItemMessageA(dialog, IDC_SWITCHES_APPLY, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SendDlgItemMessageA(dialog, IDC_SWITCHES_OK, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  FocusEdit(dialog);
}

}  // namespace

INT_PTR CALLBACK SwitchesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      HWND edit = GetDlgItem(dialog, IDC_SWITCHES_EDIT);
      gEditProcedure = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OctalEditProc)));
      char text[SWITCHES_DIGITS + 1] = {};
      FormatOctal(ReadSwitches(), text, SWITCHES_DIGITS);
      SetWindowTextA(edit, text);
      CentreDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_SWITCHES_OK:
        case IDOK: Ok(dialog); break;
        case IDC_SWITCHES_APPLY: Apply(dialog); break;
        case IDC_SWITCHES_CANCEL:
        case IDCANCEL: Close(dialog); break;
      }
      return TRUE;
    case WM_CLOSE:
      Close(dialog);
      return TRUE;
    case WM_DESTROY:
      // Reached by whichever way the dialog closes. With a stale handle left here,
      // OpenSwitchesDialog would focus a destroyed window instead of creating a new one.
      if (gProgram.modelessDialog == dialog) gProgram.modelessDialog = nullptr;
      return FALSE;
  }
  return FALSE;
}

void OpenSwitchesDialog() {
  if (gProgram.modelessDialog) {
    SetFocus(gProgram.modelessDialog);
    return;
  }
  // A failed creation stores null, so the next request simply tries again.
  gProgram.modelessDialog = CreateDialogParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_SWITCHES), gProgram.frame,
                                               SwitchesDlgProc, 0);
  if (gProgram.modelessDialog) ShowWindow(gProgram.modelessDialog, SW_SHOW);
}
