#include "termlink/tlexit.h"

#include <windows.h>

#include <cstdio>

#include "console/gui/guiids.h"
#include "console/gui/splash.h"
#include "core/hooks.h"
#include "core/program/exitstate.h"
#include "core/program/guithread.h"
#include "core/program/ownmessages.h"
#include "core/program/programstate.h"
#include "corvan/restart.h"
#include "termlink/login.h"
#include "termlink/tlresource.h"

const FatalDialogLayout kTermlinkFatalDialog = {
    IDD_FATAL, IDC_FATAL_ICON, IDC_FATAL_TEXT, IDC_FATAL_SHUTDOWN, 0, IDC_TL_FATAL_EDITCNF, IDC_FATAL_RESTART, false,
};

namespace {

// A mutex rather than a critical section: the GUI thread waits for it
// serving sent messages, since the thread that holds it needs the GUI
// thread for the dialog.
HANDLE gExitLock;

// On the GUI thread: the splash has had its time and the frame comes
// forward for the dialog.
void ShowFatalNoticeHere(void* message) {
  ShowSplash();
  CloseSplash();
  HWND frame = gProgram.frame;
  if (frame) {
    if (IsIconic(frame)) ShowWindow(frame, SW_RESTORE);
    SetForegroundWindow(frame);
  }
  FatalDialogArgs args{&kTermlinkFatalDialog, static_cast<const char*>(message), &gExit.restart};
  ShowFatalErrorDialog(args);
}

// Another thread hands the dialog to the GUI thread by a posted message and
// waits until it was closed: a dialog run inside a message sent from
// another thread is not painted under Wine.
void ShowFatalNotice(char* message) {
  HANDLE done = OnGuiThread() || !gProgram.frame ? nullptr : CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (done && PostOwnMessage(gProgram.frame, WM_FATALNOTICE, reinterpret_cast<WPARAM>(done),
                             reinterpret_cast<LPARAM>(message))) {
    WaitForSingleObject(done, INFINITE);
  } else {
    ShowFatalNoticeHere(message);
  }
  if (done) CloseHandle(done);
}

}  // namespace

LRESULT OnFatalNoticeMessage(HWND window, WPARAM wParam, LPARAM lParam) {
  if (!TakeOwnMessage(window, WM_FATALNOTICE, wParam, lParam)) return 0;
  ShowFatalNoticeHere(reinterpret_cast<void*>(lParam));
  SetEvent(reinterpret_cast<HANDLE>(wParam));
  return 0;
}

void TermlinkExitLockInit() {
  if (!gExitLock) gExitLock = CreateMutexA(nullptr, FALSE, nullptr);
}

void TermlinkExitPath(const char* format, va_list args) {
  if (gExitLock) WaitServingMessages(gExitLock, INFINITE);
  if (gExit.exiting) ExitProcess(static_cast<UINT>(gExit.exitCode));
  gExit.exiting = 1;
  if (format) {
    vsnprintf(gExit.fatalMessage, sizeof gExit.fatalMessage, format, args);
    ShowFatalNotice(gExit.fatalMessage);
  }
  va_end(args);
  TermlinkLogOut();
  if (gExit.restart) LaunchRestartInstance();
  ExitProcess(static_cast<UINT>(gExit.exitCode));
}

void NormalExit() {
  gExit.exitCode = 0;
  FatalExit(nullptr);
}
