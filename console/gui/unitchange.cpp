// What the change dialogs of both unit families do alike: their file
// field, their refusals and errors, and the messages they answer the same.
#include <cstdio>

#include "console/gui/dialogs.h"
#include "console/gui/filedialog.h"
#include "console/gui/guitext.h"
#include "console/gui/unitdlgstate.h"
#include "core/util/strings.h"

// A null name shows as an empty field. The trimming works in place, hence the local copy.
void ShowFileField(HWND dialog, int editId, const char* name) {
  char file[MAX_PATH];
  CopyText(file, sizeof file, name ? name : "");
  TrimBlanks(file);
  SetDlgItemTextA(dialog, editId, file);
}

void ReadFileField(HWND dialog, int editId, char* name, size_t size) {
  GetDlgItemTextA(dialog, editId, name, static_cast<int>(size));
  TrimBlanks(name);
}

// The message box is modal, so the focus moves to the field once the user has closed it.
void RefuseField(HWND dialog, int id, const char* text) {
  MessageBoxA(dialog, text, MESSAGE_BOX_TITLE, MB_OK | MB_ICONEXCLAMATION);
  SetFocus(GetDlgItem(dialog, id));
}

// Takes over error and frees it with LocalFree, so it must come from the local heap and the caller
// must not use it afterwards.
void ShowChangeError(HWND dialog, const char* what, char* error) {
  char text[1200];
  snprintf(text, sizeof text, "%s error:\n\n%s", what, error);
  MessageBoxA(dialog, text, MESSAGE_BOX_TITLE, MB_OK | MB_ICONSTOP);
  LocalFree(error);
}

// True means handled, with *result being what the dialog procedure returns; on false *result is
// left untouched.
bool ChangeDialogMessage(HWND dialog, UINT message, LPARAM lParam, UnitDialogState* family, INT_PTR* result) {
  switch (message) {
    case WM_COPYDATA:
      // A dialog procedure's TRUE only says the message was handled; the sender receives the value
      // stored in DWLP_MSGRESULT.
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TakeFileAnswer(reinterpret_cast<COPYDATASTRUCT*>(lParam)));
      *result = TRUE;
      return true;
    case WM_CLOSE:
      EndDialog(dialog, 0);
      *result = TRUE;
      return true;
    case WM_DESTROY:
      // Cleared as the window goes, so the family's state keeps no handle to a destroyed dialog.
      family->change = nullptr;
      family->unit = nullptr;
      *result = FALSE;
      return true;
  }
  return false;
}
