/*
 * Works out the x86 and J11 clocks in gClock for a board kind. ApplyCrystalDefaults is the entry:
 * kinds 1 to 4 take ranges and defaults from a table, while kinds 5 to 8 go through
 * FitPciCrystals, where one divisor ties the two clocks together. The crystals, their NotGiven
 * flags, the service mode and the firmware revision must be set beforehand, since they choose the
 * path taken.
 */
#include "core/clock/clock.h"

#include <cmath>

#include "core/hooks.h"

namespace {

// Defaults and ranges of the non-PCI kinds 1 to 4 (service-mode ranges apart).
struct IsaClocks {
  double x86Minimum, x86Maximum, x86ServiceMinimum, x86ServiceMaximum, x86Default;
  double j11Minimum, j11Maximum, j11ServiceMinimum, j11ServiceMaximum, j11Default, j11PerformanceMaximum;
  double reference;
  uint16_t x86Scale, j11Scale;
  double performanceFactor;
};

constexpr double X86_ISA_MAXIMUM = 33.3333;  // the double 0x4040AAA9930BE0DF
// Indexed by kind - 1; the values are positional and must follow the field order of IsaClocks.
const IsaClocks ISA_CLOCKS[4] = {
    {20.0, 40.0, 0.3125, 60.0, 40.0, 1.0, 18.0, 0.15625, 27.0, 18.0, 18.0, 32.0, 0, 1, 2.0},
    {0.3125, X86_ISA_MAXIMUM, 0.3125, 60.0, X86_ISA_MAXIMUM, 0.3125, 24.0, 0.15625, 27.0, 18.0, 24.0, 24.0, 0, 0, 1.0},
    {0.3125, X86_ISA_MAXIMUM, 0.3125, 60.0, X86_ISA_MAXIMUM, 0.3125, 20.0, 0.15625, 27.0, 18.0, 20.0, 24.0, 0, 0, 1.0},
    {0.3125, X86_ISA_MAXIMUM, 0.3125, 60.0, X86_ISA_MAXIMUM, 0.3125, 10.0, 0.15625, 27.0, 9.0, 10.0, 24.0, 0, 0, 1.0},
};

// The PCI kinds 5 to 8: x86 default, J11 default, J11 design clock, J11 maximum.
struct PciClocks {
  double x86Default, j11Default, j11Design, j11Maximum;
};
const PciClocks PCI_CLOCKS[4] = {{36, 36, 36, 36}, {27, 27, 27, 30}, {36, 18, 18, 20}, {36, 9, 9, 10}};

double Clamp(double value, double minimum, double maximum) {
  if (value < minimum) return minimum;
  if (value > maximum) return maximum;
  return value;
}

// Divisors the PCI boards can set: 2 to 33, and from firmware revision 5 on
// also multiples of 8 up to 256.
long LimitDivisor(long divisor) {
  if (divisor < 2) return 2;
  if (divisor <= 33) return divisor;
  // Values between the legal steps go down: 34 to 39 become 33, and 45 becomes 40 from revision 5
  // on but 33 before it.
  if (gClock.firmwareRevision < 5 || divisor < 40) return 33;
  if (divisor > 256) return 256;
  return divisor - divisor % 8;
}

void ApplyIsaDefaults(const IsaClocks& k) {
  gClock.synthReference = k.reference;
  gClock.x86Scale = k.x86Scale;
  gClock.j11Scale = k.j11Scale;
  gClock.performanceFactor = k.performanceFactor;
  bool service = gClock.serviceMode;
  gClock.x86Minimum = service ? k.x86ServiceMinimum : k.x86Minimum;
  gClock.x86Maximum = service ? k.x86ServiceMaximum : k.x86Maximum;
  gClock.j11Minimum = service ? k.j11ServiceMinimum : k.j11Minimum;
  gClock.j11Maximum = service ? k.j11ServiceMaximum : k.j11Maximum;
  if (gClock.x86NotGiven) gClock.x86Crystal = k.x86Default;
  if (gClock.j11NotGiven) {
    gClock.j11Crystal = k.j11Default;
  } else if (gClock.performanceMaximum) {
    gClock.j11Crystal = k.j11PerformanceMaximum;
  } else if (gClock.j11Crystal > gClock.j11Maximum) {
    gClock.j11Crystal = k.j11Default;
  }
}

constexpr ClockState InitialClockState() {
  ClockState state{};
  // Both flags must start true, or the zeroed crystals would count as settings of 0 MHz.
  state.x86NotGiven = true;
  state.j11NotGiven = true;
  state.performanceFactor = 1.0;
  return state;
}

}  // namespace

ClockState gClock = InitialClockState();
int16_t (*gClockBoardKindQuery)();

void ResetClockState() { gClock = InitialClockState(); }

