// The drive type list ("Configuration File Loader"): the drive types of
// CONTAINR.CNF, one of which sets the size, the sectors value and the
// bad-sector type.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "console/gui/filedialog.h"
#include "core/util/strings.h"
#include "devices/disk/imagefile.h"
#include "volmake/drivesearch.h"
#include "volmake/resource.h"
#include "volmake/volmakewin.h"

namespace {

// The list box uses this font without owning it, so the handle must stay valid as long as the list
// does.
HFONT gListFont;

// The row number is used directly as the index into driveTypeList, so the box must keep the rows
// in the order they were added. Null when nothing is selected or the row has no entry.
const DriveTypeEntry* Selected(HWND dialog) {
  LRESULT index = SendDlgItemMessageA(dialog, IDC_DRIVELIST, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR || static_cast<size_t>(index) >= gVolmake.driveTypeList.size()) return nullptr;
  return &gVolmake.driveTypeList[static_cast<size_t>(index)];
}

// A click: the entry's size is shown and its sectors value taken at once.
bool TakeSelected(HWND dialog) {
  const DriveTypeEntry* entry = Selected(dialog);
  // Without a selection the size is 0, which shows as such and disables the accept button.
  uint64_t size = entry ? entry->size : 0;
  char text[32];
  FormatDriveSize(size, text, sizeof text);
  SetDlgItemTextA(dialog, IDC_DRIVESIZE, text);
  if (entry) TakeDriveType(*entry, &gVolmake.sizes);
  // Both bounds are excluded: a size of 0 and one of exactly MAX_FORM_TOTAL are refused.
  bool valid = size > 0 && size < MAX_FORM_TOTAL;
  EnableFormAccept(dialog, valid);
  return valid;
}

void ShowError(HWND dialog, const char* text) { MessageBoxA(dialog, text, VOLMAKE_TITLE, MB_OK | MB_ICONSTOP); }

void LoadDriveTypes(HWND dialog) {
  // The form has to be visible before this is called, otherwise nothing is loaded.
  if (!IsWindowVisible(dialog)) return;
  HWND list = GetDlgItem(dialog, IDC_DRIVELIST);
  // The box and the vector are emptied together so that rows and indexes keep matching.
  // TakeSelected then finds no selection and disables accepting, which is the state a failed load
  // leaves behind.
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  gVolmake.driveTypeList.clear();
  TakeSelected(dialog);
  char message[FILE_PATH_SIZE + 600], error[512];
  // Opened first by the system, for its error text.
  HANDLE probe = CreateFileA(gVolmake.driveTypeFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  FILE* file = nullptr;
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    file = fopen(gVolmake.driveTypeFile, "r");
  }
  if (!file) {
    // GetLastError belongs to the failed CreateFileA, so no other system call may come between
    // them. If the probe succeeded and fopen did not, access denied stands in as the reason.
    HostErrorText(probe == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_ACCESS_DENIED, error, sizeof error);
    snprintf(message, sizeof message, "Error loading '%s': %s", gVolmake.driveTypeFile, error);
    ShowError(dialog, message);
    return;
  }
  bool read = ReadDriveTypes(file, &gVolmake.driveTypeList);
  fclose(file);
  // Entries read before a read error are listed too, but that path returns without selecting one,
  // so accepting stays disabled until the user picks a row.
  for (const DriveTypeEntry& entry : gVolmake.driveTypeList) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.display));
  }
  if (!read) {
    HostErrorText(ERROR_READ_FAULT, error, sizeof error);
    snprintf(message, sizeof message, "Error reading file: %s", error);
    ShowError(dialog, message);
    return;
  }
  // Setting the selection from code sends no LBN_SELCHANGE, so the entry has to be taken by hand.
  // In an empty list the selection fails and the size stays 0.
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  TakeSelected(dialog);
}

