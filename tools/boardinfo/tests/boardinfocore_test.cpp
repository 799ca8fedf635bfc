// boardinfo's lines per board kind, its arguments and its group test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/boardinfo/boardinfocore.h"

namespace {

// Captures what a function writes to a FILE* by giving it a temporary file and reading that back.
template <typename F>
std::string Printed(F print) {
  FILE* out = tmpfile();
  print(out);
  // After printing, the file position equals the number of bytes written, so it must be taken
  // before the rewind.
  std::string text(static_cast<size_t>(ftell(out)), '\0');
  rewind(out);
  // The text is cut to what was really read, so a short read leaves no trailing NULs to compare.
  text.resize(fread(text.data(), 1, text.size(), out));
  fclose(out);
  return text;
}

BoardInfo Board(uint16_t kind) {
  BoardInfo info = {};
  info.interruptCount = 77;
  // One value exercises three formats: 030102 with six digits, 30102 with a minimum of two, and
  // for PCI the halves 3 and 258 (0x0102).
  info.boardType = 0x00030102;
  info.kind = kind;
  info.ioAddress = 0x0E0;  // PCI: slot 224
  info.interrupt = 11;
  info.umrAddress = 0x2A0;  // PCI: bus 672
  info.fault = 0;
  info.serialNumber = 0x00C0FFEE;
  // Only the low half, ABCD, should appear.
  info.features = 0x1234ABCD;
  return info;
}

TEST(BoardInfoLines, PerKind) {
  // Kinds 3 and 5 stand for the ranges 2 to 4 and 5 to 8, which share their output. Kinds 0 and 10
  // lie just outside the known range on either side and must give the header alone.
  const std::pair<uint16_t, const char*> cases[] = {
      {1,
       "\nCvnBoard0 = Corvan (DCJ11)\n"
       "\tI/O addr.  = 00E0\n"
       "\tUMR addr.  = 02A0\n"
       "\tInterrupt  = 11\n"
       "\tBoard Type = 030102\n"},
      {3,
       "\nCvnBoard0 = Corvan/ISA\n"
       "\tI/O addr.  = 00E0\n"
       "\tUMR addr.  = 02A0\n"
       "\tInterrupt  = 11\n"
       "\tBoard Type = 30102\n"},
      {5,
       "\nCvnBoard0 = Corvan/PCI\n"
       "\tPCI Bus    = 672\n"
       "\tPCI Slot   = 224\n"
       "\tInterrupt  = 11\n"
       "\tBoard Type = 3\n"
       "\tBoard Rev. = 258\n"
       "\tSerial No. = 00C0FFEE\n"
       "\tFeatures   = ABCD\n"},
      {9,
       "\nCvnBoard0 = Corvan/PCI (Uninitialized)\n"
       "\tPCI Bus    = 672\n"
       "\tPCI Slot   = 224\n"
       "\tInterrupt  = 11\n"},
      {0, "\nCvnBoard0 = Corvan (Board type unknown)\n"},
      {10, "\nCvnBoard0 = Corvan (Board type unknown)\n"},
  };
  for (const auto& [kind, expected] : cases) {
    BoardInfo info = Board(kind);
    EXPECT_EQ(Printed([&](FILE* out) { PrintBoard(out, "CvnBoard0", &info); }), expected) << "kind " << kind;
  }
}

constexpr char HELP[] =
    "\nCommand line: boardinfo [Commands]\n"
    "\n"
    "Commands:  /H = Print this help text and exit\n"
    "\n";

struct ArgumentsCase {
  std::vector<const char*> arguments;  // after the program name
  int result;
  std::string output;
};

TEST(BoardInfoArguments, HelpAndErrors) {
  // The two mixed cases show that the first argument decides: "/H" before "/X" gives no error,
  // while "/X" before "/H" does. Help itself returns -1, and only an empty list returns 0.
  const ArgumentsCase cases[] = {
      {{}, 0, ""},
      {{"/H"}, -1, HELP},
      {{"-h"}, -1, HELP},
      {{"/H", "/X"}, -1, HELP},
      {{"/X", "/H"}, -1, std::string("Error -- Invalid option: /X\n") + HELP},
      {{"/Hurry"}, -1, std::string("Error -- Invalid option: /Hurry\n") + HELP},
      {{"board/H"}, -1, std::string("Error -- Invalid option: board/H\n") + HELP},
      {{"list"}, -1, std::string("Error -- Invalid option: list\n") + HELP},
  };
  for (const ArgumentsCase& c : cases) {
    // The check starts at index 1, so a program name has to fill index 0.
    std::vector<const char*> all = {"boardinfo"};
    all.insert(all.end(), c.arguments.begin(), c.arguments.end());
    // Starting from 1, which no case expects, keeps an unset result from passing.
    int result = 1;
    std::string output =
        Printed([&](FILE* out) { result = CheckBoardInfoArguments(static_cast<int>(all.size()), all.data(), out); });
    std::string what = all.size() > 1 ? all[1] : "(none)";
    EXPECT_EQ(result, c.result) << what;
    EXPECT_EQ(output, c.output) << what;
  }
}

TEST(BoardInfoGroup, ExactTextWithItsEnd) {
  // 14 bytes are the 13 characters and the NUL. The cases below vary one thing at a time: letter
  // case, a missing NUL, one letter more, and an empty value.
  EXPECT_TRUE(IsBoardGroup("Corvan Driver", 14));
  EXPECT_FALSE(IsBoardGroup("corvan driver", 14));
  EXPECT_FALSE(IsBoardGroup("Corvan Driver", 13));  // stored without its NUL
  EXPECT_FALSE(IsBoardGroup("Corvan Drivers", 15));
  EXPECT_FALSE(IsBoardGroup("", 1));
}

}  // namespace