void ApplyCrystalDefaults(uint16_t kind) {
  if (kind == 0) {
    if (gClock.boardKind) {
      kind = gClock.boardKind;
    } else if (gClockBoardKindQuery) {
      int16_t asked = gClockBoardKindQuery();
      // A failed query (-1) becomes kind 0, which returns below with the state untouched.
      kind = asked > 0 ? static_cast<uint16_t>(asked) : 0;
    }
  }
  if (kind < 1 || kind > 8) return;
  // Stored so that a later call with kind 0 reuses it without asking the board.
  gClock.boardKind = kind;
  if (kind <= 4) {
    ApplyIsaDefaults(ISA_CLOCKS[kind - 1]);
    return;
  }
  gClock.synthReference = 32.0;
  gClock.x86Scale = 0;
  gClock.performanceFactor = 1.0;
  const PciClocks& k = PCI_CLOCKS[kind - 5];
  FitPciCrystals(k.x86Default, k.j11Default, k.j11Design, k.j11Maximum);
}

void FitPciCrystals(double x86Default, double j11Default, double j11Design, double j11Maximum) {
  bool service = gClock.serviceMode;
  gClock.x86Maximum = service ? 50.0 : 36.0;
  gClock.x86Minimum = service ? 4.0 : 16.0;
  gClock.j11Maximum = service ? 50.0 : j11Maximum;
  // The lowest J11 clock is twice the lowest x86 clock over the largest divisor: 2 * 16 / 33
  // before revision 5 and 2 * 16 / 256 = 0.125 after it, with 4 in place of 16 in service mode.
  if (gClock.firmwareRevision < 5) {
    gClock.j11Minimum = service ? 8.0 / 33.0 : 32.0 / 33.0;
  } else {
    gClock.j11Minimum = service ? 0.03125 : 0.125;
  }

  if (gClock.j11NotGiven && gClock.x86NotGiven) {
    gClock.x86Crystal = x86Default;
    gClock.j11Crystal = j11Default;
    // The table's defaults give whole divisors: 2 for 36 and 36, 4 for 36 and 18, 8 for 36 and 9.
    gClock.j11Divisor = static_cast<uint16_t>(std::lround(2.0 * x86Default / j11Default));
    return;
  }
  if (gClock.j11NotGiven) {
    gClock.x86Crystal = Clamp(gClock.x86Crystal, gClock.x86Minimum, gClock.x86Maximum);
    // Rounded up so that the J11 does not run above its design clock: an x86 at 30 with a design
    // clock of 18 gives 3.33, so divisor 4 and a J11 at 15.
    long divisor = LimitDivisor(static_cast<long>(std::ceil(2.0 * gClock.x86Crystal / j11Design)));
    gClock.j11Divisor = static_cast<uint16_t>(divisor);
    gClock.j11Crystal = 2.0 * gClock.x86Crystal / static_cast<double>(divisor);
    return;
  }
  if (gClock.performanceMaximum) gClock.j11Crystal = j11Maximum;
  gClock.j11Crystal = Clamp(gClock.j11Crystal, gClock.j11Minimum, gClock.j11Maximum);
  if (gClock.x86NotGiven) {
    // 72 is twice the normal x86 maximum of 36, and rounding down keeps the x86 within it: a J11
    // at 20 gives 3.6, so divisor 3 and an x86 at 30.
    long divisor = LimitDivisor(static_cast<long>(std::floor(72.0 / gClock.j11Crystal)));
    gClock.j11Divisor = static_cast<uint16_t>(divisor);
    gClock.x86Crystal = static_cast<double>(divisor) * gClock.j11Crystal / 2.0;
    return;
  }
  gClock.x86Crystal = Clamp(gClock.x86Crystal, gClock.x86Minimum, gClock.x86Maximum);
  double ratio = 2.0 * gClock.x86Crystal / gClock.j11Crystal;
  long divisor = LimitDivisor(std::lround(ratio));
  double d = static_cast<double>(divisor);
  // With both clocks given, their ratio may miss a legal divisor by 0.1 percent at most. 36 and 10
  // give 7.2, which is too far from 7, and the program ends; 36 and 10.28 give about 7.004 and
  // pass.
  if (std::fabs(ratio - d) / d > 0.001) {
    if (gClock.firmwareRevision < 5) {
      FatalExit("Illegal X86Crystal / J11Crystal ratio:\n%6.4f = 2 * X86Crystal / J11Crystal = 2 * %6.4f / %6.4f\n"
                "^^^^^^ This value must be an integer in the range %d to %d.",
                ratio, gClock.x86Crystal, gClock.j11Crystal, 2, 33);
    }
    FatalExit("Illegal X86Crystal / J11Crystal ratio:\n%6.4f = 2 * X86Crystal / J11Crystal = 2 * %6.4f / %6.4f\n"
              "^^^^^^ This value must be an integer in the range %d to %d\n"
              "       or an integer divisible by %d and less than or equal to %d\n",
              ratio, gClock.x86Crystal, gClock.j11Crystal, 2, 33, 8, 256);
  }
  gClock.j11Divisor = static_cast<uint16_t>(divisor);
  // Moves both clocks to the nearest pair, by least squares, that fits the divisor exactly. With
  // divisor 7, 36 and 10.28 become about 35.9985 and 10.2853. The x86 clock is derived from the
  // new J11 clock, so the order of these two lines matters.
  gClock.j11Crystal = (2.0 * d * gClock.x86Crystal + 4.0 * gClock.j11Crystal) / (d * d + 4.0);
  gClock.x86Crystal = d * gClock.j11Crystal / 2.0;
}
