/*
 * Checks the crystal defaults, the synthesiser words and the busy-wait against figures worked out
 * beforehand. The crystal cases act on the global gClock: Prepare resets it and fills in what the
 * settings would have left, ApplyCrystalDefaults completes it, and the expectations then read its
 * fields. Because gClock and gClockBoardKindQuery outlive a case, a new case must set up the state
 * it needs and remove a query it installs. ClockSynthWord is checked apart from that state,
 * through its return value and the frequency it writes back.
 */
#include "core/clock/clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport/testing.h"

namespace {

constexpr double THIRD = 33.3333;  // x86 default and maximum of the ISA boards

// The clocks as settings left them before the defaults are applied.
struct Given {
  double x86 = 0;  // 0: not given
  double j11 = 0;
  bool maximum = false;
};

// With maximum set, the J11 clock counts as given even when j11 is 0; j11NotGiven and
// performanceMaximum then stand as a Performance Maximum line leaves them. The reset has to come
// first, since it clears what an earlier case stored.
void Prepare(const Given& given, uint16_t firmwareRevision = 5, bool service = false) {
  ResetClockState();
  gClock.serviceMode = service;
  gClock.firmwareRevision = firmwareRevision;
  if (given.x86 != 0) {
    gClock.x86Crystal = given.x86;
    gClock.x86NotGiven = false;
  }
  if (given.j11 != 0 || given.maximum) {
    gClock.j11Crystal = given.j11;
    gClock.j11NotGiven = false;
  }
  gClock.performanceMaximum = given.maximum;
}

struct IsaCase {
  uint16_t kind;
  bool service;
  Given given;
  double x86, j11;
  double x86Min, x86Max, j11Min, j11Max;
};

// Service mode widens the limits: the x86 range of kind 1 goes from 20-40 MHz to 0.3125-60 MHz. A
// J11 value given together with Maximum does not count for kind 1, so 12 yields 18. For kind 3, 22
// lies above the maximum of 20 and falls back to the default 18, not to the nearest limit.
TEST(CrystalDefaults, IsaKinds) {
  const IsaCase cases[] = {
      {1, false, {}, 40.0, 18.0, 20.0, 40.0, 1.0, 18.0},
      {1, true, {}, 40.0, 18.0, 0.3125, 60.0, 0.15625, 27.0},
      {1, false, {0, 12.0, true}, 40.0, 18.0, 20.0, 40.0, 1.0, 18.0},  // a given value with Maximum
      {2, false, {}, THIRD, 18.0, 0.3125, THIRD, 0.3125, 24.0},
      {2, false, {0, 0, true}, THIRD, 24.0, 0.3125, THIRD, 0.3125, 24.0},
      {2, false, {30.0, 22.0}, 30.0, 22.0, 0.3125, THIRD, 0.3125, 24.0},
      {2, true, {0, 26.0}, THIRD, 26.0, 0.3125, 60.0, 0.15625, 27.0},
      {3, false, {0, 0, true}, THIRD, 20.0, 0.3125, THIRD, 0.3125, 20.0},
      {3, false, {0, 22.0}, THIRD, 18.0, 0.3125, THIRD, 0.3125, 20.0},  // above the maximum: default
      {4, false, {}, THIRD, 9.0, 0.3125, THIRD, 0.3125, 10.0},
      {4, false, {0, 0, true}, THIRD, 10.0, 0.3125, THIRD, 0.3125, 10.0},
  };
  for (const IsaCase& c : cases) {
    Prepare(c.given, 0, c.service);
    ApplyCrystalDefaults(c.kind);
    std::string what = "kind " + std::to_string(c.kind) + (c.service ? " service" : "");
    EXPECT_EQ(gClock.boardKind, c.kind) << what;
    EXPECT_DOUBLE_EQ(gClock.x86Crystal, c.x86) << what;
    EXPECT_DOUBLE_EQ(gClock.j11Crystal, c.j11) << what;
    EXPECT_DOUBLE_EQ(gClock.x86Minimum, c.x86Min) << what;
    EXPECT_DOUBLE_EQ(gClock.x86Maximum, c.x86Max) << what;
    EXPECT_DOUBLE_EQ(gClock.j11Minimum, c.j11Min) << what;
    EXPECT_DOUBLE_EQ(gClock.j11Maximum, c.j11Max) << what;
  }
  // Pins the exact bits of the constant, which a comparison with a tolerance would not. The low
  // byte stands first, so the check holds on a little-endian host.
  EXPECT_EQ(memcmp(&THIRD, "\xDF\xE0\x0B\x93\xA9\xAA\x40\x40", 8), 0);  // 0x4040AAA9930BE0DF
}

TEST(CrystalDefaults, SynthesiserSetUpPerKind) {
  struct Case {
    uint16_t kind;
    double reference, factor;
    uint16_t x86Scale, j11Scale;
  };
  const Case cases[] = {{1, 32.0, 2.0, 0, 1}, {2, 24.0, 1.0, 0, 0}, {4, 24.0, 1.0, 0, 0}, {6, 32.0, 1.0, 0, 0}};
  for (const Case& c : cases) {
    Prepare({});
    ApplyCrystalDefaults(c.kind);
    EXPECT_DOUBLE_EQ(gClock.synthReference, c.reference) << c.kind;
    EXPECT_DOUBLE_EQ(gClock.performanceFactor, c.factor) << c.kind;
    EXPECT_EQ(gClock.x86Scale, c.x86Scale) << c.kind;
    // The j11Scale of kind 6 is not compared; the 0 in its row only fills the column.
    if (c.kind < 5) {
      EXPECT_EQ(gClock.j11Scale, c.j11Scale) << c.kind;
    }
  }
}

// The expected clocks and the divisor are tied together: x86 = j11 x divisor / 2 in each row, so a
// new row has to satisfy this too.
struct PciCase {
  const char* what;
  uint16_t kind;
  uint16_t revision;
  bool service;
  Given given;
  double x86, j11;
  uint16_t divisor;
};

TEST(CrystalDefaults, PciKinds) {
  // With only J11 9.5 given, divisor 7 yields 9.5 x 7 / 2 = 33.25; 8 would yield 38, above the
  // maximum of 36. With only x86 20 on kind 8, 2 x 20 / 9 = 4.44 goes up to 5, and 40 / 5 = 8. In
  // the nearly consistent row both clocks move: 18.002 is (2 x 36 + 18.01) / 5, and x86 becomes
  // 36.004.
  const PciCase cases[] = {
      {"kind 5 defaults", 5, 5, false, {}, 36.0, 36.0, 2},
      {"kind 6 defaults", 6, 5, false, {}, 27.0, 27.0, 2},
      {"kind 7 defaults", 7, 5, false, {}, 36.0, 18.0, 4},
      {"kind 8 defaults", 8, 4, false, {}, 36.0, 9.0, 8},
      {"only J11 9.5", 5, 5, false, {0, 9.5}, 33.25, 9.5, 7},
      {"only x86 30: divisor rounded up", 5, 5, false, {30.0, 0}, 30.0, 30.0, 2},
      {"only x86 20", 8, 5, false, {20.0, 0}, 20.0, 8.0, 5},
      {"only x86 40 clamped", 7, 5, false, {40.0, 0}, 36.0, 18.0, 4},
      {"both, r = 72 from revision 5", 5, 5, false, {36.0, 1.0}, 36.0, 1.0, 72},
      {"both, nearly consistent", 7, 5, false, {36.0, 18.01}, 4 * 18.002 / 2, 18.002, 4},
      {"Maximum", 7, 5, false, {0, 0, true}, 30.0, 20.0, 3},
      {"J11 clamped up, divisor capped", 5, 5, false, {0, 0.01}, 16.0, 0.125, 256},
      {"J11 clamped up, revision 4", 5, 4, false, {0, 0.5}, 32.0 / 33.0 * 33 / 2, 32.0 / 33.0, 33},
      {"service mode range", 5, 5, true, {48.0, 0}, 48.0, 32.0, 3},
  };
  for (const PciCase& c : cases) {
    Prepare(c.given, c.revision, c.service);
    ApplyCrystalDefaults(c.kind);
    EXPECT_NEAR(gClock.x86Crystal, c.x86, 1e-9) << c.what;
    EXPECT_NEAR(gClock.j11Crystal, c.j11, 1e-9) << c.what;
    EXPECT_EQ(gClock.j11Divisor, c.divisor) << c.what;
  }
}

// The J11 minimum follows from the x86 minimum and the largest divisor, 33 at revision 4 and 256
// at revision 5: 2 x 16 / 33 = 32/33 and 2 x 16 / 256 = 0.125. In service mode the x86 minimum is
// 4, which gives 8/33 and 0.03125.
TEST(CrystalDefaults, PciRanges) {
  Prepare({}, 4);
  ApplyCrystalDefaults(6);
  EXPECT_DOUBLE_EQ(gClock.x86Minimum, 16.0);
  EXPECT_DOUBLE_EQ(gClock.x86Maximum, 36.0);
  EXPECT_DOUBLE_EQ(gClock.j11Minimum, 32.0 / 33.0);
  EXPECT_DOUBLE_EQ(gClock.j11Maximum, 30.0);
  Prepare({}, 4, true);
  ApplyCrystalDefaults(6);
  EXPECT_DOUBLE_EQ(gClock.x86Minimum, 4.0);
  EXPECT_DOUBLE_EQ(gClock.x86Maximum, 50.0);
  EXPECT_DOUBLE_EQ(gClock.j11Minimum, 8.0 / 33.0);
  EXPECT_DOUBLE_EQ(gClock.j11Maximum, 50.0);
  Prepare({}, 5, true);
  ApplyCrystalDefaults(6);
  EXPECT_DOUBLE_EQ(gClock.j11Minimum, 0.03125);
  Prepare({}, 5);
  ApplyCrystalDefaults(6);
  EXPECT_DOUBLE_EQ(gClock.j11Minimum, 0.125);
}

TEST(CrystalDefaults, IllegalRatioEndsTheProgram) {
  // 2 x 36 / 1.2 = 60 is an integer but above 33 and not divisible by 8, so even revision 5
  // refuses it.
  Prepare({36.0, 1.2}, 5);
  HookCall call = ExpectHook([] { ApplyCrystalDefaults(5); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message,
            "Illegal X86Crystal / J11Crystal ratio:\n60.0000 = 2 * X86Crystal / J11Crystal = 2 * 36.0000 / 1.2000\n"
            "^^^^^^ This value must be an integer in the range 2 to 33\n"
            "       or an integer divisible by 8 and less than or equal to 256\n");
  // A ratio of 72 is divisible by 8 and legal at revision 5; revision 4 refuses it, and its
  // message lacks the second rule and the final line break.
  Prepare({36.0, 1.0}, 4);
  call = ExpectHook([] { ApplyCrystalDefaults(5); });
  EXPECT_EQ(call.message,
            "Illegal X86Crystal / J11Crystal ratio:\n72.0000 = 2 * X86Crystal / J11Crystal = 2 * 36.0000 / 1.0000\n"
            "^^^^^^ This value must be an integer in the range 2 to 33.");
}

// The steps build on each other: without a Prepare between them, the kind stored by one call is
// what the next call finds.
TEST(CrystalDefaults, StoredKindAndQuery) {
  Prepare({});
  ApplyCrystalDefaults(0);  // no kind stored, nobody to ask
  EXPECT_EQ(gClock.boardKind, 0);
  EXPECT_DOUBLE_EQ(gClock.x86Crystal, 0.0);
  gClockBoardKindQuery = [] { return static_cast<int16_t>(3); };
  ApplyCrystalDefaults(0);
  EXPECT_EQ(gClock.boardKind, 3);
  EXPECT_DOUBLE_EQ(gClock.j11Maximum, 20.0);
  gClockBoardKindQuery = [] { return static_cast<int16_t>(-1); };
  ApplyCrystalDefaults(0);  // the stored kind wins over the query
  EXPECT_EQ(gClock.boardKind, 3);
  // The reset drops the stored kind 3, so this time the query is asked, and its -1 leaves the kind
  // at 0.
  Prepare({});
  ApplyCrystalDefaults(0);  // the query failed
  EXPECT_EQ(gClock.boardKind, 0);
  // The query is a global and would otherwise still answer in later cases.
  gClockBoardKindQuery = nullptr;
  ApplyCrystalDefaults(9);
  EXPECT_EQ(gClock.boardKind, 0);
}

// The first word adds up as Q - 2 = 0x1E, the fixed bit 0x400 and (20 - 3) << 11 = 0x8800,
// together 0x8C1E. P 40 with Q 64 would also give 40 MHz exactly, but a later pair replaces the
// best one only when it is closer, so the lowest Q stays.
TEST(ClockSynthWord, WordsWorkedByHand) {
  struct Case {
    double mhz, reference;
    uint16_t scale;
    uint32_t word;
    double produced;
  };
  const Case cases[] = {
      {40.0, 32.0, 0, 0x8C1E, 40.0},       // P 20, Q 32, M 0, I 0
      {18.0, 32.0, 1, 0x1D0C9E, 18.0},     // kind 1's J11: f 36 doubled once, I 7, P 36, Q 32
      {18.0, 24.0, 0, 0x1D0D16, 18.0},     // M 2, P 36, Q 24
      {THIRD, 24.0, 0, 0x157CA2, 100.0 / 3},  // M 1, I 5, best pair P 50, Q 36
      {1.23, 32.0, 2, 0x1FC662, 1.23},     // M 4, I 7, P 123, Q 100
  };
  for (const Case& c : cases) {
    double mhz = c.mhz;
    EXPECT_EQ(ClockSynthWord(&mhz, c.reference, c.scale), c.word) << c.mhz;
    // The frequency is passed in and out: the call replaces the request with what the chosen P and
    // Q really produce, as 33.3333 becomes 100 / 3.
    EXPECT_NEAR(mhz, c.produced, 1e-9) << c.mhz;
  }
}

TEST(ClockSynthWord, RefusedRequests) {
  struct Case {
    double mhz, reference;
    uint16_t scale;
  };
  // The limits apply after scaling: 60 MHz with scale 1 counts as 120, above 100. With reference
  // 1, Q runs only from 3 to 5, and 100 MHz would need P from 150 to 250, above the limit of 130.
  const Case cases[] = {
      {18.0, 0.5, 0}, {18.0, 60.5, 0}, {18.0, 32.0, 3}, {60.0, 32.0, 1}, {0.3, 32.0, 0},
      {100.0, 1.0, 0},  // no Q of the range gives a usable P
  };
  for (const Case& c : cases) {
    double mhz = c.mhz;
    EXPECT_EQ(ClockSynthWord(&mhz, c.reference, c.scale), 0u) << c.mhz << " " << c.reference;
    // A refusal leaves the caller's frequency as it was, hence the exact comparison.
    EXPECT_EQ(mhz, c.mhz);
  }
}

// A nonzero calibration makes the second CalibrateDelay return at once. A delay of 0 still takes
// one reading before its loop ends.
TEST(Delay, CalibratedOnceAndZeroReturns) {
  CalibrateDelay();
  uint32_t calibration = DelayCalibration();
  EXPECT_GT(calibration, 0u);
  CalibrateDelay();
  EXPECT_EQ(DelayCalibration(), calibration);
  DelayMicroseconds(0);
  DelayMicroseconds(50);
}

}  // namespace
