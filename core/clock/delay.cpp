// The calibrated microsecond busy-wait: readings of the tick counter only
// spend time; the count of readings measures it.
#include <atomic>

#include "core/clock/clock.h"
#include "core/platform/platform.h"

namespace {
// Tenths of a nanosecond per reading of the tick counter.
std::atomic<uint32_t> gCalibration{0};
}  // namespace

void CalibrateDelay() {
  if (gCalibration != 0) return;
  uint32_t start = gHost->TickMs();
  uint32_t from;
  while ((from = gHost->TickMs()) == start) {
  }
  uint64_t readings = 0;
  uint32_t to;
  do {
    to = gHost->TickMs();
    readings++;
  } while (to == from);
  uint64_t calibration = (static_cast<uint64_t>(to - from) * 10000000ull + readings / 2) / readings;
  // A counter that changes faster than it can be read would give 0, and a
  // delay that never ends.
  if (calibration == 0) calibration = 1;
  if (calibration > UINT32_MAX) calibration = UINT32_MAX;
  gCalibration = static_cast<uint32_t>(calibration);
}

uint32_t DelayCalibration() { return gCalibration; }

void DelayMicroseconds(uint16_t microseconds) {
  if (gCalibration == 0) CalibrateDelay();
  uint64_t target = static_cast<uint64_t>(microseconds) * 10000u;
  uint64_t spent = 0;
  uint32_t step = gCalibration;
  do {
    (void)gHost->TickMs();
    spent += step;
  } while (spent < target);
}
