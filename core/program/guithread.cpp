#include "core/program/guithread.h"

#include <condition_variable>
#include <mutex>

#include "core/program/framemessages.h"
#include "core/program/programstate.h"

namespace {

using Call = void (*)(void*);

// A call that a thread of this process is handing to the GUI thread. The
// message carries only the record's address, and the frame runs a call
// only when that address is one of these records: any window of the
// desktop can send the frame a message, and an address of a function from
// outside must run nothing.
struct PendingCall {
  Call call;
  void* context;
  bool taken;     // the GUI thread has taken it to run
  bool finished;  // and it has run
  PendingCall* next;
};

std::mutex gPendingLock;
std::condition_variable gCallFinished;
PendingCall* gPending;

void Enter(PendingCall* pending) {
  std::lock_guard<std::mutex> hold(gPendingLock);
  pending->next = gPending;
  gPending = pending;
}

// Takes the record out of the table once no run of it is under way: a
// message other than the caller's own may have taken it (one that named
// its address from outside), and the call's context is the caller's
// until the run ends.
void Leave(PendingCall* pending) {
  std::unique_lock<std::mutex> hold(gPendingLock);
  gCallFinished.wait(hold, [pending] { return !pending->taken || pending->finished; });
  for (PendingCall** link = &gPending; *link; link = &(*link)->next) {
    if (*link == pending) {
      *link = pending->next;
      return;
    }
  }
}

// The pending call at that address, marked taken; null when there is none
// (or it was taken already).
PendingCall* Take(LPARAM address) {
  std::lock_guard<std::mutex> hold(gPendingLock);
  for (PendingCall* pending = gPending; pending; pending = pending->next) {
    if (reinterpret_cast<LPARAM>(pending) == address && !pending->taken) {
      pending->taken = true;
      return pending;
    }
  }
  return nullptr;
}

void Finish(PendingCall* pending) {
  {
    std::lock_guard<std::mutex> hold(gPendingLock);
    pending->finished = true;
  }
  gCallFinished.notify_all();
}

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
  if (OnGuiThread() || !frame) {
    call(context);
    return;
  }
  PendingCall pending = {call, context, false, false, nullptr};
  Enter(&pending);
  SendMessageA(frame, WM_RUNCALL, 0, reinterpret_cast<LPARAM>(&pending));
  Leave(&pending);
  // Not taken: when the frame went before it served the message, no GUI
  // thread is left to run the call but this one. A frame that is still
  // there and did not take it gets no second try on this thread: the call
  // is window work.
  if (!pending.taken && !IsWindow(frame)) call(context);
}

LRESULT RunCallMessage(WPARAM, LPARAM lParam) {
  PendingCall* pending = Take(lParam);
  if (!pending) return 0;
  pending->call(pending->context);
  Finish(pending);
  return 1;
}
