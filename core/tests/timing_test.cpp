/*
 * Drives the elapsed-time and timeout functions from a fake tick and a fake key, installed through
 * a copy of the host table; a fixed date checks the log time form.
 */
#include "core/util/timing.h"

#include <gtest/gtest.h>

#include "testsupport/testing.h"

namespace {

uint32_t gFakeTick;
bool gKeyWaiting;
uint32_t FakeTick() { return gFakeTick; }
bool FakeKey() { return gKeyWaiting; }

TEST(Timing, ElapsedSurvivesWrapAndDebugModeWaitsForKey) {
  HostPlatform table = *gHost;
  table.TickMs = FakeTick;
  table.ConsoleKeyWaiting = FakeKey;
  const HostPlatform* saved = gHost;
  gHost = &table;
  // 0x100 ticks remain before the wrap, so adding 0x200 leaves the counter at 0x100.
  gFakeTick = 0xFFFFFF00u;  // the first call fixes the origin
  uint32_t start = ElapsedMs();
  gFakeTick += 0x200;  // the clock wraps
  EXPECT_TRUE(HasElapsed(start, 0x1FF));
  EXPECT_FALSE(HasElapsed(start, 0x201));

  SetDebugMode(true);
  EXPECT_FALSE(TimeoutExpired(start, 1));  // no key: never, whatever the time
  gKeyWaiting = true;
  EXPECT_TRUE(TimeoutExpired(start, 0xFFFFFFFF));
  SetDebugMode(false);
  gKeyWaiting = false;
  EXPECT_TRUE(TimeoutExpired(start, 1));
  // table is a local, so gHost must stop pointing at it before the test returns.
  gHost = saved;
}

TEST(Timing, LogTimeForm) {
  struct tm t {};
  // tm_year counts from 1900 and tm_mon from 0, giving 2026 and December.
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 16;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  char text[40];
  FormatLogTime(t, text, sizeof text);
  EXPECT_STREQ(text, "2026-12-16 09:05:07 ");
}

}  // namespace
