// The timer thread's pass over the list, on a clock the test sets.
#include <gtest/gtest.h>

#include <vector>

#include "core/framework/timerloop.h"
#include "core/platform/platform.h"

namespace {

uint32_t gTick;
uint32_t FakeTick() { return gTick; }

std::vector<Timer*> gRuns;
void Record(Timer* timer) { gRuns.push_back(timer); }
// Takes as long as its context says, on the fake clock.
void Slow(Timer* timer) {
  gRuns.push_back(timer);
  gTick += static_cast<uint32_t>(reinterpret_cast<uintptr_t>(timer->context));
}

// Sets its own period to what its context says.
void Retune(Timer* timer) {
  gRuns.push_back(timer);
  SetTimerPeriod(timer, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(timer->context)));
}

class TimerPass : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = *gHost;
    table_.TickMs = FakeTick;
    saved_ = gHost;
    gHost = &table_;
    gTick = 5000;
    gRuns.clear();
    ResumeTimerThread();
  }
  void TearDown() override {
    for (Timer* timer : made_) DisableTimer(timer);
    gHost = saved_;
  }
  Timer* Make(void (*callback)(Timer*), uint32_t period, bool enabled = true) {
    Timer* timer = LinkTimer(callback);
    SetTimerPeriod(timer, period);
    if (enabled) EnableTimer(timer);
    made_.push_back(timer);
    return timer;
  }
  HostPlatform table_;
  const HostPlatform* saved_;
  std::vector<Timer*> made_;
};

TEST_F(TimerPass, SleepsUntilTheNearestDueTimerAtMostASecond) {
  Timer* t = Make(Record, 300);
  Make(Record, 50, false);  // disabled: does not shorten the sleep
  EXPECT_EQ(RunTimerPass(), 300u);
  gTick += 120;
  EXPECT_EQ(RunTimerPass(), 180u);
  EXPECT_TRUE(gRuns.empty());
  gTick += 180;
  EXPECT_EQ(RunTimerPass(), 300u);  // ran; its whole period is next
  EXPECT_EQ(gRuns, std::vector<Timer*>{t});

  SetTimerPeriod(t, 5000);  // longer than a second: still wakes every second
  EXPECT_EQ(RunTimerPass(), 1000u);
  gTick += 4999;
  RunTimerPass();
  EXPECT_EQ(gRuns.size(), 1u);
  gTick += 1;
  RunTimerPass();
  EXPECT_EQ(gRuns.size(), 2u);
}

TEST_F(TimerPass, PeriodZeroRunsOnEveryPassWithoutSleeping) {
  Timer* t = Make(Record, 0);
  EXPECT_EQ(RunTimerPass(), 0u);
  EXPECT_EQ(RunTimerPass(), 0u);
  EXPECT_EQ(gRuns, (std::vector<Timer*>{t, t}));
}

TEST_F(TimerPass, EnableKeepsTheLastRunAndAPeriodChangeRestartsIt) {
  Timer* t = Make(Record, 100, false);
  gTick += 500;
  EnableTimer(t);  // long overdue: runs at once
  RunTimerPass();
  EXPECT_EQ(gRuns.size(), 1u);
  gTick += 90;
  SetTimerPeriod(t, 100);  // counts again from now
  gTick += 90;
  RunTimerPass();
  EXPECT_EQ(gRuns.size(), 1u);
  gTick += 10;
  RunTimerPass();
  EXPECT_EQ(gRuns.size(), 2u);
  DisableTimer(t);
  gTick += 1000;
  EXPECT_EQ(RunTimerPass(), 1000u);
  EXPECT_EQ(gRuns.size(), 2u);
}

TEST_F(TimerPass, ASlowCallbackCountsItsPeriodFromItsEnd) {
  Timer* slow = Make(Slow, 100);
  slow->context = reinterpret_cast<void*>(uintptr_t{250});  // longer than its period
  gTick += 100;
  EXPECT_EQ(RunTimerPass(), 100u);
  EXPECT_EQ(slow->lastRun, gTick);  // the end of the callback, not its start
  gTick += 99;
  RunTimerPass();
  EXPECT_EQ(gRuns.size(), 1u);  // no catching up
}

TEST_F(TimerPass, ACallbackThatChangesItsPeriodSleepsByTheNewOne) {
  Timer* t = Make(Retune, 400);
  t->context = reinterpret_cast<void*>(uintptr_t{25});
  gTick += 400;
  EXPECT_EQ(RunTimerPass(), 25u);
  t->context = reinterpret_cast<void*>(uintptr_t{700});
  gTick += 25;
  EXPECT_EQ(RunTimerPass(), 700u);
  EXPECT_EQ(gRuns, (std::vector<Timer*>{t, t}));
}

TEST_F(TimerPass, TheTickMayWrap) {
  gTick = 0xFFFFFFC0u;
  Timer* t = Make(Record, 0x80);
  gTick = 0x30;  // 0x70 later, across the wrap
  EXPECT_EQ(RunTimerPass(), 0x10u);
  gTick = 0x40;
  RunTimerPass();
  EXPECT_EQ(gRuns, std::vector<Timer*>{t});
}

TEST_F(TimerPass, NoCallbackRunsWhileHeld) {
  Make(Record, 0);
  SuspendTimerThread();  // no callback in progress: returns at once
  EXPECT_EQ(RunTimerPass(), 0u);
  EXPECT_TRUE(gRuns.empty());
  ResumeTimerThread();
  RunTimerPass();
  EXPECT_EQ(gRuns.size(), 1u);
}

}  // namespace
