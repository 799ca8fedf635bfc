// The console debugger in CORVANSIM.exe on boards of kind 5 and 1: a halt from the remote-control
// pipe hands the ODT console to the debugger, keys typed into its window
// examine and deposit the simulated J11's memory, $G runs to a
// breakpoint, and Continue and Reboot reach the J11 through the debugger.
// What the ODT console shows is read from its capture file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "sim/board/simclient.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"
#include "testsupport/windowpicture.h"

namespace {

// The J11 image of the simulated board (sim/firmware/images) halts at 030:
// with RunToHalt a run from 0 stops after it.
constexpr char CONFIG[] =
    "CPU = J11\n"
    "PellixODT /NAME:ODT.TXT = ODT\n"
    "CON /UNITNAME:Line = DL11 177560 60\n";


void TypeKeys(HWND window, const std::string& keys) {
  for (char c : keys) PostMessageA(window, WM_CHAR, static_cast<unsigned char>(c), 1);
}

// Waits until the ODT console has shown the text after position from;
// the position past it, or npos.
size_t WaitForOutput(SimProgram& program, const std::string& text, size_t from = 0, DWORD waitMs = HANG_WAIT_MS) {
  for (DWORD start = GetTickCount();; Sleep(50)) {
    std::string shown = program.ReadText("ODT.TXT");
    size_t at = shown.find(text, from);
    if (at != std::string::npos) return at + text.size();
    if (GetTickCount() - start > waitMs) {
      ADD_FAILURE() << "\"" << text << "\" did not come on the ODT console; it shows:\n" << shown.substr(from);
      return std::string::npos;
    }
  }
}

uint16_t J11Word(SimControlClient& board, uint32_t address) {
  std::vector<uint8_t> bytes;
  if (!board.ReadMemory(J11_MEMORY_BASE + address, 2, &bytes) || bytes.size() != 2) return 0xFFFF;
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace

// Kind 5 reaches the J11 through the CPU control block, kind 1 through the
// J11's console ODT on the ODT line.
class Debugger : public ::testing::TestWithParam<int> {};

TEST_P(Debugger, TheOdtConsoleDebugsTheSimulatedJ11) {
  SimProgram program;
  program.dir().Write("VT100.CNF", "TYPE = VT100\n");
  ASSERT_TRUE(program.Start(CONFIG, "Kind = " + std::to_string(GetParam()) + "\nRunToHalt = Yes\n"));
  PipeClient client;
  ASSERT_TRUE(program.OpenControlPipe(&client)) << program.ReadText("CORVANSIM.DMP");
  HWND odt = program.WaitForConsoleWindow("ODT");
  ASSERT_NE(odt, nullptr);
  SimControlClient board;
  ASSERT_TRUE(board.Open(program.controlPipe()));
  // The image's message begins at 040.
  uint16_t message = J11Word(board, 040);
  char shown[16];
  snprintf(shown, sizeof shown, "000040/%06o ", message);

  ASSERT_TRUE(client.Write("H"));
  size_t at = WaitForOutput(program, "R5!000000 SP!000000 PC!");
  ASSERT_NE(at, std::string::npos);

  TypeKeys(odt, "40/");
  at = WaitForOutput(program, shown, at);
  ASSERT_NE(at, std::string::npos);
  TypeKeys(odt, "4321\r");
  at = WaitForOutput(program, "> ", at);
  EXPECT_EQ(J11Word(board, 040), 04321);

  // A breakpoint in the image's loop; the run from 0 stops there.
  TypeKeys(odt, "14$B0$G");
  at = WaitForOutput(program, "BP0 (00000014): 000014/", at);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(J11Word(board, 014), 0105737) << "the instruction is back in memory";
  if (GetParam() == 5) {
    HWND frame = GetAncestor(odt, GA_ROOT);
    SetWindowPos(frame, HWND_TOPMOST, 0, 0, 800, 600, SWP_SHOWWINDOW);
    Sleep(500);
    EXPECT_TRUE(SaveScreenshot(frame, "odt-debugger-breakpoint"));
  }

  // Continue: the debugger proceeds over the breakpoint to the HALT at 030.
  ASSERT_TRUE(client.Write("R"));
  at = WaitForOutput(program, "$P", at);
  at = WaitForOutput(program, "PC!000032 ", at);
  ASSERT_NE(at, std::string::npos);
  // Reboot: the image is loaded afresh (the deposit is gone) and runs from 0.
  ASSERT_TRUE(client.Write("B"));
  at = WaitForOutput(program, "$E", at);
  at = WaitForOutput(program, "PC!000032 ", at);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(J11Word(board, 040), message);

  ASSERT_TRUE(client.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u) << program.ReadText("CORVANSIM.DMP");
}

INSTANTIATE_TEST_SUITE_P(Kinds, Debugger, ::testing::Values(5, 1));
