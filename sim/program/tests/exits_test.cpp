// Every way out of CORVANSIM.exe ends with its exit code and leaves the
// crash log as it should: kept with its message and times, or deleted.
#include <gtest/gtest.h>

#include <string>

#include "core/main/resource.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/pipeclient.h"

namespace {

constexpr DWORD FATAL = 0xFFFFFFFF;  // exit code -1

enum class Trigger { NONE, CLOSE, MENU_EXIT, PIPE_EXIT };

struct ExitCase {
  const char* name;
  const char* config;
  Trigger trigger;
  DWORD code;
  const char* keptLog;   // the crash log's final name, or null when none stays
  const char* logHolds;  // the report at its end
};

const ExitCase kExits[] = {
    // The crash log opens at the end of pass 1: an error before has none.
    {"error in pass 1", "QuietMode = Perhaps\n", Trigger::NONE, FATAL, nullptr, nullptr},
    {"error in pass 2", "PriorityClass = Fast\n", Trigger::NONE, FATAL, "CORVANSIM.DMP",
     "\nError in line 1 of "},
    {"error with DMPFile naming the log", "DMPFile = CRASH.LOG\nPriorityClass = Fast\n", Trigger::NONE, FATAL,
     "CRASH.LOG", "\nError in line 2 of "},
    {"error with DMPFile Off", "DMPFile = Off\nPriorityClass = Fast\n", Trigger::NONE, FATAL, nullptr, nullptr},
    {"window close", "", Trigger::CLOSE, 0, nullptr, nullptr},
    {"Shutdown and Exit", "", Trigger::MENU_EXIT, 0, nullptr, nullptr},
    {"remote-control X", "", Trigger::PIPE_EXIT, 0, nullptr, nullptr},
};

// Connects to the remote-control pipe once the program has opened it.
bool OpenControlPipe(PipeClient* client, const std::string& board) {
  for (int tries = 0; tries < 300; tries++) {
    if (client->Open(board, 5000)) return true;
    Sleep(50);
  }
  return false;
}

}  // namespace

TEST(Exits, EveryWayOutEndsWithItsCodeAndCrashLog) {
  for (const ExitCase& c : kExits) {
    SCOPED_TRACE(c.name);
    SimProgram program;
    ASSERT_TRUE(program.Start(c.config));
    PipeClient client;
    if (c.trigger != Trigger::NONE) {
      HWND frame = program.WaitForFrame();
      ASSERT_NE(frame, nullptr);
      ASSERT_TRUE(OpenControlPipe(&client, program.board()));
      if (c.trigger == Trigger::CLOSE) PostMessageA(frame, WM_CLOSE, 0, 0);
      if (c.trigger == Trigger::MENU_EXIT) PostMessageA(frame, WM_COMMAND, IDM_EXIT, 0);
      if (c.trigger == Trigger::PIPE_EXIT) ASSERT_TRUE(client.Write("X"));
    }
    EXPECT_EQ(program.ExitCode(), c.code);
    EXPECT_FALSE(program.Exists("CORVANSIM.TMP"));
    if (c.trigger != Trigger::NONE) {
      std::string heard = client.ReadToEnd(10000);
      EXPECT_EQ(heard.substr(heard.size() < 1 ? 0 : heard.size() - 1), "X") << heard;
    }
    if (!c.keptLog) {
      EXPECT_FALSE(program.Exists("CORVANSIM.DMP"));
      continue;
    }
    // The messages logged after pass 1, then the report.
    std::string log = program.ReadText(c.keptLog);
    size_t report = log.find(std::string(c.logHolds) + program.File("CONFIG.CNF") + "\n");
    ASSERT_NE(report, std::string::npos) << log;
    size_t times = log.find("\nStarted on ", report);
    ASSERT_NE(times, std::string::npos) << log;
    EXPECT_NE(log.find("\nCrashed on ", times), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\n');
  }
}

// A report longer than the final dialog's 2000 characters stays whole in
// the crash log: here an error at the end of a long chain of includes.
TEST(Exits, ALongReportIsKeptWholeInTheCrashLog) {
  SimProgram program;
  constexpr int DEPTH = 14;
  std::string padding(150, 'N');
  for (int i = 1; i <= DEPTH; i++) {
    std::string name = "INC" + std::to_string(i) + padding + ".CNF";
    std::string body = i == DEPTH ? "PriorityClass = Fast\n"
                                  : "INCLUDE " + program.File("INC" + std::to_string(i + 1) + padding + ".CNF") + "\n";
    program.dir().Write(name, body);
  }
  ASSERT_TRUE(program.Start("INCLUDE " + program.File("INC1" + padding + ".CNF") + "\n"));
  EXPECT_EQ(program.ExitCode(), FATAL);
  std::string log = program.ReadText("CORVANSIM.DMP");
  size_t report = log.find("\nError in line 1 of ");
  ASSERT_NE(report, std::string::npos) << log;
  size_t end = log.find("\nStarted on ", report);
  ASSERT_NE(end, std::string::npos);
  EXPECT_GT(end - report, 2000u);
  for (int i = 1; i < DEPTH; i++) {
    std::string from = "    from line 1 of " + program.File("INC" + std::to_string(i) + padding + ".CNF");
    EXPECT_NE(log.find(from, report), std::string::npos) << from;
  }
}
