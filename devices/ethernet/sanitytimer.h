// The DEQNA's sanity timer: a count of 125 ms ticks that the PDP-11's
// driver keeps restarting. It runs on the shared timer thread, whose timer
// the device type creates with SanityTimerTick as callback and the
// SanityTimer as context.
#pragma once
#include <cstdint>

#include "core/framework/timer.h"

constexpr uint32_t SANITY_TICK_MS = 125;
constexpr uint32_t SANITY_PERIODS = 8;
constexpr uint32_t SANITY_POWER_UP_INDEX = 5;  // 1920 ticks, 4 minutes

// Ticks of each period index: 1/4 s, 1 s, 4 s, 16 s, 1, 4, 16 and 64 min.
extern const uint32_t SANITY_PERIOD_TICKS[SANITY_PERIODS];

struct SanityTimer {
  uint32_t period;       // ticks
  uint32_t counter;      // ticks left; 0: stopped
  uint32_t freeRunning;  // the unit's W3 option is OFF
  Timer* timer;
};

// Takes the unit's timer (its context the SanityTimer); a free-running
// timer starts at the power-up period.
void SanityTimerInit(SanityTimer* sanity, Timer* timer);
// index 0..7.
void SanityTimerSetPeriod(uint32_t index, SanityTimer* sanity);
void SanityTimerEnable(SanityTimer* sanity, bool on);
// The timer thread's callback, once per tick while the counter runs.
void SanityTimerTick(Timer* timer);
