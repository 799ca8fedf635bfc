// The main program's small dialogs: About, Shutdown, Initialization
// Messages, Set Switches Value (modeless), Command Line Help, Automatic
// Shutdown and Fatal Error. Each is centred over its owner while it
// initialises; all but Switches are modal.
#pragma once
#include <windows.h>

#include <cstdint>

constexpr char MESSAGE_BOX_TITLE[] = "Corvan/NT";

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Ends with 1 for Shutdown, 0 for Cancel, Escape or the close box.
INT_PTR CALLBACK ShutdownDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK InitMessagesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SwitchesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// lParam: the text.
INT_PTR CALLBACK CommandLineHelpDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AutoShutdownDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// lParam: a FatalDialogArgs.
INT_PTR CALLBACK FatalErrorDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog 200.
void ShowAboutDialog(HWND owner);
// Dialog 400: true when the user chose Shutdown.
bool AskShutdown(HWND owner);
// Dialog 700 with the initialisation messages.
void ShowInitMessagesDialog(HWND owner);
// Dialog 300 over the frame, or the focus to it when it is open; its handle
// is the program's modeless dialog while it is open.
void OpenSwitchesDialog();

// The help box of the command line (dialog 600) with the text: the frame
// restored and brought forward, the splash shown and closed as the exit
// path does, then the dialog over the frame. Runs on the GUI thread.
void ShowCommandLineHelp(const char* text);

// The Fatal Error dialog's buttons and text, by id. The main program's
// dialog has a Messages button; the pipe terminal's variant has none
// (messages 0) and other ids, and takes the error position when Edit Cnf
// is pressed instead of when the dialog opens.
struct FatalDialogLayout {
  int templateId;
  int icon, text;
  int shutdown, messages, editCnf, restart;
  bool positionAtOpen;
};
extern const FatalDialogLayout kFatalDialog;  // the main program's dialog 500

struct FatalDialogArgs {
  const FatalDialogLayout* layout;
  const char* message;
  volatile LONG* restart;  // Restart sets it to 1
};

// The exit path's final notices, over the frame, always shown by the GUI
// thread whichever thread calls (the caller waits until the user closed
// it): dialog 500 with the message (its Restart button sets *restart), or
// dialog 800 after an automatic shutdown.
void ShowFatalErrorDialog(const FatalDialogArgs& args);
void ShowAutoShutdownDialog(const char* message);

// Where the configuration error lies that the Fatal Error dialog offers to
// edit: kept for the run, null and 0 until set.
struct ErrorPosition {
  char* file;
  uint32_t line;
  uint32_t column;
};
const ErrorPosition& CurrentErrorPosition();
