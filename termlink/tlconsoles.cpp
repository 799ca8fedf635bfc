/*
 * Fits the shared console windows to this program by filling gConsoleHost, and filters keys before
 * the message loop translates them. A key message first passes the scan code test, then the
 * Alt+digit rule, and only then the rules for console windows. What the filter doesn't consume
 * goes on to the loop's normal handling.
 */
#include "termlink/tlconsoles.h"

#include "console/gui/consoleframe.h"
#include "console/gui/consolehost.h"
#include "console/gui/consoleoptions.h"
#include "console/gui/consolewindow.h"
#include "console/terminal/keymessage_win32.h"
#include "core/config/settings.h"
#include "termlink/pipeconsole.h"
#include "termlink/tlstate.h"

namespace {

// No KEYDOWN definitions: only the fixed table translates key-downs.
const KeyMap kNoKeyDowns{};

uint32_t ScanCode(const MSG* m) { return (static_cast<uint32_t>(m->lParam) >> 16) & 0xFF; }

void WindowCreated(ConsoleWindow* w) {
  // FALSE asks for this window's own copy of the system menu, so the added item appears in no
  // other window.
  HMENU menu = GetSystemMenu(w->window, FALSE);
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, IDM_CONSOLERESET, "R&eset");
}

void AltDigit(uint32_t digit) {
  // Units count from 0: with two consoles Alt+1 finds the second, while Alt+2 leaves the window
  // null.
  PipeConsole* console = digit < PipeConsoleCount() ? ConsoleByIndex(digit) : nullptr;
  HWND window = console ? WindowOf(&console->display) : nullptr;
  if (!ActivateConsoleWindow(window)) ConsoleErrorBeep();
}

int TranslateKeyDown(const MSG* message, uint16_t* code) {
  KeyMessage key = KeyMessageOf(message);
  return TranslateKeyMessage(&key, 0, &kNoKeyDowns, code);
}

}  // namespace

void SetUpTermlinkConsoleHost(HINSTANCE instance, HWND frame, HWND mdiClient, void (*selectionChanged)()) {
  gConsoleHost.instance = instance;
  gConsoleHost.frame = frame;
  gConsoleHost.mdiClient = mdiClient;
  gConsoleHost.className = TERMLINK_CONSOLE_CLASS;
  // Taken as it stands now, so the command line must have been read before this call.
  gConsoleHost.registryKey = gSettings.propertiesKey;
  gConsoleHost.frameActive = 1;
  gConsoleHost.ansiClipboard = gTermlink.windowsNt ? 0 : 1;
  gConsoleHost.WindowCreated = WindowCreated;
  gConsoleHost.SelectionChanged = selectionChanged;
  // A console's maximise, minimise and restore keep the consoles' maximised
  // state and its saved places.
  gConsoleHost.ShowConsoleWindow = ShowConsoleWindow;
}

int PreTranslateConsoleKey(MSG* message) {
  // The program's own simulated key strokes carry no scan code.
  if (ScanCode(message) == 0) return 0;
  // Comes before the console window test, so the digits work whichever window has the focus. The
  // key is consumed even when no console has that number.
  if (message->message == WM_SYSCHAR && message->wParam >= '0' && message->wParam <= '9') {
    AltDigit(static_cast<uint32_t>(message->wParam - '0'));
    return 1;
  }
  if (!IsConsoleWindow(message->hwnd)) return 0;
  UndoLockToggle(message);
  if (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN) return 0;
  uint16_t code;
  // The code is set only when the translation succeeds; other keys are left to the loop.
  if (!TranslateKeyDown(message, &code)) return 0;
  ConsoleWindowKey(message->hwnd, code);
  return 1;
}
