// What the operator interface's window tests share: a GUI thread with a
// stand-in frame window (the program's frame for the code under test), and
// a driver's view of the windows it opens: find them by title, read their
// controls, press their buttons by message, take their picture.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "testsupport/waits.h"
#include "testsupport/windowpicture.h"
#include "testsupport/windowprobe.h"

class GuiTestThread {
 public:
  // Starts the thread; it creates the frame (with an MDI client and, when
  // withMenu, menu 7000), makes them the program's frame and becomes the
  // program's GUI thread.
  explicit GuiTestThread(bool withMenu = false);
  ~GuiTestThread();
  GuiTestThread(const GuiTestThread&) = delete;
  GuiTestThread& operator=(const GuiTestThread&) = delete;

  // Runs the work on the GUI thread; Post does not wait (for modal
  // dialogs), Run waits until it has run.
  void Post(std::function<void()> work);
  void Run(std::function<void()> work);
  // Waits until every work posted before has run (a modal dialog it opened
  // must have ended).
  void Drain();
  // The window with the keyboard focus in the GUI thread's queue (asked on
  // that thread, also while a modal dialog runs there).
  HWND Focus();

  HWND frame() const { return frame_; }
  DWORD threadId() const { return threadId_; }

 private:
  void Main(HANDLE ready, bool withMenu);
  std::thread thread_;
  HWND frame_ = nullptr;
  DWORD threadId_ = 0;
};

// A visible top-level window of the thread with this title and class (a
// dialog's by default); null on time-out.
// A window other than `except` (a message box titled like its owner).
HWND WaitForWindow(DWORD threadId, const std::string& title, const char* className = "#32770",
                   HWND except = nullptr, uint32_t timeoutMs = HANG_WAIT_MS);
bool WaitUntilGone(HWND window, uint32_t timeoutMs = HANG_WAIT_MS);

std::string ItemText(HWND dialog, int id);
bool ItemEnabled(HWND dialog, int id);
bool ItemChecked(HWND dialog, int id);
// Clicks by message (posted: a modal box it opens does not hold the test).
void PressButton(HWND dialog, int id);
void SetItemText(HWND dialog, int id, const std::string& text);
