// A hidden top-level window on a thread of its own, standing in for the
// program's frame window in tests: it records the user messages (WM_USER and
// above) and WM_CLOSE it receives and hands each to an answer function on
// its own thread, as the frame would handle it.
#pragma once
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "testsupport/waits.h"

class TestWindow {
 public:
  using Answer = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;
  explicit TestWindow(Answer answer = nullptr);
  ~TestWindow();  // destroys the window and ends its thread
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  std::vector<UINT> Messages();
  size_t Count(UINT message);
  // Waits until at least n messages were recorded; false after waitMs.
  bool WaitForMessages(size_t n, uint32_t waitMs = HANG_WAIT_MS);
  void Clear();

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Run(HANDLE ready);

  Answer answer_;
  HWND hwnd_ = nullptr;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<UINT> messages_;
};
