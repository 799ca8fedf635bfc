#include "core/program/guithread.h"

#include "core/program/framemessages.h"
#include "core/program/programstate.h"

namespace {

using Call = void (*)(void*);

// Serves the messages sent to this thread's windows, leaving posted ones
// queued: only a sender waits for them.
void ServeSentMessages() {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

}  // namespace

void SetGuiThread() { gProgram.guiThreadId = GetCurrentThreadId(); }

bool OnGuiThread() { return gProgram.guiThreadId == GetCurrentThreadId(); }

DWORD WaitServingMessages(HANDLE object, DWORD ms) {
  if (!OnGuiThread()) {
    if (object) return WaitForSingleObject(object, ms);
    Sleep(ms);
    return WAIT_TIMEOUT;
  }
  DWORD start = GetTickCount();
  for (;;) {
    DWORD left = INFINITE;
    if (ms != INFINITE) {
      DWORD spent = GetTickCount() - start;
      left = spent >= ms ? 0 : ms - spent;
    }
    DWORD count = object ? 1 : 0;
    DWORD result = MsgWaitForMultipleObjects(count, object ? &object : nullptr, FALSE, left, QS_SENDMESSAGE);
    if (result == WAIT_OBJECT_0 + count) {
      ServeSentMessages();
      continue;
    }
    return result;
  }
}

void SleepServingMessages(DWORD ms) { WaitServingMessages(nullptr, ms); }

void RunOnGuiThread(void (*call)(void* context), void* context) {
  HWND frame = gProgram.frame;
  if (OnGuiThread() || !frame ||
      !SendMessageA(frame, WM_RUNCALL, reinterpret_cast<WPARAM>(call), reinterpret_cast<LPARAM>(context))) {
    call(context);
  }
}

LRESULT RunCallMessage(WPARAM wParam, LPARAM lParam) {
  reinterpret_cast<Call>(wParam)(reinterpret_cast<void*>(lParam));
  return 1;
}
