// The exit path and the orderly way into it.
#include "corvan/exitpath.h"

#include <windows.h>

#include <cstring>

#include "console/gui/dialogs.h"
#include "console/gui/splash.h"
#include "core/board/boarddriver.h"
#include "core/config/settings.h"
#include "core/cpu/j11control.h"
#include "core/framework/devicetable.h"
#include "core/framework/requestflow.h"
#include "core/framework/timer.h"
#include "core/log/buslog.h"
#include "core/log/initmsg.h"
#include "corvan/crashlog.h"
#include "core/program/exitstate.h"
#include "core/program/framemessages.h"
#include "core/program/guithread.h"
#include "core/program/programstate.h"
#include "corvan/restart.h"
#include "core/pipes/controlpipe.h"
#include "core/process/codependent.h"
#include "core/util/strings.h"
#include "core/util/timing.h"

namespace {

constexpr DWORD HALT_POLL_MS = 100;
// How long the exit path waits for requests in progress before it deletes
// the units; one that has not returned by then is taken to be blocked.
constexpr DWORD REQUEST_FLOW_STOP_MS = 2000;

// The whole of the exit's message, formatted once (static: the exit path
// runs once, and may run on a request thread's small stack).
char gWholeMessage[8192];

// A mutex rather than a critical section: the GUI thread waits for it
// serving sent messages, since the thread that holds it may need the GUI
// thread for the final notice. Like a critical section it lets its owner
// in again, which the re-entry rule relies on.
HANDLE gExitLock;

struct FinalNotice {
  const char* message;
  bool automatic;  // the automatic shutdown's notice, else the Fatal Error dialog
};

// What the GUI thread does for the final notice: the splash has had its
// two seconds (unless quiet) and stands no longer over the frame, which
// comes forward for the dialog. The Fatal Error dialog's Restart button
// asks for a new instance.
void ShowFinalNotice(void* context) {
  const FinalNotice* notice = static_cast<const FinalNotice*>(context);
  ShowSplash();
  CloseSplash();
  HWND frame = gProgram.frame;
  if (frame) {
    if (IsIconic(frame)) ShowWindow(frame, SW_RESTORE);
    SetForegroundWindow(frame);
    SetFocus(frame);
  }
  CopyText(gExit.fatalMessage, sizeof gExit.fatalMessage, notice->message);
  if (notice->automatic) {
    ShowAutoShutdownDialog(gExit.fatalMessage);
  } else {
    FatalDialogArgs args{&kFatalDialog, gExit.fatalMessage, &gExit.restart};
    ShowFatalErrorDialog(args);
  }
}

void FinishCrashLogAtExit(bool keep, const char* format, va_list args) {
  // Taken from the messages first: a line's thread may still log a failure.
  FILE* log = InitMessagesTakeCrashLog();
  if (!log) return;
  const char* tempName = gSettings.crashLogTempName ? gSettings.crashLogTempName : "";
  const char* finalName = gSettings.dmpFile ? gSettings.dmpFile : tempName;
  FinishCrashLog(log, tempName, finalName, keep, format ? format : "", args, gSettings.startTime, LocalNow());
}

[[noreturn]] void ExitWith(bool orderly, const char* format, ...) {
  va_list args;
  va_start(args, format);
  RunExitPath(orderly, format, args);
}

// The halt's notice to the frame is posted, and the waits above serve only
// sent messages: handing it over now lets a remote-control client hear "H"
// before "X". Only the run-state notices: other posted work must not run
// once the program is leaving.
void DeliverRunStateNotices() {
  MSG message;
  while (PeekMessageA(&message, gProgram.frame, WM_RUNSTATE, WM_RUNSTATE, PM_REMOVE)) DispatchMessageA(&message);
}

}  // namespace

void ExitLockInit() {
  if (!gExitLock) gExitLock = CreateMutexA(nullptr, FALSE, nullptr);
}

void RunExitPath(bool orderly, const char* format, va_list args) {
  // A request thread that ends the program never returns to its unit.
  RequestFlowLeave();
  if (gExitLock) WaitServingMessages(gExitLock, INFINITE);
  if (gExit.exiting) ExitProcess(static_cast<UINT>(gExit.exitCode));
  gExit.exiting = 1;
  if (orderly) gExit.exitCode = 0;
  // An automatic shutdown is the orderly exit the PDP-11 asked for; a
  // failure on its way out is a fatal exit like any other and keeps its
  // crash log and exit code.
  bool automatic = orderly && gExit.autoShutdown;

  SuspendTimerThread();
  WaitServingMessages(CloseRequestFlow(), REQUEST_FLOW_STOP_MS);
  DeleteAllUnits();
  CloseCodependentWindows();
  BusLogClose();

  va_list logArgs;
  va_copy(logArgs, args);
  FinishCrashLogAtExit(format && !automatic, format, logArgs);
  va_end(logArgs);

  if (format && (!automatic || gSettings.pauseOnAutoShutdown)) {
    char message[FATAL_MESSAGE_SIZE + 1];
    vsnprintf(gWholeMessage, sizeof gWholeMessage, format, args);
    FitFinalMessage(message, sizeof message, gWholeMessage);
    FinalNotice notice{message, automatic};
    RunOnGuiThread(ShowFinalNotice, &notice);
  }
  va_end(args);

  CloseBoard();
  ControlPipeSend("X");
  ControlPipeClose();
  if (gExit.restart) LaunchRestartInstance();
  ExitProcess(static_cast<UINT>(gExit.exitCode));
}

void Shutdown(const char* message) {
  if (ExitBegun()) return;
  if (!IsJ11Halted()) HaltJ11();
  while (!IsJ11Halted()) {
    if (ExitBegun()) return;
    SleepServingMessages(HALT_POLL_MS);
  }
  DeliverRunStateNotices();
  if (message) ExitWith(true, "%s", message);
  ExitWith(true, nullptr);
}
