// Where the J11's halts meet the console debugger. The ODT unit fills this
// in when it is created and started; the CPU unit and the frame's Continue
// and Reboot only use it, so the CPU pseudo-device needs nothing of the
// consoles.
#pragma once
#include <windows.h>

struct DebuggerLink {
  // Auto-reset: the CPU unit sets it when the J11 reports a halt; the
  // debugger waits on it. Null without an ODT line.
  HANDLE haltedEvent;
  // With a debugger holding the halted J11, hands it the command that ends
  // its current line and proceeds ('P') or starts ('E'); false when no
  // debugger reads the ODT keys. Null without an ODT line.
  bool (*passCommand)(char command);
};

extern DebuggerLink gDebuggerLink;