void Accept(HWND dialog) {
  // A double click or IDOK gets here without the accept button, so validity is checked again. True
  // also means that an entry is selected, which makes the dereference below valid.
  if (!TakeSelected(dialog)) return;
  AcceptDriveType(*Selected(dialog), &gVolmake.sizes, &gVolmake.geometryForm, &gVolmake.bytesForm);
  SetImageSize(gVolmake.sizes.imageSize);
  CloseSizeForm(dialog);
}

void OpenOther(HWND dialog) {
  char name[FILE_PATH_SIZE];
  // The dialog works on a copy, so cancelling leaves the current file name as it was.
  CopyText(name, sizeof name, gVolmake.driveTypeFile);
  FileDialogRequest request{dialog, false, ".cnf files|*.cnf|All files|*.*", nullptr, nullptr, OFN_FILEMUSTEXIST};
  if (!AskFileName(request, name, sizeof name)) return;
  CopyText(gVolmake.driveTypeFile, sizeof gVolmake.driveTypeFile, name);
  LoadDriveTypes(dialog);
}

void SetUpList(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_DRIVELIST);
  HDC screen = GetDC(dialog);
  // Twelve points in pixels, -16 at 96 dots per inch; the negative sign asks for the character
  // height instead of the cell height.
  int height = -MulDiv(12, GetDeviceCaps(screen, LOGPIXELSY), 72);
  gListFont = CreateFontA(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
  SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(gListFont), FALSE);
  HGDIOBJ old = SelectObject(screen, gListFont);
  SIZE extent{};
  char wide[DRIVE_DISPLAY_WIDTH + 1];
  // A full row of one letter measures the widest entry, as the font has a fixed pitch.
  memset(wide, 'M', DRIVE_DISPLAY_WIDTH);
  wide[DRIVE_DISPLAY_WIDTH] = 0;
  GetTextExtentPoint32A(screen, wide, DRIVE_DISPLAY_WIDTH, &extent);
  // The font must be out of the device context before that is released.
  SelectObject(screen, old);
  ReleaseDC(dialog, screen);
  // A list box does not work out its own scroll width; without this, long rows could not be
  // scrolled into view. The 8 pixels are a margin.
  SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent.cx + 8), 0);
}

INT_PTR CALLBACK DriveTypeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetUpList(dialog);
      return TRUE;
    case WM_CLOSE:
      CloseSizeForm(dialog);
      return TRUE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  int id = LOWORD(wParam), code = HIWORD(wParam);
  // A click and a move with the arrow keys both arrive as LBN_SELCHANGE.
  if (id == IDC_DRIVELIST && code == LBN_SELCHANGE) {
    TakeSelected(dialog);
  } else if (id == IDC_DRIVELIST && code == LBN_DBLCLK) {
    Accept(dialog);
  } else if (id == IDC_ACCEPT || id == IDOK) {
    Accept(dialog);
  } else if (id == IDM_OPEN) {
    OpenOther(dialog);
  } else if (id == IDCANCEL) {
    CloseSizeForm(dialog);
  }
  return TRUE;
}

}  // namespace

void OpenDriveTypeForm() {
  HWND dialog = SizeForm(&gVolmake.driveTypes, IDD_DRIVETYPES, DriveTypeProc);
  if (!dialog) return;
  // Set again at each opening, before any entry is taken.
  gVolmake.sizes.sectorBytes = 512;
  OpenSizeForm(dialog);
  // The dialog manager moves the focus itself this way, which keeps its default button right where
  // a bare SetFocus would not.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_DRIVELIST)), TRUE);
  // A filled list is kept when the form is opened again; an empty one, also after a failed load,
  // is tried anew.
  if (gVolmake.driveTypeList.empty()) {
    char current[FILE_PATH_SIZE];
    DWORD n = GetCurrentDirectoryA(sizeof current, current);
    // A result of sizeof current or more is the size needed, not a stored path, so it is treated
    // like a failure and leaves an empty string.
    if (n == 0 || n >= sizeof current) current[0] = 0;
    FindDriveTypeFile(current, gVolmake.driveTypeFile);
    LoadDriveTypes(dialog);
  }
}
