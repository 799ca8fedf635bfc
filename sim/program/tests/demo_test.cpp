// The demonstration as shipped: CORVANSIM.exe on examples/DEMO.CNF, with
// the board of DEMO.SCN, the SCSI drives of DEMO.SCS, the GPIB bus of
// DEMO.GPB and the terminal settings of VT100.CNF, all found through the
// search folders as the run command finds them. It starts without an
// error, greets and echoes on its console, prints its page and makes its
// images; after a halt it runs again on Continue and on Reboot; its
// configuration opens in the editor it names.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/program/resource.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/clipboardlock.h"
#include "testsupport/waits.h"
#include "testsupport/windowprobe.h"

namespace {

// Names that DEMO.CNF and DEMO.SCN give.
constexpr char BOARD[] = "Corvan0";
constexpr char BANNER[] = "Corvan/NT on the simulated board: type, and the PDP-11 side echoes.";
constexpr char PRINTER_BANNER[] = "Corvan/NT on the simulated board: a page from the line printer.";
constexpr LONGLONG RL02_BYTES = 10485760;

std::string Examples() { return SourcePath("examples"); }

std::map<std::string, std::string> DemoEnvironment() {
  char path[8192] = "";
  GetEnvironmentVariableA("PATH", path, sizeof path);
  return {{"CORVAN", Examples()},
          {"CNF", Examples()},
          {"CORVANSIM_SCENARIO", "DEMO.SCN"},
          {"CORVANSIM_SCSI", "DEMO.SCS"},
          {"GPIB32_SIM", Examples() + "\\DEMO.GPB"},
          {"PATH", BinPath("gpib") + ";" + BinPath("") + ";" + path}};
}

LONGLONG FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
  return n;
}

// The console's screen as Edit > Copy gives it: the whole window selected
// with the mouse, then copied.
std::string ScreenText(HWND frame, HWND console) {
  RECT client;
  GetClientRect(console, &client);
  ClipboardLock clipboard;
  SendMessageA(console, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 0));
  SendMessageA(console, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.right - 1, client.bottom - 1));
  SendMessageA(console, WM_LBUTTONUP, 0, MAKELPARAM(client.right - 1, client.bottom - 1));
  SendMessageA(frame, WM_COMMAND, MAKEWPARAM(IDM_COPY, 0), 0);
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    text = static_cast<const char*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.StartWith(BinPath("CORVANSIM.exe"),
                                  "/C:" + Examples() + "\\DEMO.CNF /K:" + program.board(), DemoEnvironment()));
    // The remote-control pipe opens at the end of the start-up.
    ASSERT_TRUE(program.OpenControlPipe(&control, HANG_WAIT_MS, BOARD))
        << "the program did not finish its start-up:\n" << program.ReadText("DEMO.DMP");
    ASSERT_EQ(ReadGreeting(&control), "CR");
    frame = program.WaitForFrame();
    console = program.WaitForConsoleWindow("Console");
    ASSERT_NE(console, nullptr);
  }

  // Waits until the console's screen shows the text count times.
  bool Shows(const std::string& part, size_t count = 1) {
    return WaitForCondition([&] { return Count(ScreenText(frame, console), part) >= count; }, HANG_WAIT_MS, 200);
  }

  void Type(const std::string& keys) {
    for (char key : keys) PostMessageA(console, WM_CHAR, static_cast<unsigned char>(key), 1);
  }

  // A remote-control command and the run state it brings.
  void Command(const char* command, char state) {
    ASSERT_TRUE(control.Write(command));
    EXPECT_EQ(control.ReadUntil(state), std::string(1, state)) << "after " << command;
  }

  SimProgram program;
  PipeClient control;
  HWND frame = nullptr;
  HWND console = nullptr;
};

TEST_F(DemoTest, StartsGreetsEchoesAndRunsAgainAfterAHalt) {
  EXPECT_TRUE(Shows(BANNER)) << ScreenText(frame, console);
  Type("first\r");
  EXPECT_TRUE(Shows("first")) << ScreenText(frame, console);

  // The page on the printer, the RL02 image at an RL02's size, the tape
  // container made.
  EXPECT_TRUE(WaitForCondition([&] { return program.ReadText("DEMO.LPT").find(PRINTER_BANNER) != std::string::npos; },
                               HANG_WAIT_MS, 100));
  EXPECT_EQ(FileSize(program.File("DEMO-RL02.DSK")), RL02_BYTES);
  EXPECT_TRUE(program.Exists("DEMO.TAP"));
  EXPECT_TRUE(program.Exists("DEMO.TIX"));

  Command("H", 'H');
  Command("R", 'R');
  Type("after continue\r");
  EXPECT_TRUE(Shows("after continue")) << ScreenText(frame, console);

  Command("H", 'H');
  Command("B", 'R');
  EXPECT_TRUE(Shows(BANNER, 2)) << "a reboot greets again:\n" << ScreenText(frame, console);
  Type("after reboot\r");
  EXPECT_TRUE(Shows("after reboot")) << ScreenText(frame, console);

  // Edit > Configuration opens the file in the editor EditCommand names.
  MakeProgramUnmanaged("Textwell.exe");
  PostMessageA(frame, WM_COMMAND, MAKEWPARAM(IDM_CONFIGURATION, 0), 0);
  DWORD editor = 0;
  EXPECT_TRUE(WaitForCondition([&] { return (editor = ChildProcessOf(program.run().processId())) != 0; },
                               HANG_WAIT_MS, 100));
  HWND editorWindow = editor ? WaitForWindow(editor, "Textwell", "Textwell - DEMO.CNF", HANG_WAIT_MS) : nullptr;
  EXPECT_NE(editorWindow, nullptr);
  if (editorWindow) PostMessageA(editorWindow, WM_CLOSE, 0, 0);

  ASSERT_TRUE(control.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
  EXPECT_FALSE(program.Exists("DEMO.DMP")) << program.ReadText("DEMO.DMP");
}

}  // namespace
