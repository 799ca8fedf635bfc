// The sanity timer's counter and its timer's state through the PDP-11's
// commands and the ticks of the timer thread.
#include <gtest/gtest.h>

#include "core/framework/timerloop.h"
#include "devices/ethernet/sanitytimer.h"

namespace {

class Sanity : public ::testing::Test {
 protected:
  void Start(bool freeRunning) {
    sanity = {};
    sanity.freeRunning = freeRunning;
    Timer* timer = LinkTimer(SanityTimerTick);
    timer->context = &sanity;
    SanityTimerInit(&sanity, timer);
  }
  void Tick(uint32_t n) {
    for (uint32_t i = 0; i < n; i++) SanityTimerTick(sanity.timer);
  }
  SanityTimer sanity;
};

TEST_F(Sanity, PowerUpState) {
  Start(false);
  EXPECT_EQ(sanity.counter, 0u);
  EXPECT_EQ(sanity.timer->enabled, 0u);
  Start(true);
  EXPECT_EQ(sanity.period, 1920u);
  EXPECT_EQ(sanity.counter, 1920u);
  EXPECT_EQ(sanity.timer->enabled, 1u);
  EXPECT_EQ(sanity.timer->period, SANITY_TICK_MS);
}

TEST_F(Sanity, PeriodStartsOnlyARunningOrFreeTimer) {
  const uint32_t ticks[] = {2, 8, 32, 128, 480, 1920, 7680, 30720};
  for (uint32_t index = 0; index < 8; index++) {
    Start(false);
    SanityTimerSetPeriod(index, &sanity);
    EXPECT_EQ(sanity.period, ticks[index]);
    EXPECT_EQ(sanity.counter, 0u) << index;
    EXPECT_EQ(sanity.timer->enabled, 0u) << index;
    SanityTimerEnable(&sanity, true);
    Tick(1);
    SanityTimerSetPeriod(index, &sanity);  // restarts from the full period
    EXPECT_EQ(sanity.counter, ticks[index]) << index;
    EXPECT_EQ(sanity.timer->enabled, 1u) << index;
  }
}

TEST_F(Sanity, EnableAndDisable) {
  Start(false);
  SanityTimerSetPeriod(1, &sanity);
  SanityTimerEnable(&sanity, true);
  EXPECT_EQ(sanity.counter, 8u);
  Tick(3);
  SanityTimerEnable(&sanity, true);  // already running: left as it is
  EXPECT_EQ(sanity.counter, 5u);
  SanityTimerEnable(&sanity, false);
  EXPECT_EQ(sanity.counter, 0u);
  EXPECT_EQ(sanity.timer->enabled, 0u);

  Start(true);
  Tick(1);
  SanityTimerEnable(&sanity, false);  // a free-running timer cannot be stopped
  EXPECT_EQ(sanity.counter, 1920u);
  EXPECT_EQ(sanity.timer->enabled, 1u);
}

TEST_F(Sanity, CounterReachingZero) {
  Start(false);
  SanityTimerSetPeriod(0, &sanity);
  SanityTimerEnable(&sanity, true);
  Tick(2);
  EXPECT_EQ(sanity.counter, 0u);
  EXPECT_EQ(sanity.timer->enabled, 0u);  // no timer left running at nothing to count

  Start(true);
  SanityTimerSetPeriod(0, &sanity);
  Tick(2);
  EXPECT_EQ(sanity.counter, 0u);
  EXPECT_EQ(sanity.timer->enabled, 1u);
  Tick(1);
  EXPECT_EQ(sanity.counter, 1920u);  // free running: starts over at the power-up period
}

}  // namespace
