// The x86's health as the board monitor tests it every 10 ms: heartbeat,
// error reports, unexpected interrupts, and the text that explains them.
#include <gtest/gtest.h>

#include <windows.h>

#include "core/board/boardmemory.h"
#include "core/bringup/identity.h"
#include "core/bringup/mailbox.h"
#include "core/bringup/tests/startup.h"
#include "core/bringup/x86health.h"
#include "core/util/timing.h"

namespace {

class X86Health : public StartUp {
 protected:
  void SetUp() override {
    MakeBoard();
    Configure(BASIC_DEVICES);
    EXPECT_STARTS(ThroughDevicePass());
  }

  // Polls as the board monitor does until the test reports a failure;
  // false when none came within the time.
  static bool FailsWithin(uint32_t ms) {
    for (uint32_t start = ElapsedMs(); !HasElapsed(start, ms); Sleep(10)) {
      if (X86Failed()) return true;
    }
    return false;
  }

  static std::string Text() {
    char text[MAILBOX_TEXT_SIZE];
    GetX86ErrorText(text);
    return text;
  }
};

}  // namespace

TEST_F(X86Health, ARunningX86HasNoErrors) {
  EXPECT_FALSE(FailsWithin(400));
  EXPECT_EQ(Text(), "No X86 errors detected");
}

// The heartbeat the monitor samples comes however busy the machine, on
// the window's kinds and the driver's alike.
class X86HealthOnKind : public X86Health, public ::testing::WithParamInterface<uint16_t> {
 protected:
  void SetUp() override {
    UseKind(GetParam());
    X86Health::SetUp();
  }
};

TEST_P(X86HealthOnKind, AnX86WhoseThreadGetsNoTurnStillBeats) {
  SimX86HoldThread(x86_, true);
  EXPECT_FALSE(FailsWithin(400));
  EXPECT_EQ(Text(), "No X86 errors detected");
}

INSTANTIATE_TEST_SUITE_P(Kinds, X86HealthOnKind, ::testing::Values(3, 5),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return "Kind" + std::to_string(info.param);
                         });

TEST_F(X86Health, AStoppedHeartbeatIsFoundAndExplained) {
  ASSERT_FALSE(FailsWithin(150));
  SimX86StopHeartbeat(x86_);
  EXPECT_TRUE(FailsWithin(1000));
  EXPECT_TRUE(X86Failed());  // latched
  EXPECT_EQ(Text(), "X86 has stopped polling");
}

TEST_F(X86Health, AnUnexpectedInterruptIsNamed) {
  SimX86UnexpectedInterrupt(x86_, 0x0D, 0xF000, 0x1234);
  EXPECT_TRUE(FailsWithin(1000));
  EXPECT_EQ(Text(), "X86 Int 0D from F000:1234");
}

TEST_F(X86Health, AnErrorReportIsTheX86sOwnTextCutAtItsBuffer) {
  std::string text = "Bus error at %s %n";
  while (text.size() < 300) text += "!";
  SimX86ReportError(x86_, text);
  EXPECT_TRUE(X86Failed());  // at once, without waiting for a sample
  EXPECT_EQ(Text(), text.substr(0, MAILBOX_TEXT_SIZE - 1));
}

TEST_F(X86Health, TheTextClearsTheLatch) {
  SimX86StopHeartbeat(x86_);
  ASSERT_TRUE(FailsWithin(1000));
  Text();
  // A heartbeat that moves again is healthy: only the latch could say otherwise.
  FarPointer heartbeat = FarAdd(gBoardIdentity.mailbox, offsetof(X86Mailbox, heartbeat));
  uint16_t word = static_cast<uint16_t>(BoardReadWord(heartbeat) + 1);
  ASSERT_TRUE(SimWriteMemory(board_, FarToLinear(heartbeat), &word, sizeof word));
  EXPECT_FALSE(X86Failed());
}

TEST_F(X86Health, InDebugModeOnlyAnErrorReportCounts) {
  struct DebugMode {
    DebugMode() { SetDebugMode(true); }
    ~DebugMode() { SetDebugMode(false); }
  } debug;
  SimX86StopHeartbeat(x86_);
  EXPECT_FALSE(FailsWithin(400));
  SimX86ReportError(x86_, "Parity error");
  EXPECT_TRUE(X86Failed());
  EXPECT_EQ(Text(), "Parity error");
}

TEST_F(X86Health, AHeartbeatFirstSampledAt0xFFFFIsNoStoppedHeartbeat) {
  SimX86StopHeartbeat(x86_);
  FarPointer heartbeat = FarAdd(gBoardIdentity.mailbox, offsetof(X86Mailbox, heartbeat));
  uint16_t word = 0xFFFF;
  ASSERT_TRUE(SimWriteMemory(board_, FarToLinear(heartbeat), &word, sizeof word));
  ResetX86Health();
  EXPECT_FALSE(X86Failed());  // the first sample
  word = 1;                   // the heartbeat goes on
  ASSERT_TRUE(SimWriteMemory(board_, FarToLinear(heartbeat), &word, sizeof word));
  EXPECT_FALSE(FailsWithin(150));
}

namespace {

// Faults a scenario times from the start of the devices.
class TimedFaults : public StartUp {
 protected:
  void Start() {
    MakeBoard();
    Configure(BASIC_DEVICES);
    EXPECT_STARTS(ThroughDevicePass());
  }

  static std::string Text() {
    char text[MAILBOX_TEXT_SIZE];
    GetX86ErrorText(text);
    return text;
  }
};

}  // namespace

TEST_F(TimedFaults, AnErrorReportComesAlsoAfterTheHeartbeatStopped) {
  setup_.x86.stopHeartbeatAfterMs = 1;
  setup_.x86.errorAfterMs = 300;
  setup_.x86.errorText = "Late parity error";
  Start();
  Sleep(600);
  EXPECT_TRUE(X86Failed());
  EXPECT_EQ(Text(), "Late parity error");
}

TEST_F(TimedFaults, AnUnexpectedInterrupt) {
  setup_.x86.interruptAfterMs = 200;
  setup_.x86.interruptNumber = 6;
  setup_.x86.interruptSegment = 0x0800;
  setup_.x86.interruptOffset = 0x0042;
  Start();
  bool failed = false;
  for (uint32_t start = ElapsedMs(); !failed && !HasElapsed(start, 3000); Sleep(10)) failed = X86Failed();
  EXPECT_TRUE(failed);
  EXPECT_EQ(Text(), "X86 Int 06 from 0800:0042");
}
