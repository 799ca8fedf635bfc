// devlist.exe under Wine: the host's DOS device names with their targets,
// among them a device of the board-driver stand-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "sim/boarddrv/boarddrvservice.h"
#include "testsupport/consolerun.h"
#include "testsupport/programrun.h"
#include "testsupport/waits.h"

namespace {


// The line of a name: the name in its 17 columns, then its target.
std::string LineOf(const std::string& output, const std::string& name) {
  std::string padded = name + std::string(name.size() < 17 ? 17 - name.size() : 0, ' ');
  size_t at = output.find("\n" + padded);
  if (at == std::string::npos) {
    if (output.compare(0, padded.size(), padded) != 0) return "";
    at = 0;
  } else {
    at++;
  }
  return output.substr(at, output.find('\n', at) - at);
}

TEST(DevListProgram, ListsDriveCAndTheBoardDevice) {
  // In no group, so that boardinfo's tests do not see it.
  BoardDriverService board("CvnListBoard", nullptr);
  board.SetBoard(0, BoardInfo{});
  ASSERT_TRUE(board.Start()) << board.error();
  ConsoleResult run = RunConsoleProgram(BinPath("devlist.exe"), "", HANG_WAIT_MS);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, 0u);
  char target[512] = {};
  ASSERT_NE(QueryDosDeviceA("C:", target, sizeof target), 0u);
  EXPECT_EQ(LineOf(run.output, "C:"), "C:               " + std::string(target)) << run.output;
  EXPECT_EQ(LineOf(run.output, "CvnListBoard0"), "CvnListBoard0    \\Device\\CvnListBoard0") << run.output;
}

}  // namespace
