// Messages sent to a program's windows from another process, as any
// program of the desktop can send them: where the program's own messages
// carry a pointer, what happens when the pointer is not one of its own.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class ExceptionWatch;
class ProgramRun;

struct ForeignValue {
  const char* name;
  uint64_t value;
};

// The addresses worth sending a program in place of its own pointers: 0, a
// wild one, a high one that no process maps, its image (the headers the
// system mapped) and the text inside them ("This program cannot be run in
// DOS mode."). window is one of the program's, programPath its file; the
// text is left out when the file has none.
std::vector<ForeignValue> ForeignAddresses(HWND window, const std::string& programPath);

struct ForeignSend {
  // What went wrong: every window the program brought up meanwhile (closed
  // again with No, OK, Cancel or Shutdown, so that the send can return), a
  // send it did not answer, a change of what the frame and the windows
  // below it show, an access violation the watch saw, a program that ended
  // or stopped answering. Empty when it went on as if nothing had come.
  std::string faults;
  bool lost;  // the program ended or no longer answers
};

// Sends the message to the program's window from a thread of the test.
ForeignSend SendFromOutside(ProgramRun& run, ExceptionWatch& watch, HWND frame, HWND window, UINT message,
                            WPARAM wParam, LPARAM lParam);

// A message of the program's own range whose parameters carry a pointer: to
// the frame or a console window, with the address sent in wParam, lParam
// or both, and the other parameter as given.
enum ForeignTarget { FOREIGN_TO_FRAME, FOREIGN_TO_CONSOLE };
enum ForeignSlot { FOREIGN_IN_W, FOREIGN_IN_L, FOREIGN_IN_BOTH };
struct ForeignMessage {
  const char* name;
  UINT number;
  ForeignTarget target;
  ForeignSlot slot;
  WPARAM wParam;  // where the address is not
  LPARAM lParam;
};

// Sends the message with the address in its place, as SendFromOutside.
ForeignSend SendFromOutside(ProgramRun& run, ExceptionWatch& watch, HWND frame, HWND console,
                            const ForeignMessage& message, uint64_t address);
