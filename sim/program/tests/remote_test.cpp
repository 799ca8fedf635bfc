// The remote-control pipe drives the running program: the run state with
// its replies and notices, the frame's window state, unknown bytes, and
// the exit; with HideWhenMinimized and RestoreOnHalt the frame hides when
// minimised and comes back when the J11 halts.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"

namespace {

// What the program sends within a short while after a command.
std::string Answer(PipeClient* client, size_t count) { return client->Read(count, count ? HANG_WAIT_MS : 300); }

bool Eventually(bool (*test)(HWND), HWND window) {
  for (int i = 0; i < 200; i++) {
    if (test(window)) return true;
    Sleep(50);
  }
  return false;
}

bool Zoomed(HWND window) { return IsZoomed(window) != FALSE; }
bool Normal(HWND window) { return !IsIconic(window) && !IsZoomed(window) && IsWindowVisible(window); }
bool Hidden(HWND window) { return !IsWindowVisible(window); }

}  // namespace

TEST(Remote, CommandsDriveTheRunStateTheFrameAndTheExit) {
  SimProgram program;
  ASSERT_TRUE(program.Start("HideWhenMinimized = Yes\nRestoreOnHalt = Yes\nCPU = J11\n",
                            "Kind = 1\n"));
  PipeClient client;
  ASSERT_TRUE(program.OpenControlPipe(&client));
  HWND frame = program.WaitForFrame();
  ASSERT_NE(frame, nullptr);
  // Connected while the J11 runs (a first run-state notice may come before).
  std::string hello = Answer(&client, 2);
  if (hello == "R") hello = Answer(&client, 2);
  else if (hello.size() == 2 && hello[0] == 'R') hello = hello.substr(1) + Answer(&client, 1);
  EXPECT_EQ(hello, "CR");

  struct Step {
    const char* send;
    const char* expect;  // "" : nothing comes
  } steps[] = {
      {"S", "R"},
      {"B", ""},      // reboot only when halted
      {"R", ""},      // continue only when halted
      {"h", "H"},     // case ignored; the notice follows the halt
      {"H", ""},      // halted already
      {"s", "H"},
      {"R", "R"},
      {"Q", "E"},
      {"\r\n", "EE"},  // line ends are unknown commands too
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(client.Write(step.send));
    EXPECT_EQ(Answer(&client, strlen(step.expect)), step.expect) << "after " << step.send;
  }
  EXPECT_EQ(Answer(&client, 0), "") << "nothing further";

  ASSERT_TRUE(client.Write("A"));
  EXPECT_TRUE(Eventually(Zoomed, frame));
  ASSERT_TRUE(client.Write("E"));
  EXPECT_TRUE(Eventually(Normal, frame));
  ASSERT_TRUE(client.Write("I"));
  EXPECT_TRUE(Eventually(Hidden, frame)) << "hidden when minimised";
  ASSERT_TRUE(client.Write("H"));
  EXPECT_EQ(Answer(&client, 1), "H");
  EXPECT_TRUE(Eventually(Normal, frame)) << "restored when the J11 halted";

  ASSERT_TRUE(client.Write("X"));
  EXPECT_EQ(client.ReadToEnd(HANG_WAIT_MS), "X");
  EXPECT_EQ(program.ExitCode(), 0u) << program.ReadText("CORVANSIM.DMP");
}
