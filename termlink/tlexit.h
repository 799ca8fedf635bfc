// The pipe terminal's way out: one path for every exit, orderly or fatal.
// With a message it shows the Fatal Error dialog over the frame (whichever
// thread ends the program); it cancels the network log-in, starts a new
// instance when Restart was chosen, and ends the process.
#pragma once
#include <windows.h>

#include <cstdarg>

#include "console/gui/dialogs.h"

// The Fatal Error dialog of this program: no Messages button, Edit Cnf 504,
// and the error position taken when Edit Cnf is pressed.
extern const FatalDialogLayout kTermlinkFatalDialog;

// The frame's message that shows the Fatal Error dialog for the exit path
// of another thread (wParam an event set once it was closed, lParam the
// message), and its handling: only of a message the exit path posted.
constexpr UINT WM_FATALNOTICE = WM_USER + 21;
LRESULT OnFatalNoticeMessage(HWND frame, WPARAM wParam, LPARAM lParam);

// Creates the exit lock (start-up, before any other thread runs).
void TermlinkExitLockInit();

// The exit path (the FatalExit hook). The first thread to enter runs it; a
// second entry on the same thread ends the process at once with the exit
// code then in force; other threads wait until the process has ended.
[[noreturn]] void TermlinkExitPath(const char* format, va_list args);

// The orderly exit: exit code 0, no message.
[[noreturn]] void NormalExit();
