// Every way out of CORVANSIM.exe ends with its exit code and leaves the
// crash log as it should: kept with its message and times, or deleted.
// The runs of a table start together and are then driven one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/framework/requests.h"
#include "core/program/resource.h"
#include "sim/board/simclient.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"
#include "testsupport/windowpicture.h"
#include "testsupport/windowprobe.h"

namespace {

constexpr DWORD FATAL = 0xFFFFFFFF;  // exit code -1

// A board of kind 1 needs no console line: the CPU line is enough.
constexpr char KIND1[] = "Kind = 1\n";
constexpr char CPU_ONLY[] = "CPU = J11\n";
constexpr uint16_t CPU_UNIT = 0;  // the first unit made

enum class Trigger { NONE, CLOSE, MENU_EXIT, PIPE_EXIT, AUTO_SHUTDOWN };

struct ExitCase {
  const char* name;
  const char* config;
  const char* scenario;
  const char* arguments;
  Trigger trigger;
  DWORD code;
  const char* keptLog;   // the crash log's final name, or null when none stays
  const char* logHolds;  // the start of the report at its end
  const char* dialog;    // the one dialog on the way out, or null
};

const ExitCase kExits[] = {
    // The crash log opens at the end of pass 1: an error before has none.
    {"error in pass 1", "QuietMode = Perhaps\n", "", "", Trigger::NONE, FATAL, nullptr, nullptr, "Fatal Error"},
    {"error in pass 2", "PriorityClass = Fast\n", "", "", Trigger::NONE, FATAL, "CORVANSIM.DMP",
     "Error in line 1 of ", "Fatal Error"},
    {"error with DMPFile naming the log", "DMPFile = CRASH.LOG\nPriorityClass = Fast\n", "", "", Trigger::NONE, FATAL,
     "CRASH.LOG", "Error in line 2 of ", "Fatal Error"},
    {"error with DMPFile Off", "DMPFile = Off\nPriorityClass = Fast\n", "", "", Trigger::NONE, FATAL, nullptr,
     nullptr, "Fatal Error"},
    // Prompt before Shutdown is on by default.
    {"window close", CPU_ONLY, KIND1, "", Trigger::CLOSE, 0, nullptr, nullptr, "Shutdown"},
    {"Shutdown and Exit", CPU_ONLY, KIND1, "", Trigger::MENU_EXIT, 0, nullptr, nullptr, "Shutdown"},
    {"remote-control X", CPU_ONLY, KIND1, "", Trigger::PIPE_EXIT, 0, nullptr, nullptr, nullptr},
    {"automatic shutdown", CPU_ONLY, KIND1, "", Trigger::AUTO_SHUTDOWN, 0, nullptr, nullptr, nullptr},
    {"automatic shutdown with /A", CPU_ONLY, KIND1, "/A", Trigger::AUTO_SHUTDOWN, 0, nullptr, nullptr,
     "Automatic Shutdown"},
    // The J11 never confirms the halt: the shutdown turns fatal.
    {"automatic shutdown that fails", CPU_ONLY, "Kind = 1\nIgnoreHalts = Yes\n", "", Trigger::AUTO_SHUTDOWN, FATAL,
     "CORVANSIM.DMP", "Unable to halt J11 processor\n", "Fatal Error"},
};

// The share of the window's pixels on the screen that have the dialog face's
// colour: a dialog that was never painted shows none.
double FaceShare(HWND window) {
  RECT r;
  if (!GetWindowRect(window, &r)) return 0;
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return 0;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 32;
  std::vector<uint32_t> bits(static_cast<size_t>(width) * static_cast<size_t>(height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const uint32_t want = static_cast<uint32_t>(GetRValue(face)) << 16 | GetGValue(face) << 8 | GetBValue(face);
  size_t same = 0;
  for (uint32_t pixel : bits) same += (pixel & 0xFFFFFF) == want;
  return static_cast<double>(same) / static_cast<double>(bits.size());
}

}  // namespace

TEST(Exits, EveryWayOutEndsWithItsCodeAndCrashLog) {
  std::vector<std::unique_ptr<SimProgram>> programs;
  for (const ExitCase& c : kExits) {
    programs.push_back(std::make_unique<SimProgram>());
    ASSERT_TRUE(programs.back()->Start(c.config, c.scenario, c.arguments));
  }
  for (size_t i = 0; i < programs.size(); i++) {
    const ExitCase& c = kExits[i];
    SimProgram& program = *programs[i];
    SCOPED_TRACE(c.name);
    PipeClient client;
    if (c.trigger != Trigger::NONE) {
      ASSERT_TRUE(program.OpenControlPipe(&client)) << program.ReadText("CORVANSIM.DMP");
      HWND frame = program.WaitForFrame();
      ASSERT_NE(frame, nullptr);
      if (c.trigger == Trigger::CLOSE) PostMessageA(frame, WM_CLOSE, 0, 0);
      if (c.trigger == Trigger::MENU_EXIT) PostMessageA(frame, WM_COMMAND, IDM_EXIT, 0);
      if (c.trigger == Trigger::PIPE_EXIT) {
        ASSERT_TRUE(client.Write("X"));
      }
      if (c.trigger == Trigger::AUTO_SHUTDOWN) {
        SimControlClient board;
        ASSERT_TRUE(board.Open(program.controlPipe()));
        ASSERT_TRUE(board.RaiseRequest(UnitRequest{CPU_UNIT, REQUEST_CPU_SHUTDOWN, 0}));
      }
    }
    EXPECT_EQ(program.ExitCode(), c.code);
    EXPECT_EQ(program.answered(), c.dialog ? std::vector<std::string>{c.dialog} : std::vector<std::string>{});
    EXPECT_FALSE(program.Exists("CORVANSIM.TMP"));
    if (c.trigger != Trigger::NONE) {
      std::string heard = client.ReadToEnd(HANG_WAIT_MS);
      EXPECT_FALSE(heard.empty());
      if (!heard.empty()) {
        EXPECT_EQ(heard.back(), 'X') << heard;
      }
    }
    if (!c.keptLog) {
      EXPECT_FALSE(program.Exists("CORVANSIM.DMP"));
      continue;
    }
    // The messages logged from pass 1's end on, then the report between
    // blank lines, then the two times.
    std::string log = program.ReadText(c.keptLog);
    size_t report = log.find(std::string("\n\n") + c.logHolds);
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

// A fatal error that another thread raises (the board monitor, when the J11
// never confirms the halt of an automatic shutdown) while the GUI thread
// waits for that halt, serving only sent messages, is shown by the GUI
// thread, painted, and its Shutdown button ends the program.
TEST(Exits, AFatalErrorFromAnotherThreadIsShownWhileTheGuiThreadWaits) {
  SimProgram program;
  ASSERT_TRUE(program.Start(CPU_ONLY, "Kind = 1\nIgnoreHalts = Yes\n"));
  PipeClient client;
  ASSERT_TRUE(program.OpenControlPipe(&client)) << program.ReadText("CORVANSIM.DMP");
  ASSERT_NE(program.WaitForFrame(), nullptr);
  SimControlClient board;
  ASSERT_TRUE(board.Open(program.controlPipe()));
  ASSERT_TRUE(board.RaiseRequest(UnitRequest{CPU_UNIT, REQUEST_CPU_SHUTDOWN, 0}));
  HWND dialog = WaitForWindow(program.run().processId(), "#32770", "Fatal Error", HANG_WAIT_MS);
  ASSERT_NE(dialog, nullptr);
  double share = 0;
  WaitForCondition([&] { return (share = FaceShare(dialog)) >= 0.3; }, HANG_WAIT_MS, 100);
  EXPECT_GE(share, 0.3) << "the dialog was not painted";
  SaveScreenshot(dialog, "fatal_error_from_another_thread");
  EXPECT_EQ(program.ExitCode(), FATAL);
  EXPECT_EQ(program.answered(), std::vector<std::string>{"Fatal Error"});
}
