// A running program watched as its debugger for the access violations it
// raises, handled or not. A fault inside a window procedure is swallowed
// by the system (under Wine as on 64-bit Windows) and leaves no other
// trace: the program goes on as if it had not happened.
#pragma once
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ExceptionWatch {
 public:
  ExceptionWatch() = default;
  ~ExceptionWatch();  // lets the program go on without its debugger
  ExceptionWatch(const ExceptionWatch&) = delete;
  ExceptionWatch& operator=(const ExceptionWatch&) = delete;

  // Becomes the process's debugger; false when it cannot.
  bool Attach(DWORD processId);
  // One line per access violation so far: where, and the address it
  // reached for.
  std::vector<std::string> AccessViolations();

 private:
  void Run(DWORD processId, HANDLE attached);

  std::thread thread_;
  std::atomic<bool> attached_{false};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> violations_;
};
