/*
 * Gets a file name from the Windows open or save dialog, or from an answer another program
 * delivered beforehand. SendFileAnswer runs in the sending program and TakeFileAnswer in the
 * receiving one, where the name waits in static variables until AskFileName uses it up. There is
 * room for one waiting answer, so a second that arrives before the next dialog replaces the first.
 */
#include "console/gui/filedialog.h"

#include <commdlg.h>
#include <cderr.h>

#include <cstring>

namespace {

char gAnswer[MAX_PATH];
bool gAnswered;

}  // namespace

bool TakeFileAnswer(const COPYDATASTRUCT* data) {
  if (!data || data->dwData != FILE_ANSWER_COPYDATA || !data->lpData || data->cbData == 0) return false;
  // Leaves a byte for the terminator, as the data need not end with one: with MAX_PATH 260, 300
  // bytes are cut to 259.
  size_t n = data->cbData < sizeof gAnswer ? data->cbData : sizeof gAnswer - 1;
  memcpy(gAnswer, data->lpData, n);
  gAnswer[n] = 0;
  gAnswered = true;
  return true;
}

bool AskFileName(const FileDialogRequest& request, char* name, size_t size, bool* readOnly) {
  if (gAnswered) {
    gAnswered = false;
    lstrcpynA(name, gAnswer, static_cast<int>(size));
    if (readOnly) *readOnly = false;
    return true;
  }
  // The filter's parts are separated by NULs and end with two.
  char filter[1024];
  // One byte stays free for the second NUL: a filter cut to 1022 characters has its NULs at 1022
  // and 1023.
  lstrcpynA(filter, request.filter, sizeof filter - 1);
  size_t n = strlen(filter);
  filter[n + 1] = 0;
  for (char* p = filter; *p; p++) {
    if (*p == '|') *p = 0;
  }
  char file[MAX_PATH];
  // The dialog edits this copy, so the caller's name survives a cancel.
  lstrcpynA(file, name, sizeof file);
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = request.owner;
  dialog.lpstrFilter = filter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = sizeof file;
  dialog.lpstrDefExt = request.defaultExtension;
  dialog.lpstrTitle = request.title;
  dialog.Flags = OFN_EXPLORER | request.flags;
  dialog.lpstrInitialDir = request.initialDir;
  BOOL chosen = request.save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
  if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    file[0] = 0;
    dialog.lpstrInitialDir = nullptr;
    chosen = request.save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
  }
  if (!chosen) return false;
  lstrcpynA(name, file, static_cast<int>(size));
  if (readOnly) *readOnly = (dialog.Flags & OFN_READONLY) != 0;
  return true;
}

bool SendFileAnswer(HWND window, const char* name) {
  COPYDATASTRUCT data{};
  data.dwData = FILE_ANSWER_COPYDATA;
  data.cbData = static_cast<DWORD>(strlen(name) + 1);
  data.lpData = const_cast<char*>(name);
  DWORD_PTR result = 0;
  // Success needs both a reply within five seconds and a nonzero result from the window procedure.
  return SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000,
                             &result) != 0 &&
         result != 0;
}
