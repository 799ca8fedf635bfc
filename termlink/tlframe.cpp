// The frame window procedure: its message table and its commands.
#include "termlink/tlframe.h"

#include "console/gui/consoleframe.h"
#include "console/gui/consolehost.h"
#include "console/gui/consolewindow.h"
#include "console/gui/dialogs.h"
#include "console/gui/editor.h"
#include "console/gui/guisettings.h"
#include "console/gui/programframe.h"
#include "console/gui/properties.h"
#include "core/config/settings.h"
#include "core/program/exitstate.h"
#include "core/program/framemessages.h"
#include "core/program/guithread.h"
#include "core/program/programstate.h"
#include "termlink/pipeconsole.h"
#include "termlink/tlexit.h"
#include "termlink/tlresource.h"

// The window submenu has to be in place before the frame is created, because WM_CREATE hands it to
// the MDI client.
HMENU gTermlinkSubmenus[TL_SUBMENU_COUNT];

namespace {

// Zero until WM_CREATE. Windows asks for the limits earlier than that, during creation, and then
// gets no minimum.
POINT gMinimumTrackSize;

void RestoreIfMinimised(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
}

// The least frame that shows two console windows' frames side by side and
// one above the other.
void MeasureMinimumTrackSize(HWND window) {
  int frameX = GetSystemMetrics(SM_CXSIZEFRAME), frameY = GetSystemMetrics(SM_CYSIZEFRAME);
  int caption = GetSystemMetrics(SM_CYCAPTION);
  // The client area first: with a sizing border of 4 and a caption of 19, the width is 2 * 12 +
  // 328 = 352 and the height 2 * 31 + 104 = 166. AdjustWindowRectEx then adds the frame's own
  // borders, caption and menu bar.
  RECT r = {0, 0, 2 * (2 * frameX + 4) + 328, 2 * (2 * frameY + 4 + caption) + 104};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), TRUE,
                     static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)));
  // The adjustment moves left and top below zero, so the size is the difference and not right and
  // bottom alone.
  gMinimumTrackSize = {r.right - r.left, r.bottom - r.top};
}

void Enable(HMENU menu, UINT id, bool on) { EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); }

LRESULT OnCreate(HWND window, UINT, WPARAM, LPARAM) {
  MeasureMinimumTrackSize(window);
  CreateFrameMdiClient(window, gTermlinkSubmenus[TL_SUBMENU_WINDOW], IDM_TL_FIRSTCHILD, IDC_TL_MDICLIENT);
  return 0;
}

LRESULT OnMinMaxInfo(HWND, UINT, WPARAM, LPARAM lParam) {
  MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lParam);
  info->ptMinTrackSize = gMinimumTrackSize;
  // Lets the frame be dragged larger than the screen.
  info->ptMaxTrackSize = {32767, 32767};
  return 0;
}

LRESULT OnInitMenuPopup(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The Edit items are refreshed just as their menu opens, since the clipboard and the selection
  // can change at any moment.
  if (reinterpret_cast<HMENU>(wParam) == gTermlinkSubmenus[TL_SUBMENU_EDIT]) UpdateTermlinkEditMenu();
  return FrameDefault(window, message, wParam, lParam);
}

// Saving the properties, then the orderly exit.
[[noreturn]] void SaveAndExit() {
  // Has to come first: NormalExit ends the process and does not return.
  if (PropertySet(gProperties.saveOnProgramExit)) SaveGuiSettings(true);
  NormalExit();
}

LRESULT OnClose(HWND window, UINT, WPARAM, LPARAM) {
  if (PropertySet(gProperties.promptBeforeShutdown)) {
    // A minimised frame is brought back so that the question appears over a visible window.
    RestoreIfMinimised(window);
    if (!AskShutdown(window)) {
      // A Restart the user called off is no restart of a later exit.
      gExit.restart = 0;
      return 0;
    }
  }
  SaveAndExit();
}

LRESULT OnEndSession(HWND, UINT, WPARAM wParam, LPARAM) {
  // wParam is 0 when the end of the session was called off; the program then carries on. Otherwise
  // it leaves without asking, whatever promptBeforeShutdown says.
  if (wParam) SaveAndExit();
  return 0;
}

