// The PDP-11's time of day as the CPU unit's time requests carry it: eight
// BCD bytes (hundredths, seconds, minutes, hours, day of the week 1 Monday
// to 7 Sunday, day, month, two-digit year), and the host's clock behind
// one replaceable pair of calls.
#pragma once
#include <cstdint>

// A local time as the host keeps it (the fields of the system's own time
// record).
struct CpuDateTime {
  uint16_t year;          // full year
  uint16_t month;         // 1-12
  uint16_t dayOfWeek;     // 0 Sunday to 6 Saturday
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// BCD bytes to the host's form: year 80-99 are 1980-1999, 00-79 are
// 2000-2079; day of the week 7 becomes Sunday (0).
CpuDateTime DecodeCpuTime(const uint8_t bcd[8]);
// The host's form to BCD bytes: hundredths from the milliseconds, Sunday as
// 7, the year modulo 100.
void EncodeCpuTime(const CpuDateTime& time, uint8_t bcd[8]);

// The host's local clock. The program uses the system's; tests put their
// own in place so that they never change the machine's clock.
struct HostClock {
  void (*GetLocal)(CpuDateTime* out);
  bool (*SetLocal)(const CpuDateTime& time);
};
extern const HostClock* gHostClock;
