// The recording program hooks: a call on a thread that nothing catches it
// on ends the test program with the test's name and the call's message,
// never with the runtime's bare "terminate called".
#include <gtest/gtest.h>

#include <thread>

#include "core/hooks.h"
#include "testsupport/testing.h"

namespace {

TEST(TestHooks, ACallOnAWorkerThreadEndsTheProgramNamingTestAndMessage) {
  EXPECT_EXIT(std::thread([] { FatalExit("card %s failed", "3C509"); }).join(), ::testing::ExitedWithCode(1),
              "FAILED  . TestHooks.ACallOnAWorkerThreadEndsTheProgramNamingTestAndMessage: "
              "FatalExit..card 3C509 failed.. was thrown where nothing catches it");
}

TEST(TestHooks, ACallOnTheTestsThreadIsCaught) {
  HookCall call = ExpectHook([] { ConfigError("Bad value %d", 7); });
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, "Bad value 7");
}

}  // namespace
