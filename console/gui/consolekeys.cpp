// Key routing, cursor and paste rules of the main program's console windows.
#include "console/gui/consolekeys.h"

#include <cctype>

#include "console/gui/consolehost.h"
#include "console/gui/consoleoptions.h"
#include "console/units/console.h"
#include "console/units/odt.h"
#include "core/config/settings.h"

namespace {

HWND gOdtWindow;
HWND gHaltInputWindow;

constexpr uint8_t CR = 0x0D;

// Bits 16 to 23 of a key message's lParam hold the scan code: 0x001E0001 gives 0x1E.
uint32_t ScanCode(const MSG* m) { return (static_cast<uint32_t>(m->lParam) >> 16) & 0xFF; }

Console* ConsoleOfWindow(HWND window) {
  ConsoleWindow* w = ConsoleWindowOf(window);
  return w ? ConsoleOfDisplay(w->console) : nullptr;
}

void WindowCreated(ConsoleWindow* w) {
  Console* console = ConsoleOfDisplay(w->console);
  // If several consoles carry this flag, the one created last takes the role.
  if (ConsoleFlagBit0(console)) gHaltInputWindow = w->window;
  if (w->console->debugger) {
    // Created last: with a debugger console no other window takes input
    // while halted.
    gOdtWindow = w->window;
    gHaltInputWindow = nullptr;
    return;
  }
  if (!ConsoleFlagBit1(console)) {
    // Passing FALSE yields this window's own copy of the system menu, so the added entry appears
    // in no other window.
    HMENU menu = GetSystemMenu(w->window, FALSE);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, IDM_CONSOLERESET, "R&eset");
  }
}

bool CursorAllowed(ConsoleWindow* w) {
  // While halted, the cursor word is not consulted: these two windows may show a cursor even if
  // the screen has turned it off.
  if (IsJ11Halted()) return w->window == gOdtWindow || w->window == gHaltInputWindow;
  return w->window != gOdtWindow && CursorWordShown(CursorWordOf(w->console));
}

void PutKey(HWND window, uint16_t keyCode) {
  // The window must already be known to be a console window, as ConsoleKey checks; the record is
  // used without a null test.
  Terminal* terminal = ConsoleWindowOf(window)->console->terminal;
  if (terminal) terminal->putKey(terminal, keyCode);
}

// Alt+0-9: CON unit 0-9; Alt+O: the debugger console, else the console that
// takes input while halted.
void AltKey(WPARAM character) {
  HWND target = nullptr;
  if (character >= '0' && character <= '9') {
    Console* console = FindConsole(static_cast<uint16_t>(character - '0'));
    target = console ? WindowOf(&console->display) : nullptr;
  } else {
    target = gOdtWindow ? gOdtWindow : gHaltInputWindow;
  }
  if (!ActivateConsoleWindow(target)) ConsoleErrorBeep();
}

}  // namespace

// Has to run before the first console window is created, because WindowCreated is what records the
// two special windows.
void InstallConsoleRules() {
  gConsoleHost.WindowCreated = WindowCreated;
  gConsoleHost.CursorAllowed = CursorAllowed;
  gConsoleHost.Key = ConsoleKey;
}

void ConsoleRunStateChanged(bool running, bool moveHotSpots) {
  if (moveHotSpots) {
    if (running) {
      MinimiseConsoleWindow(gOdtWindow);
    } else {
      ActivateConsoleWindow(gOdtWindow ? gOdtWindow : gHaltInputWindow);
    }
  }
  // CursorAllowed answers differently once the run state changes, so the cell needs repainting
  // even when no window moves.
  InvalidateCursorCell(LastFocusedConsoleWindow());
}

HWND OdtWindow() { return gOdtWindow; }

HWND HaltInputWindow() { return gHaltInputWindow; }

int PreTranslateConsoleKey(MSG* message) {
  // The program's own simulated key strokes carry no scan code.
  if (ScanCode(message) == 0) return 0;
  // Handled ahead of the console-window test, so these Alt keys work whichever of the program's
  // windows has the focus.
  if (message->message == WM_SYSCHAR) {
    WPARAM c = message->wParam;
    if ((c >= '0' && c <= '9') || c == 'o' || c == 'O') {
      AltKey(c);
      return 1;
    }
  }
  if (!IsConsoleWindow(message->hwnd)) return 0;
  // Placed before the key-down filter, so it also receives key-ups and other messages that carry a
  // scan code.
  if (message->hwnd != gOdtWindow) UndoLockToggle(message);
  if (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN) return 0;
  uint16_t code;
  // A key with no translation returns 0 and continues through the message loop, where it can still
  // arrive as WM_CHAR.
  if (!TranslateConsoleKeyDown(message, message->hwnd == gOdtWindow, &code)) return 0;
  ConsoleKey(message->hwnd, code);
  return 1;
}

void ConsoleKey(HWND window, uint16_t keyCode) {
  if (!IsConsoleWindow(window)) return;
  if (!IsJ11Halted()) {
    if (window == gOdtWindow) {
      MinimiseConsoleWindow(window);
    } else {
      PutKey(window, keyCode);
    }
    return;
  }
  if (window == gOdtWindow) {
    OdtPutKey(keyCode);
  } else if (window == gHaltInputWindow || gSettings.haltedConsoleInput) {
    // In a halted machine's other consoles the key is not delivered; it only brings forward the
    // window that does take input.
    PutKey(window, keyCode);
  } else if (!ActivateConsoleWindow(gOdtWindow ? gOdtWindow : gHaltInputWindow)) {
    ConsoleErrorBeep();
  }
}

bool CanPaste(HWND window) {
  ConsoleWindow* w = ConsoleWindowOf(window);
  if (!w || w->state != CONSOLE_OPEN) return false;
  // This console accepts pastes whether the processor runs or not; for the others the run state
  // decides.
  if (window == gHaltInputWindow) return true;
  return window == gOdtWindow ? IsJ11Halted() : !IsJ11Halted();
}

void RunConsolePaste(ConsolePaste* paste) {
  HWND window = paste->window;
  for (const char* p = paste->text; *p; p++) {
    uint8_t byte = static_cast<uint8_t>(*p);
    if (!PastedByte(byte)) continue;
    // Read again for each byte, since the processor may halt or start during the pauses of a long
    // paste.
    bool halted = IsJ11Halted();
    bool delivered;
    if (window == gOdtWindow) {
      if (!halted) {
        ConsoleErrorBeep();
        break;
      }
      delivered = OdtPutKey(byte);
    } else {
      if (halted && window != gHaltInputWindow) {
        ConsoleErrorBeep();
        break;
      }
      Console* console = ConsoleOfWindow(window);
      if (!console || !console->display.terminal) break;
      Terminal* terminal = console->display.terminal;
      // The result of putKey is not used, so a lost byte is noticed by the counter: 5 before and 6
      // after means it was dropped and the paste stops.
      uint32_t dropped = ConsoleBytesDropped();
      terminal->putKey(terminal, byte);
      delivered = ConsoleBytesDropped() == dropped;
    }
    if (!delivered) break;
    Sleep(byte == CR ? gSettings.pasteDelays[1] : gSettings.pasteDelays[0]);
  }
  // Every way out of the loop leads here, so the paste is ended once however it stopped.
  EndConsolePaste(paste);
}
