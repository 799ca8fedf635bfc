// The frame window procedure: its message table and the user messages.
#include "corvan/frame.h"

#include "console/gui/consoleframe.h"
#include "console/gui/consolekeys.h"
#include "console/gui/dialogs.h"
#include "console/gui/menus.h"
#include "console/gui/panel.h"
#include "console/gui/programframe.h"
#include "console/gui/unitdialogs.h"
#include "console/units/console.h"
#include "core/config/settings.h"
#include "core/cpu/j11control.h"
#include "corvan/exitpath.h"
#include "corvan/framecommands.h"
#include "core/program/framemessages.h"
#include "core/program/guithread.h"
#include "core/program/ownmessages.h"
#include "core/program/programstate.h"
#include "core/program/resource.h"
#include "core/pipes/controlpipe.h"
#include "devices/disk/storageframe.h"

FrameState gFrame = {0, 0};

namespace {

// A frame hidden by OnSize under hideWhenMinimized is not visible, so it needs SW_RESTORE as much
// as an iconic one. Otherwise the call is skipped, because it would shrink a maximised window.
void BringForward(HWND window) {
  if (IsIconic(window) || !IsWindowVisible(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
  SetFocus(window);
}

// Runs inside CorvanMain's CreateWindowExA call, before gProgram.frame is assigned, so it uses the
// window argument. The submenus must be loaded by then, since the Window menu is handed to the MDI
// client here.
LRESULT OnCreate(HWND window, UINT, WPARAM, LPARAM) {
  MeasureFrameLayout(window);
  CreateFrameMdiClient(window, gProgram.submenus[SUBMENU_WINDOW], IDM_FIRSTCHILD, IDC_MDICLIENT);
  return 0;
}

LRESULT OnSize(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The flag outlives the hiding of the window: OnRunState reads it later to decide whether a halt
  // brings the frame back.
  if (wParam == SIZE_MINIMIZED) {
    gFrame.minimised = 1;
    if (gSettings.hideWhenMinimized) ShowWindow(window, SW_HIDE);
  } else if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
    gFrame.minimised = 0;
    // The default procedure gives the MDI client the whole client area;
    // the panel strip then takes the bottom of it.
    LRESULT result = FrameDefault(window, message, wParam, lParam);
    // lParam packs the new client size, width in the low word and height in the high: 0x02580320
    // means 800 by 600.
    LayoutPanel(window, LOWORD(lParam), HIWORD(lParam));
    return result;
  }
  return FrameDefault(window, message, wParam, lParam);
}

LRESULT OnMinMaxInfo(HWND, UINT, WPARAM, LPARAM lParam) {
  FrameMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
  return 0;
}

LRESULT OnProgressText(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (TakeOwnMessage(window, message, wParam, lParam)) SetProgressLineText(reinterpret_cast<const char*>(lParam));
  return 0;
}

// The Edit and Help commands depend on the clipboard, the editor and the
// manual, which change without the program noticing.
LRESULT OnInitMenuPopup(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HMENU menu = reinterpret_cast<HMENU>(wParam);
  if (menu == gProgram.submenus[SUBMENU_EDIT] || menu == gProgram.submenus[SUBMENU_HELP]) UpdateMenuItems();
  return FrameDefault(window, message, wParam, lParam);
}

LRESULT OnClose(HWND window, UINT, WPARAM, LPARAM) {
  // The last argument is true while the J11 runs. Returning 0 without the default procedure keeps
  // the window open, both when the close is ignored and when the operator declines.
  CloseAction action = FrameCloseAction(gProperties, MenuFlagSet(MenuFlag(MENU_FLAG_EXIT)), !IsJ11Halted());
  if (action == CLOSE_IGNORED) return 0;
  if (action == CLOSE_ASK_FIRST) {
    BringForward(window);
    if (!AskShutdown(window)) return 0;
  }
  // The settings must be saved before Shutdown, which normally ends the process instead of
  // returning.
  SaveSettingsOnExit();
  Shutdown(nullptr);
  return 0;
}

LRESULT OnEndSession(HWND, UINT, WPARAM wParam, LPARAM) {
  // A zero wParam means the session is not ending after all, so the program runs on. Otherwise it
  // leaves without the question OnClose may ask.
  if (!wParam) return 0;
  SaveSettingsOnExit();
  Shutdown(nullptr);
  return 0;
}

LRESULT OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (RunFrameCommand(window, LOWORD(wParam), HIWORD(wParam))) return 0;
  return FrameForwardCommand(window, message, wParam, lParam);
}

LRESULT OnRunState(HWND window, UINT, WPARAM wParam, LPARAM lParam) {
  uint32_t running = wParam != 0;
  // Repeated notices stop here, so they send no second letter to the pipe. With running at 1, a
  // notice with wParam 0 passes and sends "H"; another one like it is dropped.
  if (running == gFrame.running) return 0;
  gFrame.running = running;
  ControlPipeSend(running ? "R" : "H");
  if (!running && gFrame.minimised && gSettings.restoreOnHalt) BringForward(window);
  // The CPU unit posts this notice before its halted flag turns (the exit
  // path counts on that order), so the menu follows the notice, not the
  // flag: read now, the flag may still tell the state before the change.
  MenuState state = CurrentMenuState();
  state.halted = !running;
  UpdateMenuItems(state);
  SetRunHaltButton(running != 0);
  ConsoleRunStateChanged(running != 0, lParam == 0);
  return 0;
}

LRESULT OnSettingsChange(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MeasureFrameLayout(window);
  OnSystemSettingsChange();
  return FrameDefault(window, message, wParam, lParam);
}

LRESULT OnAutoShutdown(HWND, UINT, WPARAM, LPARAM) {
  // The text reaches RunExitPath as the exit's message. With gExit.autoShutdown set, it is shown
  // only if pauseOnAutoShutdown is on, and the crash log is deleted in spite of the message.
  Shutdown("Auto-shutdown complete\n");
  return 0;
}

// The unit dialogs' messages from the disk, tape and console units.
constexpr UINT WM_TAPEDISMOUNT = WM_USER + WM_TAPEDISMOUNT_OFFSET;
constexpr UINT WM_UNITSTATUS = WM_USER + WM_UNITSTATUS_OFFSET;

// The disk, tape and console units post these; a unit is read only from a
// message the program noted (ownmessages.h).
LRESULT OnTapeDismount(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (TakeOwnMessage(window, message, wParam, lParam)) {
    ReportTapeDismount(static_cast<uint32_t>(wParam), reinterpret_cast<Unit*>(lParam));
  }
  return 0;
}

LRESULT OnUnitStatus(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (TakeOwnMessage(window, message, wParam, lParam)) RefreshUnitStatus(reinterpret_cast<Unit*>(lParam));
  return 0;
}

LRESULT OnCaptureError(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (TakeOwnMessage(window, message, wParam, lParam)) ReportCaptureError(reinterpret_cast<Unit*>(lParam));
  return 0;
}

LRESULT OnPipeConnect(HWND, UINT, WPARAM wParam, LPARAM) {
  // The leading C marks the answer to a connection; OnPipeState sends the bare letter for the same
  // state.
  if (ControlPipeTakeMessage(wParam)) ControlPipeSend(IsJ11Halted() ? "CH" : "CR");
  return 0;
}

LRESULT OnPipeState(HWND, UINT, WPARAM wParam, LPARAM) {
  if (ControlPipeTakeMessage(wParam)) ControlPipeSend(IsJ11Halted() ? "H" : "R");
  return 0;
}

LRESULT OnPipeContinue(HWND, UINT, WPARAM wParam, LPARAM) {
  ControlPipeTakeMessage(wParam);
  // A J11 that already runs is left alone. No letter is sent here; the client hears "R" when
  // OnRunState handles the change.
  if (IsJ11Halted()) ContinueJ11();
  return 0;
}

LRESULT OnPipeHalt(HWND, UINT, WPARAM wParam, LPARAM) {
  ControlPipeTakeMessage(wParam);
  if (!IsJ11Halted()) HaltJ11();
  return 0;
}

LRESULT OnPipeReboot(HWND, UINT, WPARAM wParam, LPARAM) {
  ControlPipeTakeMessage(wParam);
  // A request that arrives while the J11 runs has no effect.
  if (IsJ11Halted()) RebootJ11();
  return 0;
}

LRESULT OnPipeExit(HWND, UINT, WPARAM wParam, LPARAM) {
  ControlPipeTakeMessage(wParam);
  // Unlike OnClose, this asks no question. The client's answer is the "X" that RunExitPath sends
  // once the units are deleted and the board is closed.
  SaveSettingsOnExit();
  Shutdown(nullptr);
  return 0;
}

LRESULT OnPipeShow(HWND window, UINT message, WPARAM wParam, LPARAM) {
  ControlPipeTakeMessage(wParam);
  // WM_PIPERESTORE is the remaining case. A change of size state brings WM_SIZE, so OnSize keeps
  // the minimised flag current and may also hide a frame minimised from here.
  int show = message == WM_PIPEMINIMIZE ? SW_MINIMIZE : message == WM_PIPEMAXIMIZE ? SW_MAXIMIZE : SW_RESTORE;
  ShowWindow(window, show);
  return 0;
}

LRESULT OnPipeUnknown(HWND, UINT, WPARAM wParam, LPARAM) {
  if (ControlPipeTakeMessage(wParam)) ControlPipeSend("E");
  return 0;
}

const FrameMessage kFrameMessages[] = {
    {WM_CREATE, OnCreate},
    {WM_SIZE, OnSize},
    {WM_GETMINMAXINFO, OnMinMaxInfo},
    {WM_INITMENUPOPUP, OnInitMenuPopup},
    {WM_PROGRESSTEXT, OnProgressText},
    {WM_CLOSE, OnClose},
    {WM_ENDSESSION, OnEndSession},
    {WM_COMMAND, OnCommand},
    {WM_WININICHANGE, OnSettingsChange},
    {WM_RUNSTATE, OnRunState},
    {WM_PIPECONNECT, OnPipeConnect},
    {WM_PIPESTATE, OnPipeState},
    {WM_PIPECONTINUE, OnPipeContinue},
    {WM_PIPEHALT, OnPipeHalt},
    {WM_PIPEREBOOT, OnPipeReboot},
    {WM_PIPEEXIT, OnPipeExit},
    {WM_PIPEMINIMIZE, OnPipeShow},
    {WM_PIPEMAXIMIZE, OnPipeShow},
    {WM_PIPERESTORE, OnPipeShow},
    {WM_PIPEUNKNOWN, OnPipeUnknown},
    {WM_AUTOSHUTDOWN, OnAutoShutdown},
    {WM_TAPEDISMOUNT, OnTapeDismount},
    {WM_UNITSTATUS, OnUnitStatus},
    {WM_CAPTUREERROR, OnCaptureError},
};

}  // namespace

// Shutdown's waits serve sent messages, so this procedure can be entered again while one of its
// handlers is still waiting there.
LRESULT CALLBACK FrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DispatchFrameMessage(kFrameMessages, sizeof kFrameMessages / sizeof kFrameMessages[0], window, message, wParam,
                              lParam);
}
