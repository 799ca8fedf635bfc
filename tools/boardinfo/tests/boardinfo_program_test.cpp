// boardinfo.exe under Wine against the board-driver stand-in: the boards of
// the services in the driver's group, a failing device among them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "sim/boarddrv/boarddrvservice.h"
#include "testsupport/consolerun.h"
#include "testsupport/programrun.h"
#include "testsupport/waits.h"

namespace {

constexpr uint32_t STATUS_NOT_READY = 0xC00000A3;  // ERROR_NOT_READY (21) to the caller

// The high and low halves of boardType and features differ, so a mix-up would show: the type
// splits into 2 and 7, and just 0011 of the features is printed.
BoardInfo Board(uint16_t kind, uint16_t slot, uint16_t bus) {
  BoardInfo info = {};
  info.boardType = 0x00020007;
  info.kind = kind;
  info.ioAddress = slot;
  info.interrupt = 10;
  info.umrAddress = bus;
  info.serialNumber = 0x1A2B3C4D;
  info.features = 0x00050011;
  return info;
}

// The system's messages end in a line break, which is stripped here because the expected output
// adds its own after the text.
std::string SystemText(DWORD code) {
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                 nullptr);
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

TEST(BoardInfoProgram, BoardsOfTheGroupOnly) {
  // Devices 0 and 2: the gap at 1 is silent. A service whose group differs
  // only in letter case is not the board driver's.
  BoardDriverService boards("CvnTestBoard", "Corvan Driver");
  boards.SetBoard(0, Board(5, 3, 1));
  boards.SetBoard(2, Board(9, 4, 2));
  ASSERT_TRUE(boards.Start()) << boards.error();
  BoardDriverService other("CvnTestCase", "corvan driver");
  // Kind 1 has its own header and field lines, so listing this service by mistake would change the
  // output visibly.
  other.SetBoard(0, Board(1, 0x150, 0x1F0));
  ASSERT_TRUE(other.Start()) << other.error();

  ConsoleResult run = RunConsoleProgram(BinPath("boardinfo.exe"), "", HANG_WAIT_MS);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, 0u);
  // The whole output is compared, so a message about the missing device 1, or a board from another
  // service in the group, would fail the test.
  EXPECT_EQ(run.output,
            "\nCvnTestBoard0 = Corvan/PCI\n"
            "\tPCI Bus    = 1\n"
            "\tPCI Slot   = 3\n"
            "\tInterrupt  = 10\n"
            "\tBoard Type = 2\n"
            "\tBoard Rev. = 7\n"
            "\tSerial No. = 1A2B3C4D\n"
            "\tFeatures   = 0011\n"
            "\nCvnTestBoard2 = Corvan/PCI (Uninitialized)\n"
            "\tPCI Bus    = 2\n"
            "\tPCI Slot   = 4\n"
            "\tInterrupt  = 10\n");
}

TEST(BoardInfoProgram, FailingDeviceEndsTheListing) {
  BoardDriverService boards("CvnTestFail", "Corvan Driver");
  boards.SetBoard(0, Board(9, 5, 0));
  // Device 1 has a valid record, so its absence from the output shows that the listing stopped at
  // device 0 and did not merely skip it.
  boards.SetBoard(1, Board(9, 6, 0));
  boards.SetFailure(0, STATUS_NOT_READY);
  ASSERT_TRUE(boards.Start()) << boards.error();

  ConsoleResult run = RunConsoleProgram(BinPath("boardinfo.exe"), "", HANG_WAIT_MS);
  ASSERT_TRUE(run.ended);
  // The program returns -1, which Windows reports as an unsigned 32-bit exit code.
  EXPECT_EQ(run.exitCode, static_cast<DWORD>(-1));
  // No board header comes before the error, because a board is printed only after its record has
  // been read.
  EXPECT_EQ(run.output, "\nFatal IOCTL_GETBOARDINFO error (21): " + SystemText(ERROR_NOT_READY) + "\n");
}

}  // namespace
