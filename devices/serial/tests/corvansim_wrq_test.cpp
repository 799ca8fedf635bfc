// WRQ lines in CORVANSIM.exe under Wine, with the stand-ins of the terminal
// application (WRQTERM.exe) and its filter library (WRQFLT32.DLL, found on
// the PATH): the test plays the PDP-11 through the board's control pipe
// and the application's user through WM_COPYDATA, and reads what the
// application received from its output file.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "devices/serial/tests/simlines.h"
#include "sim/program/tests/simprogram.h"
#include "sim/wrq/wrqterm.h"
#include "testsupport/waits.h"

namespace {

constexpr DWORD FATAL = 0xFFFFFFFF;  // exit code -1

// The stand-ins' folder on the PATH, and a filter channel of this run's own.
std::map<std::string, std::string> WrqEnvironment(const std::string& channel) {
  static char path[32768];
  GetEnvironmentVariableA("PATH", path, sizeof path);
  return {{"PATH", BinPath("wrq") + ";" + path}, {"WRQFLT32_CHANNEL", channel}};
}

std::string ApplicationPath() { return BinPath("wrq\\WRQTERM.exe"); }
// An application for a /WINEXEC line: the program starts it.
std::string Application(const std::string& arguments) {
  MakeProgramUnmanaged("WRQTERM.exe");
  return ApplicationPath() + " " + arguments;
}

// The application's window once its title says it connected (or was refused).
HWND ApplicationWindow(const std::string& title) {
  HWND window = nullptr;
  SimWaitUntil([&] { return (window = FindWindowA(WRQTERM_CLASS, title.c_str())) != nullptr; }, HANG_WAIT_MS);
  return window;
}

void Type(HWND application, const std::string& text) {
  COPYDATASTRUCT copy = {WRQTERM_TYPE, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
  SendMessageA(application, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
}

class CorvanSimWrq : public ::testing::Test {
 protected:
  bool Start(const std::string& lines, const std::map<std::string, std::string>& more = {}) {
    std::map<std::string, std::string> env = WrqEnvironment(program_.board());
    env.insert(more.begin(), more.end());
    return program_.Start("CPU = J11\n" + lines, "Kind = 1\n", "", env);
  }
  SimProgram program_;
};

TEST_F(CorvanSimWrq, ApplicationsTypeToTheirLinesAndReceiveTheirOutputAndTheMirrorTakesPart) {
  const std::string started = program_.File("STARTED.TXT"), other = program_.File("OTHER.TXT");
  const std::string mirror = UniquePipeName("WrqMirror"), log = program_.File("BUS.LOG");
  // Line 1 starts its application; line 2 takes one started elsewhere.
  // Both write what they receive in the run's folder, where they run.
  ASSERT_TRUE(Start("LogFile = " + log + "\n" +
                    "WRQ /WINEXEC:'" + Application("/TITLE:Started /OUTPUT:STARTED.TXT") +
                    "' /DELAY:30000 /LOGGING:ON = DL11 176500 300\n"
                    "WRQ /PIPE:" + mirror + " /BREAKCHAR:3 /LOGGING:ON = DL11 176510 310\n"));
  PipeClient remote;
  ASSERT_TRUE(program_.OpenControlPipe(&remote)) << program_.ReadText("CORVANSIM.DMP");
  SimControlClient board;
  ASSERT_TRUE(board.Open(program_.controlPipe()));
  SimLine first = SimLineAt(board, 1), second = SimLineAt(board, 2);

  HWND startedApp = ApplicationWindow("Started - connected");
  ASSERT_NE(startedApp, nullptr) << "the started application did not connect";
  ProgramRun refused, elsewhere;
  ASSERT_TRUE(refused.Start(ApplicationPath(), "/TITLE:Refused /NAME:FILTER2", WrqEnvironment(program_.board()),
                            program_.dir().path()));
  EXPECT_NE(ApplicationWindow("Refused - refused"), nullptr) << "a connection not named FILTER";
  ASSERT_TRUE(elsewhere.Start(ApplicationPath(), "/TITLE:Other /NAME:filter /OUTPUT:OTHER.TXT",
                              WrqEnvironment(program_.board()), program_.dir().path()));
  HWND otherApp = ApplicationWindow("Other - connected");
  ASSERT_NE(otherApp, nullptr) << "the application started elsewhere did not connect";

  // Typed text reaches each application's line; the break character comes
  // as a NUL.
  Type(startedApp, "hello");
  EXPECT_EQ(SimLineInput(board, first, 5), "hello");
  Type(otherApp, std::string("ab\3c", 4));
  EXPECT_EQ(SimLineInput(board, second, 4), std::string("ab\0c", 4));

  // Output, more than the application's 128-byte buffer, reaches it whole.
  std::string text;
  for (int i = 0; i < 700; i++) text += static_cast<char>(' ' + i % 95);
  ASSERT_NO_FATAL_FAILURE(SimLineOutput(board, first, text));
  EXPECT_TRUE(SimWaitUntil([&] { return TempDir::Read(started) == text; })) << TempDir::Read(started).size();

  // The mirror types on the line and sees its output. It types first: the
  // program mirrors output only once its pipe thread has taken the client,
  // which the typed text arriving proves (the open alone does not).
  PipeClient watcher;
  ASSERT_TRUE(watcher.Open(mirror));
  ASSERT_TRUE(watcher.Write("from the pipe"));
  EXPECT_EQ(SimLineInput(board, second, 13), "from the pipe");
  ASSERT_NO_FATAL_FAILURE(SimLineOutput(board, second, "mirrored"));
  EXPECT_EQ(watcher.Read(8), "mirrored");
  EXPECT_TRUE(SimWaitUntil([&] { return TempDir::Read(other) == "mirrored"; })) << TempDir::Read(other);

  // The started application is co-dependent: its end closes the program.
  PostMessageA(startedApp, WM_CLOSE, 0, 0);
  EXPECT_EQ(program_.ExitCode(), 0u) << program_.ReadText("CORVANSIM.DMP");
  // Each character once in the bus log, with its unit number: line 1 is
  // unit 1, line 2 unit 2; input carries 0x40.
  std::string records = TempDir::Read(log);
  EXPECT_NE(records.find("h\x41" "e\x41" "l\x41" "l\x41" "o\x41"), std::string::npos);
  EXPECT_NE(records.find(std::string("a\x42" "b\x42" "\3\x42" "c\x42", 8)), std::string::npos);
  EXPECT_NE(records.find(std::string("m\2i\2r\2")), std::string::npos);
}

TEST_F(CorvanSimWrq, AnApplicationThatNeverShowsItsWindowStopsTheStart) {
  const std::string command = Application("/HIDDEN");
  // The Delay covers the application's start too (its wait to go idle),
  // which takes a while on a busy machine.
  ASSERT_TRUE(Start("WRQ /WINEXEC:'" + command + "' /DELAY:10000 = DL11 176500 300\n"));
  EXPECT_EQ(program_.ExitCode(), FATAL);
  std::string log = program_.ReadText("CORVANSIM.DMP");
  EXPECT_NE(log.find(command + " did not start within the specified 10000 millisecond Delay"), std::string::npos)
      << log;
}

TEST_F(CorvanSimWrq, ARegistrationErrorStopsTheProgram) {
  ASSERT_TRUE(Start("WRQ = DL11 176500 300\n", {{"WRQFLT32_REGISTER_ERROR", "4"}}));
  EXPECT_EQ(program_.ExitCode(), FATAL);
  std::string log = program_.ReadText("CORVANSIM.DMP");
  EXPECT_NE(log.find("Unable to register filter (error 4): Out of resources"), std::string::npos) << log;
}

}  // namespace
