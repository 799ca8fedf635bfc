// The question box of Find and Launch: a prompt, a line to answer, OK and
// Cancel.
#include <windows.h>

#include <string>

#include "textwell/resource.h"
#include "textwell/textwellwin.h"

namespace {

// Lives on AskText's stack; the modal call keeps it valid until the dialog ends.
struct Question {
  const char* prompt;
  std::string* answer;
};

INT_PTR CALLBACK QuestionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Kept with the dialog because WM_COMMAND doesn't carry this pointer.
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      auto* question = reinterpret_cast<Question*>(lParam);
      SetDlgItemTextA(dialog, IDC_PROMPT, question->prompt);
      SetDlgItemTextA(dialog, IDC_ANSWER, question->answer->c_str());
      // Selects the whole old answer, so typing replaces it.
      SendDlgItemMessageA(dialog, IDC_ANSWER, EM_SETSEL, 0, -1);
      SetFocus(GetDlgItem(dialog, IDC_ANSWER));
      // FALSE keeps the focus set above; TRUE would let Windows choose the control.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* question = reinterpret_cast<Question*>(GetWindowLongPtrA(dialog, DWLP_USER));
        int n = GetWindowTextLengthA(GetDlgItem(dialog, IDC_ANSWER));
        // One extra byte for the terminating null: "RL02" gives n = 4, a buffer of 5, then a cut
        // back to 4.
        std::string text(static_cast<size_t>(n) + 1, '\0');
        GetDlgItemTextA(dialog, IDC_ANSWER, text.data(), n + 1);
        text.resize(static_cast<size_t>(n));
        *question->answer = text;
        EndDialog(dialog, IDOK);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
      }
      return TRUE;
  }
  return FALSE;
}

}  // namespace

// The answer is also the starting text. It changes only on OK; Cancel or a dialog that can't be
// created returns false.
bool AskText(HWND owner, const char* prompt, std::string* answer) {
  Question question{prompt, answer};
  return DialogBoxParamA(gTextwell.instance, MAKEINTRESOURCEA(IDD_INPUT), owner, QuestionProc,
                         reinterpret_cast<LPARAM>(&question)) == IDOK;
}
