// A stand-in for the program's frame in the console window tests: an MDI
// frame and client on the test's thread, gConsoleHost filled for them, and
// consoles whose terminals record what they send to the host. The test
// thread pumps messages while it waits; writers run on threads of their own,
// as a console's request thread does.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "console/gui/consoledisplay.h"
#include "console/gui/consolewindow.h"
#include "console/gui/tests/consoleimage.h"
#include "console/terminal/termconfig.h"
#include "testsupport/waits.h"

// A console as a program keeps it: the display first, its terminal, and the
// bytes the terminal sent.
struct TestConsole {
  ConsoleDisplay display;
  Terminal terminal;
  std::mutex lock;
  std::string sent;  // bytes the terminal sent to the host
};

class ConsoleTestFrame {
 public:
  ConsoleTestFrame();
  ~ConsoleTestFrame();
  ConsoleTestFrame(const ConsoleTestFrame&) = delete;
  ConsoleTestFrame& operator=(const ConsoleTestFrame&) = delete;

  HWND frame() const { return frame_; }
  HWND client() const { return client_; }

  // The terminal settings of the consoles added after it, read from a
  // VT100.CNF file.
  void ReadTerminalSettings(const std::string& path);
  // A console with a terminal of rows x width, queued for its window.
  TestConsole* AddConsole(const char* name, uint32_t rows, uint16_t width);
  // CreateConsoleWindows, then messages until the windows painted.
  void CreateWindows();
  HWND WindowOf(TestConsole* console) const;

  // Messages of the thread until the condition holds; false after waitMs.
  bool PumpUntil(const std::function<bool()>& condition, uint32_t waitMs = HANG_WAIT_MS);
  void Pump(uint32_t ms);
  // Runs f on a thread of its own while pumping, as a request thread writes.
  void RunWriter(const std::function<void()>& f);
  // Bytes into a console's terminal and the changes flushed, on a writer thread.
  void Write(TestConsole* console, const std::string& bytes);

  // The console window's client area sized to width x height (pixels).
  void SizeClient(HWND window, int width, int height);
  // A copy of a window's client area once it painted what is pending.
  using Image = ClientImage;
  Image Capture(HWND window);

  // The message loop's pre-translation (null: none), as the program's loop.
  std::function<int(MSG*)> preTranslate;

 private:
  static LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND frame_ = nullptr;
  HWND client_ = nullptr;
  std::vector<TestConsole*> consoles_;
  TerminalConfig config_{};
};

// How many pixels of the console window's cell (column, row) have the
// colour.
int CountInCell(const ClientImage& image, const ConsoleWindow* w, int column, int row, COLORREF colour);

// A test frame's message: the frame queues a console window.
constexpr UINT WM_TESTCREATECONSOLE = WM_USER + 0;
