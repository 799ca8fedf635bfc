// The time requests' BCD bytes both ways.
#include "core/cpu/cputime.h"

#include <gtest/gtest.h>

TEST(CpuTime, BcdBytesBecomeTheHostsLocalTime) {
  struct Case {
    uint8_t bcd[8];
    CpuDateTime expected;
  } cases[] = {
      // Thursday 31 December 1998, 12:30:00.500
      {{0x50, 0x00, 0x30, 0x12, 0x04, 0x31, 0x12, 0x98}, {1998, 12, 4, 31, 12, 30, 0, 500}},
      // A year byte of 05 is 2005; day of the week 7 is Sunday.
      {{0x99, 0x59, 0x59, 0x23, 0x07, 0x02, 0x01, 0x05}, {2005, 1, 0, 2, 23, 59, 59, 990}},
      // 80 is the first year of the 1900s, 79 the last of the 2000s.
      {{0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x80}, {1980, 1, 1, 1, 0, 0, 0, 0}},
      {{0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x01, 0x79}, {2079, 1, 6, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    CpuDateTime t = DecodeCpuTime(c.bcd);
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.dayOfWeek, c.expected.dayOfWeek);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
    EXPECT_EQ(t.milliseconds, c.expected.milliseconds);
  }
}

TEST(CpuTime, TheHostsTimeBecomesBcdBytesWithSundayAsSeven) {
  uint8_t bcd[8];
  EncodeCpuTime(CpuDateTime{2005, 7, 0, 3, 9, 8, 7, 459}, bcd);  // Sunday 3 July 2005
  const uint8_t expected[8] = {0x45, 0x07, 0x08, 0x09, 0x07, 0x03, 0x07, 0x05};
  EXPECT_EQ(0, memcmp(bcd, expected, 8));
  EncodeCpuTime(CpuDateTime{1998, 12, 4, 31, 12, 30, 0, 500}, bcd);
  const uint8_t thursday[8] = {0x50, 0x00, 0x30, 0x12, 0x04, 0x31, 0x12, 0x98};
  EXPECT_EQ(0, memcmp(bcd, thursday, 8));
}
