/*
 * Carries a program's frame from the registration of its window classes to the quit code of its
 * message loop. RegisterFrameClasses has to run before windows of those classes are made;
 * CreateFrameMdiClient then fills gProgram.mdiClient, which the loop, ActiveFrameChild and
 * FrameDefault read. A frame procedure hands its messages to DispatchFrameMessage with its own
 * rows, and what neither those nor the shared rows take ends in the default MDI frame procedure.
 */
#include "console/gui/programframe.h"

#include "console/gui/consoleframe.h"
#include "console/gui/consolekeys.h"
#include "console/gui/consolewindow.h"
#include "console/gui/dialogs.h"
#include "console/gui/guisettings.h"
#include "console/gui/properties.h"
#include "console/gui/splash.h"
#include "console/units/console.h"
#include "core/program/framemessages.h"
#include "core/program/guithread.h"
#include "core/program/ownmessages.h"
#include "core/program/programstate.h"

namespace {

// SW_SHOWDEFAULT is what the starting program asked for, else normal.
int ResolveShowDefault(int show) {
  if (show != SW_SHOWDEFAULT) return show;
  STARTUPINFOA startup;
  GetStartupInfoA(&startup);
  // wShowWindow has a meaning only when STARTF_USESHOWWINDOW is set.
  return startup.dwFlags & STARTF_USESHOWWINDOW ? startup.wShowWindow : SW_SHOWNORMAL;
}

// The console is read only from a message its program noted
// (ownmessages.h).
LRESULT OnCreateConsole(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (TakeOwnMessage(window, message, wParam, lParam)) OnCreateConsoleMessage(wParam, lParam);
  return 0;
}

LRESULT OnTimer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (OnConsoleTimer(window, wParam)) return 0;
  return FrameDefault(window, message, wParam, lParam);
}

LRESULT OnNcActivate(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // wParam is nonzero when the frame becomes active. The default procedure must still run, since
  // it redraws the title bar for the new state.
  OnFrameActivation(wParam != 0);
  return FrameDefault(window, message, wParam, lParam);
}

LRESULT OnPalette(HWND window, UINT message, WPARAM wParam, LPARAM) {
  OnPaletteMessage(window, message, wParam);
  // TRUE tells Windows that the window has realized its palette; WM_PALETTECHANGED has no such
  // answer to give.
  return message == WM_QUERYNEWPALETTE ? TRUE : 0;
}

LRESULT OnRunCall(HWND, UINT, WPARAM wParam, LPARAM lParam) { return RunCallMessage(wParam, lParam); }

LRESULT OnQueryEndSession(HWND window, UINT, WPARAM, LPARAM) {
  // TRUE lets the Windows session end, so with the option off it ends without a question.
  if (!PropertySet(gProperties.promptOnNtShutdown)) return TRUE;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  return AskShutdown(window) ? TRUE : FALSE;
}

// Searched after the frame's own rows, so a frame replaces an entry by listing the same message
// itself.
const FrameMessage kSharedFrameMessages[] = {
    {WM_QUERYENDSESSION, OnQueryEndSession},
    {WM_TIMER, OnTimer},
    {WM_NCACTIVATE, OnNcActivate},
    {WM_QUERYNEWPALETTE, OnPalette},
    {WM_PALETTECHANGED, OnPalette},
    {WM_CREATECONSOLE, OnCreateConsole},
    {WM_RUNCALL, OnRunCall},
};

}  // namespace

void RegisterFrameClasses(HINSTANCE instance, const FrameClasses& classes) {
  WNDCLASSA frame = {};
  frame.style = CS_HREDRAW | CS_VREDRAW;
  frame.lpfnWndProc = classes.frameProc;
  frame.hInstance = instance;
  frame.hIcon = classes.frameIcon;
  frame.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // A system colour given as a class brush must be its index plus 1, which keeps index 0 from
  // reading as no brush.
  frame.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(classes.frameBackground + 1));
  frame.lpszClassName = classes.frameClass;
  RegisterClassA(&frame);
  RegisterConsoleWindowClass(instance, classes.consoleClass, classes.consoleIcon);
  WNDCLASSA splash = {};
  splash.style = CS_HREDRAW | CS_VREDRAW;
  splash.lpfnWndProc = SplashWndProc;
  splash.hInstance = instance;
  splash.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  splash.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
  splash.lpszClassName = classes.splashClass;
  RegisterClassA(&splash);
  // The splash window is created from this name, so ShowSplash has to come later to get the class
  // registered here.
  gSplashClass = classes.splashClass;
}

void PlaceProgramFrame(int show, void (*beforeShowing)()) {
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  // Read first, so that the placement already holds the frame's present values when
  // LoadGuiSettings gets it.
  GetWindowPlacement(gProgram.frame, &placement);
  LoadGuiSettings(ResolveShowDefault(show), &placement);
  if (beforeShowing) beforeShowing();
  SetWindowPlacement(gProgram.frame, &placement);
  UpdateWindow(gProgram.frame);
}

int RunProgramMessageLoop() {
  MSG message;
  // GetMessage returns 0 for WM_QUIT and -1 on failure; the comparison ends the loop on both.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // A message that one of these three takes is finished: dispatching it as well would handle the
    // key twice.
    if (gProgram.modelessDialog && IsDialogMessageA(gProgram.modelessDialog, &message)) continue;
    if (PreTranslateConsoleKey(&message)) continue;
    if (gProgram.mdiClient && TranslateMDISysAccel(gProgram.mdiClient, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

// The client starts at size 0 and gets its size from the default frame procedure when the frame is
// sized. Windows numbers the MDI children upward from firstChild and lists them in windowMenu, so
// the frame's own command ids must stay clear of that range.
void CreateFrameMdiClient(HWND frame, HMENU windowMenu, UINT firstChild, UINT clientId) {
  CLIENTCREATESTRUCT client = {windowMenu, firstChild};
  gProgram.mdiClient =
      CreateWindowExA(0, "MDICLIENT", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE, 0,
                      0, 0, 0, frame, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(clientId)), gProgram.instance,
                      &client);
}

HWND ActiveFrameChild() {
  return gProgram.mdiClient ? reinterpret_cast<HWND>(SendMessageA(gProgram.mdiClient, WM_MDIGETACTIVE, 0, 0))
                            : nullptr;
}

LRESULT FrameDefault(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefFrameProcA(window, gProgram.mdiClient, message, wParam, lParam);
}

LRESULT FrameForwardCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (HWND child = ActiveFrameChild()) SendMessageA(child, WM_COMMAND, wParam, lParam);
  // Needed even after a child had the command: the default procedure is what activates a child
  // picked from the window menu.
  return FrameDefault(window, message, wParam, lParam);
}

LRESULT DispatchFrameMessage(const FrameMessage* rows, size_t count, HWND window, UINT message, WPARAM wParam,
                             LPARAM lParam) {
  // The handler's result is returned as it is, so a handler that also wants the default processing
  // must call FrameDefault itself, as OnNcActivate does.
  for (size_t i = 0; i < count; i++) {
    if (rows[i].message == message) return rows[i].handler(window, message, wParam, lParam);
  }
  for (const FrameMessage& row : kSharedFrameMessages) {
    if (row.message == message) return row.handler(window, message, wParam, lParam);
  }
  return FrameDefault(window, message, wParam, lParam);
}
