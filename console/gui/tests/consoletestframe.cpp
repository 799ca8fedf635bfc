/*
 * Builds a real MDI frame and client on the test's thread, fills gConsoleHost for them and feeds
 * terminal output to the console windows inside. AddConsole ties a terminal to a display and hands
 * the display to FrameProc by message; CreateWindows then turns what is queued into windows.
 * PumpUntil is the one message loop, and the waits here run through it, so windows keep answering
 * while a writer thread runs. The constructor clears and fills the shared gConsoleHost and the
 * destructor clears it again, so frames must follow one another, not overlap.
 */
#include "console/gui/tests/consoletestframe.h"

#include <cstdio>
#include <thread>

#include "console/gui/consoleframe.h"
#include "console/gui/consolehost.h"
#include "console/terminal/vt100cnf.h"
#include "testsupport/waits.h"

namespace {

constexpr char FRAME_CLASS[] = "ConsoleTestFrame";
constexpr char CONSOLE_CLASS[] = "ConsoleTestConsole";

// The lock is needed because a terminal may send from a writer thread while the test's thread
// reads the bytes. The cast relies on AddConsole having set owner to the TestConsole.
int RecordSend(Terminal* terminal, uint8_t byte) {
  TestConsole* console = static_cast<TestConsole*>(terminal->owner);
  std::lock_guard<std::mutex> hold(console->lock);
  console->sent += static_cast<char>(byte);
  return 1;
}

}  // namespace

LRESULT CALLBACK ConsoleTestFrame::FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      OnConsoleTimer(window, wParam);
      return 0;
    case WM_TESTCREATECONSOLE:
      OnCreateConsoleMessage(wParam, lParam);
      return 0;
    default:
      return DefFrameProcA(window, gConsoleHost.mdiClient, message, wParam, lParam);
  }
}

ConsoleTestFrame::ConsoleTestFrame() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  wc.lpszClassName = FRAME_CLASS;
  // A second frame in the same process finds the class already registered; that failure goes
  // unchecked because the first registration still serves.
  RegisterClassA(&wc);
  RegisterConsoleWindowClass(instance, CONSOLE_CLASS, nullptr);
  // Cleared before the frame window exists, because FrameProc already reads mdiClient for the
  // messages sent during creation and must find null there, not an earlier frame's client.
  gConsoleHost = {};
  gConsoleHost.instance = instance;
  gConsoleHost.className = CONSOLE_CLASS;
  // A frame without caption, shown without activation: under Wine without a
  // window manager, hiding an active captioned window waits two seconds.
  frame_ = CreateWindowExA(0, FRAME_CLASS, "console test frame", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 1200,
                           900, nullptr, nullptr, instance, nullptr);
  CLIENTCREATESTRUCT cc = {};
  cc.idFirstChild = 10000;
  client_ = CreateWindowExA(0, "MDICLIENT", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 1180, 840,
                            frame_, reinterpret_cast<HMENU>(1), instance, &cc);
  gConsoleHost.frame = frame_;
  gConsoleHost.mdiClient = client_;
  gConsoleHost.frameActive = 1;
  ShowWindow(frame_, SW_SHOWNOACTIVATE);
  UpdateWindow(frame_);
  CreateBlinkPalettes(frame_);
}

ConsoleTestFrame::~ConsoleTestFrame() {
  CancelConsoleSelection();
  // The windows go before the terminals and displays they draw from are freed below.
  DestroyWindow(frame_);
  Pump(50);
  for (TestConsole* console : consoles_) {
    TerminalFree(&console->terminal);
    CloseHandle(console->display.repaintEvent);
    delete console;
  }
  gConsoleHost = {};
}

void ConsoleTestFrame::ReadTerminalSettings(const std::string& path) { ReadTerminalConfig(&config_, path.c_str()); }

