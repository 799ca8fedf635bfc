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
    // Connected while the J11 runs (a first run-state notice may come before).
    std::string hello = first.Read(2, HANG_WAIT_MS);
    if (hello.size() == 2 && hello[0] != 'C') hello = hello.substr(1) + first.Read(1, HANG_WAIT_MS);
    EXPECT_EQ(hello, "CR");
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
  std::string hello = client.Read(2, HANG_WAIT_MS);
  if (hello.size() == 2 && hello[0] != 'C') hello = hello.substr(1) + client.Read(1, HANG_WAIT_MS);
  ASSERT_EQ(hello, "CR");
  ASSERT_TRUE(client.Write("hx"));
  EXPECT_EQ(client.ReadToEnd(HANG_WAIT_MS), "HX");
  EXPECT_EQ(program.ExitCode(), 0u) << program.ReadText("CORVANSIM.DMP");
}
