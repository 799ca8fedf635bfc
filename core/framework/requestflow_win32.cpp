#include "core/framework/requestflow.h"

#include <mutex>

namespace {

std::mutex gLock;
bool gClosed;
unsigned gServing;             // requests being served
HANDLE gIdle;                  // manual reset; set while gServing is 0
thread_local bool tServing;    // this thread serves a request

// Under the lock.
HANDLE IdleEvent() {
  if (!gIdle) gIdle = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  return gIdle;
}

void LeaveLocked() {
  if (!tServing) return;
  tServing = false;
  if (--gServing == 0) SetEvent(IdleEvent());
}

}  // namespace

bool RequestFlowEnter() {
  std::lock_guard<std::mutex> hold(gLock);
  if (gClosed) return false;
  if (gServing++ == 0) ResetEvent(IdleEvent());
  tServing = true;
  return true;
}

void RequestFlowLeave() {
  std::lock_guard<std::mutex> hold(gLock);
  LeaveLocked();
}

HANDLE CloseRequestFlow() {
  std::lock_guard<std::mutex> hold(gLock);
  gClosed = true;
  LeaveLocked();
  return IdleEvent();
}
