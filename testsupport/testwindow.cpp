/*
 * Runs a window and its message loop on a private thread, so that a test can send to it and look
 * at what came in. The constructor returns once the window exists or its creation has failed. The
 * window procedure runs on the private thread and appends to a list, which the test's thread
 * reads, counts or clears under one lock, or waits on through the condition variable. The
 * destructor posts a stop message and joins the thread.
 */
#include "testsupport/testwindow.h"

#include <chrono>

namespace {
constexpr char kClass[] = "CorvanTestWindow";
}

TestWindow::TestWindow(Answer answer) : answer_(std::move(answer)) {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready] { Run(ready); });
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
}

TestWindow::~TestWindow() {
  // The number is 0xBFFF, outside the range from WM_USER to below WM_APP that Procedure records,
  // so the stop is not listed.
  if (hwnd_) PostMessageA(hwnd_, WM_APP + 0x3FFF, 0, 0);  // ends the loop
  thread_.join();
}

void TestWindow::Run(HANDLE ready) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kClass;
  RegisterClassA(&windowClass);  // fails harmlessly when another window registered it
  hwnd_ = CreateWindowExA(0, kClass, "test frame", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                          nullptr, windowClass.hInstance, this);
  SetEvent(ready);
  if (!hwnd_) return;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == hwnd_ && message.message == WM_APP + 0x3FFF) break;
    DispatchMessageA(&message);
  }
  // Only the thread that made a window can destroy it, so this cannot move to the destructor.
  DestroyWindow(hwnd_);
}

LRESULT CALLBACK TestWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self && (message == WM_CLOSE || (message >= WM_USER && message < WM_APP))) {
    // Called before the message is recorded and outside the lock: the answer may use Count or
    // Clear, and a test woken by WaitForMessages knows the answer has returned.
    if (self->answer_) self->answer_(message, wParam, lParam);
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      self->messages_.push_back(message);
    }
    self->changed_.notify_all();
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::vector<UINT> TestWindow::Messages() {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

size_t TestWindow::Count(UINT message) {
  std::lock_guard<std::mutex> hold(lock_);
  size_t n = 0;
  for (UINT m : messages_) n += m == message;
  return n;
}

bool TestWindow::WaitForMessages(size_t n, uint32_t waitMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(waitMs),
                           [&] { return messages_.size() >= n; });
}

void TestWindow::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  messages_.clear();
}
