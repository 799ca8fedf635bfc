// A window's key message as the portable translation reads it, with the
// Shift and Ctrl states of the moment (the console windows, TERMLINK's
// consoles and the key-stroke viewer).
#pragma once
#include <windows.h>

#include "console/terminal/keymessage.h"

inline KeyMessage KeyMessageOf(const MSG* message) {
  KeyMessage key;
  key.message = message->message;
  key.virtualKey = static_cast<uint32_t>(message->wParam);
  key.lParam = static_cast<uint32_t>(message->lParam);
  key.shiftDown = GetKeyState(VK_SHIFT) < 0;
  key.ctrlDown = GetKeyState(VK_CONTROL) < 0;
  return key;
}
