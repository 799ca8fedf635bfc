// Periodic host work (media polls, the Ethernet sanity timer) on one shared
// timer thread at idle priority. The thread is held from its creation until
// ResumeTimerThread at the end of start-up, and held again first thing in
// the exit path, so that no callback runs during start-up or against units
// being deleted.
#pragma once
#include <cstdint>

struct Timer {
  Timer* next;        // the global list, newest first
  uint32_t enabled;   // nonzero: the timer runs
  uint32_t period;    // milliseconds between runs
  uint32_t lastRun;   // tick of the last run, of creation or of the last period change
  void* context;      // the caller's, read by the callback
  void (*callback)(Timer* timer);
};

// A disabled timer of period 0, linked at the head of the list; the first
// call creates the timer thread (held). Never freed.
Timer* CreateTimer(void (*callback)(Timer* timer));

// Any thread may call these; the thread sees the change on its next pass.
void EnableTimer(Timer* timer);   // the last-run time stays
void DisableTimer(Timer* timer);
void SetTimerPeriod(Timer* timer, uint32_t ms);  // also restarts the period from now

// Lets the timer thread run its callbacks.
void ResumeTimerThread();
// Holds the timer thread: no callback starts after this returns. A callback
// in progress on another thread is waited for, at most
// TIMER_SUSPEND_WAIT_MS (one that has not returned by then is taken to be
// blocked, for instance on the exit path itself, and is not waited for
// longer). Called from a callback, it holds the thread after that callback
// and returns at once.
void SuspendTimerThread();
constexpr uint32_t TIMER_SUSPEND_WAIT_MS = 1000;
