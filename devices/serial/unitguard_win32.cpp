#include "devices/serial/unitguard.h"

bool UnitGuardInit(UnitGuard* guard) {
  guard->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  guard->idleEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return guard->stopEvent && guard->idleEvent;
}

bool UnitGuardEnter(UnitGuard* guard) {
  InterlockedIncrement(&guard->users);
  if (!InterlockedCompareExchange(&guard->stopping, 0, 0)) return true;
  UnitGuardLeave(guard);
  return false;
}

void UnitGuardLeave(UnitGuard* guard) {
  // Stop sets the flag before it looks at the count, so either it sees this
  // thread gone or this thread sees the flag and wakes it.
  if (InterlockedDecrement(&guard->users) == 0 && InterlockedCompareExchange(&guard->stopping, 0, 0))
    SetEvent(guard->idleEvent);
}

bool UnitGuardStopping(const UnitGuard* guard) {
  return InterlockedCompareExchange(const_cast<volatile LONG*>(&guard->stopping), 0, 0) != 0;
}

bool UnitGuardWait(UnitGuard* guard, HANDLE event, DWORD waitMs) {
  HANDLE waits[2] = {event, guard->stopEvent};
  return WaitForMultipleObjects(2, waits, FALSE, waitMs) == WAIT_OBJECT_0;
}

bool UnitGuardStop(UnitGuard* guard, DWORD waitMs) {
  InterlockedExchange(&guard->stopping, 1);
  SetEvent(guard->stopEvent);
  return InterlockedCompareExchange(&guard->users, 0, 0) == 0 ||
         WaitForSingleObject(guard->idleEvent, waitMs) == WAIT_OBJECT_0;
}
