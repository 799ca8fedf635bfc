// Sanity timer. The tick is the timer's own 125 ms period rather than a
// sleep inside the callback, so a running counter never holds up the other
// timers of the shared thread; a counter that reaches zero disables the
// timer instead of leaving a period-0 timer that would run without pause.
#include "devices/ethernet/sanitytimer.h"

const uint32_t SANITY_PERIOD_TICKS[SANITY_PERIODS] = {2, 8, 32, 128, 480, 1920, 7680, 30720};

namespace {

void Run(SanityTimer* sanity, uint32_t ticks) {
  sanity->counter = ticks;
  EnableTimer(sanity->timer);
}

void Stop(SanityTimer* sanity) {
  sanity->counter = 0;
  DisableTimer(sanity->timer);
}

}  // namespace

void SanityTimerInit(SanityTimer* sanity, Timer* timer) {
  sanity->timer = timer;
  sanity->counter = 0;
  SetTimerPeriod(timer, SANITY_TICK_MS);
  DisableTimer(timer);
  if (sanity->freeRunning) {
    sanity->period = SANITY_PERIOD_TICKS[SANITY_POWER_UP_INDEX];
    Run(sanity, sanity->period);
  }
}

void SanityTimerSetPeriod(uint32_t index, SanityTimer* sanity) {
  sanity->period = SANITY_PERIOD_TICKS[index % SANITY_PERIODS];
  if (sanity->counter == 0 && !sanity->freeRunning)
    Stop(sanity);
  else
    Run(sanity, sanity->period);
}

void SanityTimerEnable(SanityTimer* sanity, bool on) {
  if ((sanity->counter != 0) == on) return;
  if (!on && !sanity->freeRunning)
    Stop(sanity);
  else
    Run(sanity, sanity->period);
}

void SanityTimerTick(Timer* timer) {
  SanityTimer* sanity = static_cast<SanityTimer*>(timer->context);
  if (sanity->counter != 0) {
    sanity->counter--;
    if (sanity->counter == 0 && !sanity->freeRunning) DisableTimer(timer);
  } else if (sanity->freeRunning) {
    sanity->counter = SANITY_PERIOD_TICKS[SANITY_POWER_UP_INDEX];
  }
}
