// About, Shutdown, Initialization Messages and Automatic Shutdown.
#include <windows.h>

#include "console/gui/dialoghelpers.h"
#include "console/gui/dialogs.h"
#include "console/gui/guiids.h"
#include "core/log/initmsg.h"
#include "core/program/guithread.h"
#include "core/program/programstate.h"
#include "core/util/version.h"

namespace {

// Esc and the close box arrive as IDCANCEL, so it is accepted beside the dialog's own button.
bool IsCancel(WPARAM wParam, int cancelId) {
  int id = LOWORD(wParam);
  return id == IDCANCEL || id == cancelId;
}

// The text passes through RunOnGuiThread as an untyped pointer and then as the dialog's lParam,
// which AutoShutdownDlgProc turns back into a string.
void ShowAutoShutdownOnGuiThread(void* message) {
  DialogBoxParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_AUTOSHUTDOWN), gProgram.frame, AutoShutdownDlgProc,
                  reinterpret_cast<LPARAM>(message));
}

}  // namespace

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, IDC_ABOUT_VERSION, ProgramVersionText());
      SetDlgItemTextA(dialog, IDC_ABOUT_BUILD, ProgramBuildText());
      CentreDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      // IDOK is taken as well, because Enter sends it when the dialog has no default button.
      if (IsCancel(wParam, IDC_ABOUT_OK) || LOWORD(wParam) == IDOK) EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK ShutdownDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CentreDialog(dialog);
      // With the focus on Cancel, Enter or Space pressed straight away declines the shutdown.
      SetFocus(GetDlgItem(dialog, IDC_SHUTDOWN_CANCEL));
      return FALSE;  // the focus is set
    case WM_COMMAND:
      // Yes is the one way to end with 1; other ids than these two and IDCANCEL leave the dialog
      // open.
      if (LOWORD(wParam) == IDC_SHUTDOWN_YES) EndDialog(dialog, 1);
      if (IsCancel(wParam, IDC_SHUTDOWN_CANCEL)) EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK InitMessagesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // The text is taken once at opening, so messages added later do not appear until the dialog
      // is opened again.
      SetDlgItemTextA(dialog, IDC_INITMESSAGES_TEXT, InitMessagesText());
      CentreDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      if (IsCancel(wParam, IDC_INITMESSAGES_CLOSE)) EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK AutoShutdownDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // lParam is the text in this message alone. The control keeps its own copy, so the caller's
      // string is not needed afterwards.
      SetDlgItemTextA(dialog, IDC_AUTOSHUTDOWN_TEXT, reinterpret_cast<const char*>(lParam));
      CentreDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      if (IsCancel(wParam, IDC_AUTOSHUTDOWN_SHUTDOWN)) EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

void ShowAboutDialog(HWND owner) {
  DialogBoxParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_ABOUT), owner, AboutDlgProc, 0);
}

bool AskShutdown(HWND owner) {
  // DialogBoxParam gives 0 or -1 when the dialog cannot be made, so a failure counts as a refusal
  // and not as consent.
  return DialogBoxParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_SHUTDOWN), owner, ShutdownDlgProc, 0) == 1;
}

void ShowInitMessagesDialog(HWND owner) {
  DialogBoxParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_INITMESSAGES), owner, InitMessagesDlgProc, 0);
}

void ShowAutoShutdownDialog(const char* message) {
  // The cast serves the void pointer parameter; the text is read and not written.
  RunOnGuiThread(ShowAutoShutdownOnGuiThread, const_cast<char*>(message));
}
