// The remote-control pipe serves one client after another: a client that
// connects while the J11 is halted hears "CH"; two commands in one write
// are served in their order, and a halt asked for just before the exit is
// reported before it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"

TEST(RemoteClients, TheNextClientHearsTheStateAndCommandsInOneWriteAreServedInOrder) {
  SimProgram program;
  ASSERT_TRUE(program.Start("CPU = J11\n", "Kind = 1\n"));
  {
    PipeClient first;
    ASSERT_TRUE(program.OpenControlPipe(&first));
    EXPECT_EQ(ReadGreeting(&first), "CR");  // connected while the J11 runs
    ASSERT_TRUE(first.Write("H"));
    EXPECT_EQ(first.Read(1, HANG_WAIT_MS), "H");
  }
  PipeClient next;
  ASSERT_TRUE(program.OpenControlPipe(&next));
  EXPECT_EQ(next.Read(2, HANG_WAIT_MS), "CH");
  ASSERT_TRUE(next.Write("sx"));
  EXPECT_EQ(next.ReadToEnd(HANG_WAIT_MS), "HX");
  EXPECT_EQ(program.ExitCode(), 0u) << program.ReadText("CORVANSIM.DMP");
}

TEST(RemoteClients, AHaltAndAnExitInOneWriteAnswerHThenX) {
  SimProgram program;
  ASSERT_TRUE(program.Start("CPU = J11\n", "Kind = 1\n"));
  PipeClient client;
  ASSERT_TRUE(program.OpenControlPipe(&client));
  ASSERT_EQ(ReadGreeting(&client), "CR");
  ASSERT_TRUE(client.Write("hx"));
  EXPECT_EQ(client.ReadToEnd(HANG_WAIT_MS), "HX");
  EXPECT_EQ(program.ExitCode(), 0u) << program.ReadText("CORVANSIM.DMP");
}
