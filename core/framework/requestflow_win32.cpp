#include "core/framework/requestflow.h"

namespace {

// Every request passes the gate twice, so it is a slim lock and no kernel
// object: the idle event exists, and is set, only once the gate is closed.
SRWLOCK gLock = SRWLOCK_INIT;
bool gClosed;
unsigned gServing;           // requests being served
HANDLE gIdle;                // manual reset; made by the close, set when gServing reaches 0
thread_local bool tServing;  // this thread serves a request

// Under the lock.
void LeaveLocked() {
  if (!tServing) return;
  tServing = false;
  if (--gServing == 0 && gIdle) SetEvent(gIdle);
}

}  // namespace

bool RequestFlowEnter() {
  AcquireSRWLockExclusive(&gLock);
  bool open = !gClosed;
  if (open) {
    gServing++;
    tServing = true;
  }
  ReleaseSRWLockExclusive(&gLock);
  return open;
}

void RequestFlowLeave() {
  AcquireSRWLockExclusive(&gLock);
  LeaveLocked();
  ReleaseSRWLockExclusive(&gLock);
}

HANDLE CloseRequestFlow() {
  AcquireSRWLockExclusive(&gLock);
  gClosed = true;
  LeaveLocked();
  if (!gIdle) gIdle = CreateEventA(nullptr, TRUE, gServing == 0, nullptr);
  HANDLE idle = gIdle;
  ReleaseSRWLockExclusive(&gLock);
  return idle;
}
