/*
 * Converts between the host's time record and eight packed BCD bytes, one byte to a field in the
 * same order both ways; neither direction checks ranges.
 */
#include "core/cpu/cputime.h"

namespace {

uint16_t FromBcd(uint8_t value) { return static_cast<uint16_t>((value >> 4) * 10 + (value & 15)); }

// Hundreds are dropped: 123 gives 0x23.
uint8_t ToBcd(unsigned value) { return static_cast<uint8_t>(((value / 10) % 10) << 4 | value % 10); }

}  // namespace

CpuDateTime DecodeCpuTime(const uint8_t bcd[8]) {
  CpuDateTime time;
  time.milliseconds = static_cast<uint16_t>(FromBcd(bcd[0]) * 10);
  time.second = FromBcd(bcd[1]);
  time.minute = FromBcd(bcd[2]);
  time.hour = FromBcd(bcd[3]);
  time.dayOfWeek = FromBcd(bcd[4]) == 7 ? 0 : FromBcd(bcd[4]);
  time.day = FromBcd(bcd[5]);
  time.month = FromBcd(bcd[6]);
  time.year = static_cast<uint16_t>(FromBcd(bcd[7]) + 1900);
  // Two digits of 79 give 1979 and so 2079; 80 stays 1980.
  if (time.year < 1980) time.year += 100;
  return time;
}

void EncodeCpuTime(const CpuDateTime& time, uint8_t bcd[8]) {
  // 459 ms become 45 hundredths, stored as 0x45.
  bcd[0] = ToBcd(time.milliseconds / 10);
  bcd[1] = ToBcd(time.second);
  bcd[2] = ToBcd(time.minute);
  bcd[3] = ToBcd(time.hour);
  bcd[4] = ToBcd(time.dayOfWeek == 0 ? 7 : time.dayOfWeek);
  bcd[5] = ToBcd(time.day);
  bcd[6] = ToBcd(time.month);
  bcd[7] = ToBcd(time.year % 100);
}
