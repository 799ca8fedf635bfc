// The board's two clocks (x86 and J11): their state, the defaults and ranges
// of each board kind, the J11 divisor of the PCI boards, the programming word
// of the clock synthesiser, and the calibrated microsecond busy-wait.
//
// Frequencies are in MHz. The X86Crystal, J11Crystal and Performance
// settings write the state during the configuration passes; identification
// and bring-up apply the defaults (ApplyCrystalDefaults) and read the result.
#pragma once
#include <cstdint>

struct ClockState {
  double x86Crystal;
  double x86Minimum, x86Maximum;
  bool x86NotGiven;          // no X86Crystal setting was accepted
  double j11Crystal;
  double j11Minimum, j11Maximum;
  bool j11NotGiven;          // no J11Crystal or Performance setting was accepted
  bool performanceMaximum;   // Performance = Maximum: the kind's highest J11 clock
  uint16_t j11Divisor;       // PCI kinds: J11 clock = 2 x x86 clock / divisor
  double synthReference;     // non-PCI kinds: reference of the clock synthesiser
  uint16_t x86Scale, j11Scale;  // power of two the synthesiser runs above each clock
  double performanceFactor;  // scale of the Performance setting: 2.0 on kind 1, else 1.0
  bool serviceMode;          // /V with the service access value: wider ranges
  uint16_t boardKind;        // the stored board kind; 0: none yet
  uint16_t firmwareRevision; // PCI kinds: low 16 bits of the board's type word
};

// Written on the main thread during start-up only.
extern ClockState gClock;

// The state as the program starts: both clocks not given, no board kind.
void ResetClockState();

// Asked for the board kind when ApplyCrystalDefaults(0) finds none stored;
// the board access library points it at GetBoardKind (-1: the call failed).
extern int16_t (*gClockBoardKindQuery)();

// Sets the ranges and defaults of the kind (0: the stored kind, else
// gClockBoardKindQuery) and stores the kind used. Kinds outside 1 to 8
// change nothing. PCI kinds may end the program with the ratio message.
void ApplyCrystalDefaults(uint16_t kind);
// The PCI part: ranges, then both clocks and the divisor from the settings.
void FitPciCrystals(double x86Default, double j11Default, double j11Design, double j11Maximum);

// The synthesiser's programming word for *mhz (bits 0-6 Q-2, 7-9 M, bit 10
// set, 11-17 P-3, 18-21 I); *mhz becomes the frequency produced. 0, with
// *mhz unchanged, when the request is refused.
uint32_t ClockSynthWord(double* mhz, double referenceMhz, uint16_t scale);

// Measures the cost of one reading of the tick counter (once).
void CalibrateDelay();
// Busy-waits about that long; any thread.
void DelayMicroseconds(uint16_t microseconds);
// The calibration in tenths of a nanosecond per reading; 0 before CalibrateDelay.
uint32_t DelayCalibration();
