// TERMLINK.exe attached to a CHARPIPE line of CORVANSIM.exe under Wine: the
// test plays the PDP-11 through the simulated board's control pipe (bytes
// into the line's output ring, bytes taken from its input ring). What the
// PDP-11 sends reaches the terminal (its answer to ESC [ c comes back on the
// line), typed keys reach the PDP-11, and closing the main program ends
// the pipe terminal with the server's shutdown.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "devices/serial/tests/simlines.h"
#include "sim/program/tests/simprogram.h"
#include "termlink/tests/termlinkrun.h"
#include "testsupport/windowpicture.h"
#include "testsupport/windowprobe.h"

namespace {

constexpr DWORD FATAL_EXIT = 0xFFFFFFFF;

// CORVANSIM on a kind 1 board with one CHARPIPE line, started up, with the
// board's control pipe open and the PDP-11's side of the line at hand.
class TermlinkCorvanSim : public ::testing::Test {
 protected:
  void StartWithLine(const std::string& charpipeLine) {
    ASSERT_TRUE(program.Start("FatalX86Timeout = 3000\nCPU = J11\n" + charpipeLine + "\n", "Kind = 1\n"));
    ASSERT_TRUE(program.OpenControlPipe(&remote))
        << "the program did not finish its start-up:\n" << program.ReadText("CORVANSIM.DMP");
    ASSERT_TRUE(board.Open(program.controlPipe()));
    pdp11 = SimLineAt(board, 1);
  }

  SimProgram program;
  PipeClient remote;
  SimControlClient board;
  SimLine pdp11{};
};

TEST_F(TermlinkCorvanSim, APipeTerminalOnACharpipeLineShowsThePdp11AndTypesBack) {
  std::string line = UniquePipeName("TlLine");
  ASSERT_NO_FATAL_FAILURE(StartWithLine("CHARPIPE /NAME:" + line + " = DL11 176500 300"));

  TermlinkRun termlink;
  ASSERT_TRUE(termlink.Start(line));
  HWND console = termlink.WaitForConsole("\\\\.\\pipe\\" + line);
  ASSERT_TRUE(console);

  SimLineOutput(board, pdp11,
                "\x1b[2J\x1b[H\x1b[1mRT-11SJ  V05.07\x1b[0m\r\n\r\n.DIRECTORY\r\n SWAP  .SYS    27\r\n."
                "\x1b[c");
  EXPECT_EQ(SimLineInput(board, pdp11, 7), "\x1b[?1;0c") << "the terminal answered what the PDP-11 sent";
  TermlinkRun::Type(console, "TYPE\r");
  EXPECT_EQ(SimLineInput(board, pdp11, 5), "TYPE\r") << "typed keys reach the PDP-11";
  SimLineOutput(board, pdp11, "TYPE\r\n");
  Sleep(300);  // the echo painted, for the picture
  SaveScreenshot(termlink.WaitForFrame(), "termlink-corvansim");

  // The main program closes its pipes as it ends.
  ASSERT_TRUE(remote.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
  HWND dialog = termlink.WaitForDialog("Fatal Error");
  ASSERT_TRUE(dialog);
  EXPECT_NE(TermlinkRun::DialogText(dialog).find("The server for pipe \\\\.\\pipe\\" + line + " has shut down"),
            std::string::npos)
      << TermlinkRun::DialogText(dialog);
  EXPECT_EQ(termlink.ExitCode(), FATAL_EXIT);
}

// The demonstration's pipe terminal: examples/TERMLINK.CNF as it stands,
// on the CHARPIPE line of examples/DEMO.CNF. The file loads without an
// error, its settings and its console's name take, and what is typed comes
// back as the PDP-11 echoes it.
TEST_F(TermlinkCorvanSim, TheExampleConfigurationShowsTheDemonstrationsLine) {
  std::string demo = TempDir::Read(SourcePath("examples/DEMO.CNF"));
  size_t at = demo.find("\nCHARPIPE ");
  ASSERT_NE(at, std::string::npos) << "DEMO.CNF has no CHARPIPE line";
  ASSERT_NO_FATAL_FAILURE(StartWithLine(demo.substr(at + 1, demo.find('\n', at + 1) - at - 1)));

  TermlinkRun termlink;
  ASSERT_TRUE(termlink.Start("/C:" + SourcePath("examples/TERMLINK.CNF") + " /K:" + termlink.key()));
  HWND console = termlink.WaitForConsole("Demo line");
  ASSERT_TRUE(console) << termlink.AllWindowTexts();
  HWND frame = termlink.WaitForFrame();
  EXPECT_EQ(WindowText(frame), "TERMLINK demonstration");
  TermlinkRun::Type(console, "echo\r");
  EXPECT_EQ(SimLineInput(board, pdp11, 5), "echo\r") << "typed keys reach the PDP-11";
  SimLineOutput(board, pdp11, "echo\r\n\x1b[c");
  EXPECT_EQ(SimLineInput(board, pdp11, 7), "\x1b[?1;0c") << "the terminal took the echo and answered after it";

  PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(termlink.ExitCode(), 0u);
  ASSERT_TRUE(remote.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
}

}  // namespace
