/*
 * Checks small helpers for raw bytes and short texts: big-endian numbers, bit sets, pattern fills,
 * BCD, media flags and wildcard matching. The tests share no state, and each brings its own arrays
 * or table. Where a helper writes a range, a byte beside that range is checked as well, so a write
 * that runs too far fails.
 */
#include "core/util/fields.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BigEndian, GetAndPut) {
  uint8_t bytes[6] = {0, 0x12, 0x34, 0x56, 0x78, 0};
  // The pointer names the last, least significant byte: &bytes[4] with length 4 reads bytes[1] to
  // bytes[4].
  EXPECT_EQ(GetBigEndian(&bytes[4], 4), 0x12345678u);
  EXPECT_EQ(GetBigEndian(&bytes[2], 2), 0x1234u);
  EXPECT_EQ(GetBigEndian(&bytes[1], 1), 0x12u);
  PutBigEndian(&bytes[3], 0xABCDEF, 3);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0xAB);
  EXPECT_EQ(bytes[2], 0xCD);
  EXPECT_EQ(bytes[3], 0xEF);
  EXPECT_EQ(bytes[4], 0x78);
}

TEST(BitSets, SetClearTest) {
  uint8_t bits[4] = {};
  BitSet(bits, 0);
  // Bit n is bit n % 8 of byte n / 8, lowest bit first: 9 falls in byte 1 with mask 0x02.
  BitSet(bits, 9);
  BitSet(bits, 31);
  EXPECT_EQ(bits[0], 0x01);
  EXPECT_EQ(bits[1], 0x02);
  EXPECT_EQ(bits[3], 0x80);
  EXPECT_TRUE(BitTest(bits, 9));
  BitClear(bits, 9);
  EXPECT_FALSE(BitTest(bits, 9));
  EXPECT_TRUE(BitTest(bits, 31));
}

TEST(FillPattern, RepeatsPattern) {
  uint8_t out[7] = {};
  const uint8_t pattern[2] = {0xE5, 0x5E};
  // Three repeats of a two-byte pattern fill six bytes; the seventh must stay 0.
  FillPattern(out, pattern, 2, 3);
  const uint8_t expected[7] = {0xE5, 0x5E, 0xE5, 0x5E, 0xE5, 0x5E, 0};
  EXPECT_EQ(memcmp(out, expected, 7), 0);
}

TEST(Bcd, BothWays) {
  // The round trip alone would also pass for two functions that change nothing, so fixed values
  // follow.
  for (unsigned v = 0; v < 100; v++) EXPECT_EQ(BcdToBinary(BinaryToBcd(v)), v);
  EXPECT_EQ(BinaryToBcd(59), 0x59);
  EXPECT_EQ(BcdToBinary(0x23), 23u);
}

TEST(UpdateMediaFlags, Rules) {
  struct Case {
    uint16_t status, function;
    uint32_t online, locked;      // before
    uint32_t onlineAfter, lockedAfter;
  };
  const Case cases[] = {
      {8, 2, 1, 0, 0, 0},   // offline status while online
      {8, 2, 0, 1, 0, 1},   // already offline: nothing
      {6, 2, 1, 0, 1, 1},   // write locked
      {1, 1, 1, 1, 0, 1},   // function 1 failing while online
      {1, 1, 0, 0, 0, 0},
      {5, 9, 1, 1, 1, 0},   // a write-class function that worked
      {6, 9, 1, 0, 1, 1},   // status 6 wins over the unlock rule
      {0, 8, 1, 1, 1, 1},   // other functions change nothing
      {7, 12, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    uint32_t online = c.online, locked = c.locked;
    // The flags are updated in place, so each row works on copies.
    UpdateMediaFlags(c.status, c.function, &online, &locked);
    EXPECT_EQ(online, c.onlineAfter) << c.status << "/" << c.function;
    EXPECT_EQ(locked, c.lockedAfter) << c.status << "/" << c.function;
  }
}

TEST(WildcardMatch, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  // A pattern must cover the whole text, and case counts. For ABAB with *AB the star cannot settle
  // for its first, empty match: it has to take AB before the rest fits the end.
  const Case cases[] = {
      {"R0", "R?", true},       {"(R0)+", "(*)+", true}, {"ABC", "a*", false},
      {"ABC", "A*", true},      {"", "*", true},         {"", "", true},
      {"A", "", false},         {"", "?", false},        {"@#1000", "@#*", true},
      {"-(SP)", "-(*)", true},  {"X(R1)", "*(*)", true}, {"R10", "R?", false},
      {"ABAB", "*AB", true},    {"ABA", "*AB", false},   {"AXBXC", "A*B*C", true},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

}  // namespace
