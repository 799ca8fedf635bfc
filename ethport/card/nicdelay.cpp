// Busy-wait delays calibrated against the system tick.
#include "ethport/card/niccard.h"

namespace {
const NicTimeSource* gTime;
uint32_t LoopsPerMicrosecond;
bool Calibrated;

// One loop iteration: it reads the tick, as calibration measured it.
inline uint64_t Tick() { return gTime->TickCount(gTime->context); }
}  // namespace

void NicSetTimeSource(const NicTimeSource* time) {
  gTime = time;
  Calibrated = false;
  LoopsPerMicrosecond = 0;
}

bool NicDelayCalibrated() { return Calibrated; }

// Counts loop iterations over one tick. The tick advances only below the
// clock's level, so calibration refuses to run where it cannot (it would
// wait for ever); the delays then stall through the platform.
void CalibrateDelay() {
  if (gTime == nullptr || !gTime->TickCanAdvance(gTime->context)) {
    return;
  }
  gTime->RaiseForCalibration(gTime->context, true);
  uint64_t start = Tick();
  uint64_t now;
  while ((now = Tick()) == start) {
  }
  uint64_t iterations = 0;
  while (Tick() == now) {
    ++iterations;
  }
  gTime->RaiseForCalibration(gTime->context, false);
  uint32_t tick = gTime->TickMicroseconds(gTime->context);
  if (tick == 0) {
    tick = 1;
  }
  uint64_t loops = (iterations + 1) / tick;
  LoopsPerMicrosecond = loops == 0 ? 1 : static_cast<uint32_t>(loops);
  Calibrated = true;
}

void UsecDelay(uint32_t microseconds) {
  if (!Calibrated) {
    CalibrateDelay();
  }
  if (!Calibrated) {
    if (gTime != nullptr) {
      gTime->Stall(gTime->context, microseconds);
    }
    return;
  }
  uint64_t loops = static_cast<uint64_t>(microseconds) * LoopsPerMicrosecond;
  for (uint64_t i = 0; i < loops; ++i) {
    (void)Tick();
  }
}

void MsecDelay(uint32_t milliseconds) { UsecDelay(1000 * milliseconds); }
