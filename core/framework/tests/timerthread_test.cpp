// The timer thread itself: held until resumed, and held again without
// suspending it from outside.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "core/framework/timer.h"
#include "testsupport/waits.h"

namespace {

// What one test's callback sees and does.
struct Probe {
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};  // the last callback returned
  HANDLE entered = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);  // a callback returned
  bool block = false;          // wait for release inside the callback
  bool suspendSelf = false;    // suspend the timer thread from the callback
  ~Probe() {
    CloseHandle(entered);
    CloseHandle(release);
    CloseHandle(done);
  }
};

void Callback(Timer* timer) {
  Probe* probe = static_cast<Probe*>(timer->context);
  probe->finished = false;
  probe->runs++;
  if (probe->suspendSelf) SuspendTimerThread();
  SetEvent(probe->entered);
  if (probe->block) WaitForSingleObject(probe->release, HANG_WAIT_MS);
  probe->finished = true;
  SetEvent(probe->done);  // the probe's last use
}

DWORD WINAPI SuspendFromThread(void*) {
  SuspendTimerThread();
  return 0;
}

class TimerThread : public ::testing::Test {
 protected:
  void Start() {
    timer_ = CreateTimer(Callback);
    timer_->context = &probe;
    EnableTimer(timer_);  // period 0: every pass
  }
  // Before the probe goes: no callback may run after this.
  void TearDown() override {
    SuspendTimerThread();
    if (timer_) DisableTimer(timer_);
  }
  Probe probe;
  Timer* timer_ = nullptr;
};

TEST_F(TimerThread, NothingRunsUntilResumed) {
  Start();
  EXPECT_EQ(WaitForSingleObject(probe.entered, 200), WAIT_TIMEOUT);
  EXPECT_EQ(probe.runs, 0);
  ResumeTimerThread();
  EXPECT_EQ(WaitForSingleObject(probe.entered, HANG_WAIT_MS), WAIT_OBJECT_0);
}

TEST_F(TimerThread, SuspendWaitsForTheCallbackInProgressThenHolds) {
  probe.block = true;
  Start();
  ResumeTimerThread();
  ASSERT_EQ(WaitForSingleObject(probe.entered, HANG_WAIT_MS), WAIT_OBJECT_0);
  HANDLE suspender = CreateThread(nullptr, 0, SuspendFromThread, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(suspender, 100), WAIT_TIMEOUT);  // the callback still runs
  SetEvent(probe.release);
  ASSERT_EQ(WaitForSingleObject(suspender, HANG_WAIT_MS), WAIT_OBJECT_0);
  CloseHandle(suspender);
  EXPECT_TRUE(probe.finished);
  // Until the suspender ran, released callbacks may have run again and left
  // the event set: only what happens from here on counts.
  ResetEvent(probe.entered);
  int runs = probe.runs;
  EXPECT_EQ(WaitForSingleObject(probe.entered, 200), WAIT_TIMEOUT);
  EXPECT_EQ(probe.runs, runs);
  ResumeTimerThread();
  EXPECT_EQ(WaitForSingleObject(probe.entered, HANG_WAIT_MS), WAIT_OBJECT_0);
}

TEST_F(TimerThread, ACallbackMaySuspendItsOwnThread) {
  probe.suspendSelf = true;
  Start();
  ResumeTimerThread();
  ASSERT_EQ(WaitForSingleObject(probe.entered, HANG_WAIT_MS), WAIT_OBJECT_0);  // did not hang
  EXPECT_EQ(WaitForSingleObject(probe.entered, 200), WAIT_TIMEOUT);  // and holds after it
  EXPECT_EQ(probe.runs, 1);
  EXPECT_TRUE(probe.finished);
  probe.suspendSelf = false;
  ResumeTimerThread();
  EXPECT_EQ(WaitForSingleObject(probe.entered, HANG_WAIT_MS), WAIT_OBJECT_0);
}

// A callback blocked for good (for instance waiting for the exit path that
// is suspending it) must not hang the suspension.
TEST_F(TimerThread, SuspendDoesNotHangOnABlockedCallback) {
  probe.block = true;
  Start();
  ResumeTimerThread();
  ASSERT_EQ(WaitForSingleObject(probe.entered, HANG_WAIT_MS), WAIT_OBJECT_0);
  HANDLE suspender = CreateThread(nullptr, 0, SuspendFromThread, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(suspender, TIMER_SUSPEND_WAIT_MS * 5), WAIT_OBJECT_0);
  CloseHandle(suspender);
  EXPECT_FALSE(probe.finished);
  SetEvent(probe.release);  // let it end before the probe goes
  EXPECT_EQ(WaitForSingleObject(probe.done, HANG_WAIT_MS), WAIT_OBJECT_0);
  EXPECT_EQ(probe.runs, 1);
}

}  // namespace