TestConsole* ConsoleTestFrame::AddConsole(const char* name, uint32_t rows, uint16_t width) {
  TestConsole* console = new TestConsole();
  console->display = {};
  console->terminal = {};
  TerminalInitWithConfig(&console->terminal, &config_, rows);
  console->terminal.owner = console;
  console->terminal.sendToHost = RecordSend;
  console->display.terminal = &console->terminal;
  console->display.name = name;
  console->display.width = width;
  ConsoleDisplayInit(&console->display, console->terminal.screen);
  SetScreenWidth(console->terminal.screen, width);
  console->terminal.screen->attached = 1;
  RedrawScreen(console->terminal.screen);
  consoles_.push_back(console);
  // Sent last, since the receiver gets a pointer to the display and needs it filled. Rows travel
  // in the high word and the width in the low one: 24 x 80 gives 0x00180050.
  SendMessageA(frame_, WM_TESTCREATECONSOLE, reinterpret_cast<WPARAM>(&console->display),
               static_cast<LPARAM>(rows << 16 | width));
  return console;
}

void ConsoleTestFrame::CreateWindows() {
  CreateConsoleWindows();
  Pump(100);
}

HWND ConsoleTestFrame::WindowOf(TestConsole* console) const { return ::WindowOf(&console->display); }

bool ConsoleTestFrame::PumpUntil(const std::function<bool()>& condition, uint32_t waitMs) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (preTranslate && preTranslate(&message)) continue;
      if (TranslateMDISysAccel(client_, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    // Tested after the queue is drained and before the time check, so even a wait of 0 ms handles
    // waiting messages and tests once.
    if (condition()) return true;
    if (GetTickCount() - start >= waitMs) return false;
    // Wakes for a new message, or after 5 ms because another thread can fulfil the condition
    // without sending one.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

void ConsoleTestFrame::Pump(uint32_t ms) {
  PumpUntil([] { return false; }, ms);
}

void ConsoleTestFrame::RunWriter(const std::function<void()>& f) {
  volatile LONG done = 0;
  std::thread writer([&] {
    f();
    InterlockedExchange(&done, 1);
  });
  // Joining at once could deadlock: a writer that sends a message to a window waits for this
  // thread to handle it.
  PumpUntil([&] { return InterlockedCompareExchange(&done, 0, 0) != 0; });
  writer.join();
  Pump(20);
}

void ConsoleTestFrame::Write(TestConsole* console, const std::string& bytes) {
  RunWriter([&] {
    for (char c : bytes) {
      TerminalProcessChar(&console->terminal, static_cast<uint8_t>(c));
      ConsoleFlushBatch(&console->display);
    }
    // Flushes what the batching after each character still holds back.
    ConsoleFlush(&console->display, REPAINT_OUTPUT);
  });
}

void ConsoleTestFrame::SizeClient(HWND window, int width, int height) {
  if (IsIconic(window) || IsZoomed(window)) ShowWindow(window, SW_RESTORE);
  RECT frame = {0, 0, width, height};
  // The rectangle grows outwards, so left and top can turn negative; the window's size is
  // therefore the difference of the edges.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Pump(50);
}

ConsoleTestFrame::Image ConsoleTestFrame::Capture(HWND window) {
  // Output waits at most a paint interval to be drawn.
  if (ConsoleWindow* w = ConsoleWindowOf(window)) PumpUntil([&] { return w->pending == 0; }, 2000);
  UpdateWindow(window);
  return CaptureClient(window);
}

// Column and row count from 0. With a left margin of 2 and cells 8 wide, column 6 covers x from 50
// to 57.
int CountInCell(const ClientImage& image, const ConsoleWindow* w, int column, int row, COLORREF colour) {
  int n = 0;
  for (int y = 0; y < w->cellHeight; y++) {
    for (int x = 0; x < w->cellWidth; x++) {
      n += image.At(w->leftMargin + column * w->cellWidth + x, w->topMargin + row * w->cellHeight + y) == colour;
    }
  }
  return n;
}
