// Keeps a unit's private record alive while a thread still works on it: the
// request thread and the pipe server's thread enter and leave the guard
// around their work; the unit's Delete stops the guard, which ends the
// waits they make for the PDP-11 or the user, and turns back any thread
// that comes later. The record (with its guard) stays allocated until the
// process ends.
#pragma once
#include <windows.h>

struct UnitGuard {
  volatile LONG users;     // threads between enter and leave
  volatile LONG stopping;  // set by stop: enter refuses
  HANDLE stopEvent;        // manual reset; set by stop
  HANDLE idleEvent;        // manual reset; set when the last user leaves after stop
};

// Creates the two events; false with the system error as the last error.
bool UnitGuardInit(UnitGuard* guard);
// False (without entering) once the guard is stopped.
bool UnitGuardEnter(UnitGuard* guard);
void UnitGuardLeave(UnitGuard* guard);
bool UnitGuardStopping(const UnitGuard* guard);

// Waits up to waitMs for the event or for the guard to stop: true when the
// event was set.
bool UnitGuardWait(UnitGuard* guard, HANDLE event, DWORD waitMs);

// Refuses further entries, sets the stop event and waits up to waitMs for
// the users to leave: true when none is left. A thread that comes later
// finds the guard stopped and turns back.
bool UnitGuardStop(UnitGuard* guard, DWORD waitMs);

// Holds the guard for a scope; `entered` tells whether it was taken.
class UnitGuardScope {
 public:
  explicit UnitGuardScope(UnitGuard* guard) : guard_(guard), entered(UnitGuardEnter(guard)) {}
  ~UnitGuardScope() {
    if (entered) UnitGuardLeave(guard_);
  }
  UnitGuardScope(const UnitGuardScope&) = delete;
  UnitGuardScope& operator=(const UnitGuardScope&) = delete;

 private:
  UnitGuard* guard_;

 public:
  const bool entered;
};
