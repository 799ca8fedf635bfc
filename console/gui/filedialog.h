// The common file dialogs of the small GUI programs (volmake, Textwell), and
// a way for another program to answer them: a file name sent to a window
// of the program with WM_COPYDATA (dwData FILE_ANSWER_COPYDATA) answers the
// program's next file dialog, which is then not shown. Tests and scripts
// use it where a person would pick a file.
#pragma once
#include <windows.h>
#include <commdlg.h>

#include <cstddef>

constexpr ULONG_PTR FILE_ANSWER_COPYDATA = 0x46494C45;  // "FILE"

// The window procedure's part: true when the message carried an answer
// (which is then kept for the next dialog).
bool TakeFileAnswer(const COPYDATASTRUCT* data);

struct FileDialogRequest {
  HWND owner;
  bool save;           // the save dialog, else the open dialog
  const char* filter;  // "Text|*.txt|All files|*.*" ('|' between the parts)
  const char* defaultExtension;  // or null
  const char* title;             // or null
  DWORD flags;                   // OFN_ flags besides the explorer style
  const char* initialDir;        // the folder the dialog starts in, or null
};

// Shows the dialog with name as the proposed file name; true with the
// chosen name in name, false when cancelled (name unchanged). A proposed
// name the system rejects as invalid opens the dialog again with no name and
// no starting folder. A waiting
// answer is taken instead of showing the dialog; *readOnly (when not null)
// gets the dialog's read-only box.
bool AskFileName(const FileDialogRequest& request, char* name, size_t size, bool* readOnly = nullptr);

// For the other side: hands the program owning window the answer.
bool SendFileAnswer(HWND window, const char* name);
