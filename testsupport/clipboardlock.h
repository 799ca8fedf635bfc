// The clipboard belongs to the whole display, which every test run under
// the session shares: a test that puts text on it and has it read back
// (its own Copy read, or a program's Paste) holds this lock from the put
// to the read, so no other test's text comes in between.
#pragma once
#include <windows.h>

class ClipboardLock {
 public:
  ClipboardLock() : mutex_(CreateMutexA(nullptr, FALSE, "CorvanTestClipboard")) {
    // An owner that died leaves the lock abandoned, which grants it.
    if (mutex_) WaitForSingleObject(mutex_, INFINITE);
  }
  ~ClipboardLock() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  ClipboardLock(const ClipboardLock&) = delete;
  ClipboardLock& operator=(const ClipboardLock&) = delete;

 private:
  HANDLE mutex_;
};