void CloseFrame(HWND window, LONG restart) {
  // Set before the message, because SendMessageA runs OnClose at once and returns only if the user
  // declines. OnClose then clears the flag again.
  gExit.restart = restart;
  SendMessageA(window, WM_CLOSE, 0, 0);
}

// The frame's own commands; false for the others, which go to the active
// console window.
bool RunCommand(HWND window, int command) {
  HWND client = gProgram.mdiClient;
  switch (command) {
    case IDM_TL_RESTART: CloseFrame(window, 1); return true;
    case IDM_TL_EXIT: CloseFrame(window, 0); return true;
    case IDM_TL_COPY: CopySelection(); UpdateTermlinkEditMenu(); return true;
    case IDM_TL_PASTE:
      if (HWND child = ActiveFrameChild()) PasteClipboard(child);
      return true;
    case IDM_TL_CONFIGURATION:
      // Pipe-name mode has no configuration path, so the command does nothing there, but it still
      // counts as handled.
      if (gSettings.configOpened && gSettings.configPath) EditConfiguration(gSettings.configPath, 0, 0);
      return true;
    case IDM_TL_PROPERTIES: ShowPropertiesDialog(window); return true;
    case IDM_TL_CASCADE:
      // Cleared before the message is sent, so that whatever runs while the windows are rearranged
      // already sees the consoles as not maximised. The tile commands do the same; arranging icons
      // leaves the state alone.
      gConsolesMaximised = 0;
      SendMessageA(client, WM_MDICASCADE, 0, 0);
      return true;
    case IDM_TL_TILEHORZ:
      gConsolesMaximised = 0;
      SendMessageA(client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
      return true;
    case IDM_TL_TILEVERT:
      gConsolesMaximised = 0;
      SendMessageA(client, WM_MDITILE, MDITILE_VERTICAL, 0);
      return true;
    case IDM_TL_ARRANGE: SendMessageA(client, WM_MDIICONARRANGE, 0, 0); return true;
    case IDM_TL_ABOUT: ShowAboutDialog(window); return true;
    case IDM_TL_CAPTURE:
    case IDM_TL_CONNECT: return true;  // never offered
    default: return false;
  }
}

LRESULT OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The low word is the command's id. Commands that RunCommand knows stop here, even when they had
  // nothing to do.
  if (RunCommand(window, LOWORD(wParam))) return 0;
  return FrameForwardCommand(window, message, wParam, lParam);
}

LRESULT OnSettingsChange(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  OnSystemSettingsChange();
  return FrameDefault(window, message, wParam, lParam);
}

LRESULT OnFatalNotice(HWND window, UINT, WPARAM wParam, LPARAM lParam) {
  return OnFatalNoticeMessage(window, wParam, lParam);
}

// A new message needs only a row here, as the dispatcher gets the count from the array's size. The
// WM_FATALNOTICE row must stay: another thread on the exit path waits without limit for the event
// its handler sets.
const FrameMessage kFrameMessages[] = {
    {WM_CREATE, OnCreate},
    {WM_GETMINMAXINFO, OnMinMaxInfo},
    {WM_INITMENUPOPUP, OnInitMenuPopup},
    {WM_CLOSE, OnClose},
    {WM_ENDSESSION, OnEndSession},
    {WM_COMMAND, OnCommand},
    {WM_WININICHANGE, OnSettingsChange},
    {WM_FATALNOTICE, OnFatalNotice},
};

}  // namespace

LRESULT CALLBACK TermlinkFrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DispatchFrameMessage(kFrameMessages, sizeof kFrameMessages / sizeof kFrameMessages[0], window, message, wParam,
                              lParam);
}

void UpdateTermlinkEditMenu() {
  HMENU edit = gTermlinkSubmenus[TL_SUBMENU_EDIT];
  // Without a menu there is nothing to update, so the call does no harm before the submenus are
  // set.
  if (!edit) return;
  HWND active = ActiveFrameChild();
  Enable(edit, IDM_TL_COPY, ConsoleSelectionPresent());
  Enable(edit, IDM_TL_PASTE,
         active && IsConsoleWindow(active) && IsClipboardFormatAvailable(CF_TEXT) && IsPasteDone());
  Enable(edit, IDM_TL_CONFIGURATION, gSettings.configOpened != 0);
}
