// The programming word of the board's clock synthesiser: an oscillator at
// 2 x P x reference / Q, divided by 2^M.
#include <cmath>

#include "core/clock/clock.h"

namespace {
// Oscillator range thresholds; the range index I counts those not above
// the oscillator frequency.
const double OSCILLATOR_RANGES[] = {42.5, 47.5, 53.5, 58.5, 62.5, 68.5, 69.0, 82.0,
                                    87.0, 92.0, 92.1, 105.0, 115.0, 120.0, 120.0};
}  // namespace

uint32_t ClockSynthWord(double* mhz, double referenceMhz, uint16_t scale) {
  if (!(referenceMhz >= 1.0 && referenceMhz <= 60.0) || scale > 2) return 0;
  double f = static_cast<double>(1u << scale) * *mhz;
  if (!(f >= 0.3125 && f <= 100.0)) return 0;
  uint32_t m = 0;
  while (f < 40.0) {
    f *= 2.0;
    m++;
  }
  uint32_t range = 0;
  for (double threshold : OSCILLATOR_RANGES) {
    if (threshold <= f) range++;
  }
  int qFirst = 60 - static_cast<int>(60.0 - referenceMhz);  // the reference rounded up
  if (qFirst < 3) qFirst = 3;
  int qLast = static_cast<int>(5.0 * referenceMhz);
  if (qLast > 129) qLast = 129;
  double bestDistance = f, bestFrequency = 0.0;
  int bestP = 0, bestQ = 0;
  for (int q = qFirst; q <= qLast; q++) {
    int p = static_cast<int>(q * f / (2.0 * referenceMhz) + 0.5);
    if (p < 4 || p > 130) continue;
    double produced = 2.0 * p * referenceMhz / q;
    double distance = std::fabs(produced - f);
    if (distance < bestDistance) {
      bestDistance = distance;
      bestFrequency = produced;
      bestP = p;
      bestQ = q;
    }
  }
  // No Q of the range gives a usable P (a reference far below the board's):
  // refused like any other impossible request.
  if (bestQ == 0) return 0;
  *mhz = bestFrequency / static_cast<double>(1u << (scale + m));
  return static_cast<uint32_t>(bestQ - 2) | m << 7 | 1u << 10 | static_cast<uint32_t>(bestP - 3) << 11 | range << 18;
}
