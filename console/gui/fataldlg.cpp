// The Fatal Error and Command Line Help dialogs: a fixed-pitch text sized to
// the message, and for a configuration error the way into the editor at
// the error's position.
#include <windows.h>

#include <cstring>

#include "console/gui/dialoghelpers.h"
#include "console/gui/dialoglayout.h"
#include "console/gui/dialogs.h"
#include "console/gui/editor.h"
#include "console/gui/guiids.h"
#include "console/gui/splash.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/program/guithread.h"
#include "core/program/programstate.h"
#include "core/util/memory.h"

// The values are positional and must follow the order of the fields in FatalDialogLayout.
const FatalDialogLayout kFatalDialog = {
    IDD_FATAL,          IDC_FATAL_ICON,    IDC_FATAL_TEXT,   IDC_FATAL_SHUTDOWN,
    IDC_FATAL_MESSAGES, IDC_FATAL_EDITCNF, IDC_FATAL_RESTART, true,
};

namespace {

// Owns its file string, which TakeErrorPosition frees and replaces.
ErrorPosition gErrorPosition;

// Takes the position of every reader of the running configuration's chain
// whose file is still open (the innermost wins) and closes its file; the
// main configuration file when none was ever taken.
void TakeErrorPosition() {
  // Goes from the outer file to the included ones, each open reader overwriting the position
  // before it, so the last one stands.
  for (ConfigReader* reader = ConfigRunningReader(); reader; reader = reader->included) {
    if (!reader->file) continue;
    FreeMemory(gErrorPosition.file);
    gErrorPosition.file = DuplicateString(reader->fileName ? reader->fileName : "");
    gErrorPosition.line = reader->lineNumber;
    // Columns count from 1: a token starting 4 characters into the line gives 5, and 0 means that
    // the line has no token.
    gErrorPosition.column =
        reader->lineHasToken ? static_cast<uint32_t>(reader->tokenStart - reader->line) + 1 : 0;
    fclose(reader->file);
    // Marks the reader as taken: a second call skips it and keeps the position already found.
    reader->file = nullptr;
  }
  if (!gErrorPosition.file && gSettings.configPath) gErrorPosition.file = DuplicateString(gSettings.configPath);
}

// Null until WM_INITDIALOG has stored the pointer, so messages sent earlier must expect that.
const FatalDialogArgs* ArgsOf(HWND dialog) {
  return reinterpret_cast<const FatalDialogArgs*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Both messages are needed: the first names the button that Enter presses, the second moves the
// focus and redraws the buttons' default borders to match.
void FocusDefault(HWND dialog, int id) {
  SendMessageA(dialog, DM_SETDEFID, static_cast<WPARAM>(id), 0);
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
}

void InitFatalDialog(HWND dialog, const FatalDialogArgs* args) {
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(args));
  const FatalDialogLayout& l = *args->layout;
  const char* message = args->message ? args->message : "";
  // Fitted before the markers are replaced, since the result decides what replaces them. The
  // replacement is one character for one, so the size stays right.
  int wrapped = FitDialogToText(dialog, message, l.text, l.shutdown, l.messages, l.editCnf, l.restart);
  // The marker line under a configuration error: blanks keep the caret
  // under its column unless the static's word wrap could move them.
  char* shown = DuplicateString(message);
  ShowErrorMarkers(shown, wrapped != 0);
  SetDlgItemTextA(dialog, l.text, shown);
  FreeMemory(shown);
  // Editing is offered only when a configuration file was opened.
  EnableWindow(GetDlgItem(dialog, l.editCnf), gSettings.configOpened != 0);
  if (l.positionAtOpen) TakeErrorPosition();
  FocusDefault(dialog, l.shutdown);
}

// The dialog keeps only a pointer to the arguments. DialogBoxParamA returns after the dialog has
// ended, so they must stay valid until then.
void ShowFatalOnGuiThread(void* args) {
  const FatalDialogArgs* a = static_cast<const FatalDialogArgs*>(args);
  DialogBoxParamA(gProgram.instance, MAKEINTRESOURCEA(a->layout->templateId), gProgram.frame, FatalErrorDlgProc,
                  reinterpret_cast<LPARAM>(a));
}

void ShowHelpOnGuiThread(void* text) {
  HWND frame = gProgram.frame;
  if (frame) {
    if (IsIconic(frame)) ShowWindow(frame, SW_RESTORE);
    SetForegroundWindow(frame);
    SetFocus(frame);
  }
  ShowSplash();
  CloseSplash();
  // Without a frame the dialog has no owner, and FitDialogToText centres it over the desktop.
  DialogBoxParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_HELP), frame, CommandLineHelpDlgProc,
                  reinterpret_cast<LPARAM>(text));
}

}  // namespace

INT_PTR CALLBACK FatalErrorDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitFatalDialog(dialog, reinterpret_cast<const FatalDialogArgs*>(lParam));
    return FALSE;  // the focus is set
  }
  if (message != WM_COMMAND) return FALSE;
  const FatalDialogArgs* args = ArgsOf(dialog);
  if (!args) return FALSE;
  const FatalDialogLayout& l = *args->layout;
  int id = LOWORD(wParam);
  int code = HIWORD(wParam);
  // IDCANCEL is what Escape sends. Like Shutdown and a double click on the icon, it leaves the
  // restart flag alone.
  if (id == IDCANCEL || id == l.shutdown || (id == l.icon && code == STN_DBLCLK)) {
    EndDialog(dialog, 0);
  } else if (l.messages && id == l.messages) {
    // The layout's id is tested for 0 first, so that a command with id 0 does not come here when
    // there is no Messages button.
    ShowInitMessagesDialog(dialog);
  } else if (id == l.editCnf) {
    // On a second press the readers are already closed, and the position from the first press is
    // used again.
    if (!l.positionAtOpen) TakeErrorPosition();
    if (gErrorPosition.file) EditConfiguration(gErrorPosition.file, gErrorPosition.line, gErrorPosition.column);
    FocusDefault(dialog, l.shutdown);
  } else if (id == l.restart) {
    // Set before the dialog ends, so the flag is in place when the caller goes on.
    if (args->restart) *args->restart = 1;
    FocusDefault(dialog, l.shutdown);
    EndDialog(dialog, 0);
  }
  return TRUE;
}

INT_PTR CALLBACK CommandLineHelpDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The text is used only during initialisation. The single button ends up centred.
      FitDialogToText(dialog, reinterpret_cast<const char*>(lParam), IDC_HELP_TEXT, IDC_HELP_SHUTDOWN, 0, 0, 0);
      FocusDefault(dialog, IDC_HELP_SHUTDOWN);
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDC_HELP_SHUTDOWN) EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

void ShowFatalErrorDialog(const FatalDialogArgs& args) {
  // The cast only satisfies the void* parameter; ShowFatalOnGuiThread reads the arguments as const
  // again.
  RunOnGuiThread(ShowFatalOnGuiThread, const_cast<FatalDialogArgs*>(&args));
}

void ShowCommandLineHelp(const char* text) { RunOnGuiThread(ShowHelpOnGuiThread, const_cast<char*>(text)); }

// The reference stays valid for the run, but its file pointer only until the next position is
// taken.
const ErrorPosition& CurrentErrorPosition() { return gErrorPosition; }
