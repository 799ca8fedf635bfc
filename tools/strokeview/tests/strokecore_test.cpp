// strokeview's reporter in its modes, its command line and its line list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util/memory.h"
#include "tools/strokeview/strokecore.h"

namespace {

// In lParam the low word is the repeat count and the next byte the scan code: 0x003B0001 is one
// press of scan code 0x3B.
constexpr KeyMessage F1_DOWN = {KM_KEYDOWN, 0x70, 0x003B0001, 0, 0};
constexpr KeyMessage A_DOWN = {KM_KEYDOWN, 0x41, 0x001E0001, 0, 0};
// The second field holds the character here, 0x61 for 'a', where the key-down above holds the
// virtual key 0x41.
constexpr KeyMessage A_CHAR = {KM_CHAR, 0x61, 0x001E0001, 0, 0};
constexpr KeyMessage SHIFT_A_DOWN = {KM_KEYDOWN, 0x41, 0x001E0001, 1, 0};
// F10 comes as a system key even without Alt, so the Alt bit in lParam is clear.
constexpr KeyMessage F10_SYSDOWN = {KM_SYSKEYDOWN, 0x79, 0x00440001, 0, 0};
// The 0x20 in the top byte is bit 29, Alt held down, which the description prints as altd:1.
constexpr KeyMessage ALT_X_SYSDOWN = {KM_SYSKEYDOWN, 0x58, 0x202D0001, 0, 0};
// A key-up, 0x0101, which MessageName does not know, so that even all mode must stay silent.
constexpr KeyMessage A_UP = {0x0101, 0x41, 0xC01E0001, 0, 0};

// What one call produced: the sink's lines in order, and the return value.
struct Report {
  std::vector<std::string> lines;
  int result;
};

Report ReportOf(StrokeModes modes, const KeyMessage& message) {
  Report report = {{}, -1};
  // The lambda captures nothing, as it must to become a plain function pointer, so the report
  // travels as the context. Storing a std::string copies the line, whose buffer is gone once
  // ReportKeyMessage returns.
  StrokeSink sink = {[](void* context, const char* line) { static_cast<Report*>(context)->lines.push_back(line); },
                     &report};
  report.result = ReportKeyMessage(&modes, &message, &sink);
  return report;
}

// The flags stand in the order raw, all, cnf.
constexpr StrokeModes PLAIN = {false, false, false};
constexpr StrokeModes CNF = {false, false, true};
constexpr StrokeModes ALL = {false, true, false};
constexpr StrokeModes ALL_CNF = {false, true, true};
constexpr StrokeModes RAW = {true, false, false};
constexpr StrokeModes RAW_CNF = {true, false, true};

// The text in what identifies the row when an expectation fails.
struct ReportCase {
  const char* what;
  StrokeModes modes;
  KeyMessage message;
  std::vector<std::string> lines;
  int result;
};

TEST(StrokeReport, LinesAndResultsPerMode) {
  // The rows follow each path through ReportKeyMessage. With cnf and all together, the all branch
  // has already printed the suggestion, so the later one is held back and one line remains. Shift
  // changes the suggested code from 0x001E0041 to 0x021E0041. SysKeyDown has ten characters and
  // overfills its nine-column field, so its line has a single blank before wparam.
  const ReportCase cases[] = {
      {"F1 translated and consumed", PLAIN, F1_DOWN, {"That key is 0x013B or F1\n"}, 1},
      {"F1 as a VT100.CNF line", CNF, F1_DOWN, {"Use   Key = 0x013B   or   Key = F1\n"}, 1},
      {"a key-down left to Windows", PLAIN, A_DOWN, {}, 0},
      {"a character takes its own code", PLAIN, A_CHAR, {"That key is 0x0061 or 'a\n"}, 0},
      {"cnf: a key-down left alone suggests its KEYDOWN line",
       CNF,
       A_DOWN,
       {"If no Key= line comes after, use   Keydown   0x001E0041 =\n"},
       0},
      {"cnf: the suggestion carries Shift", CNF, SHIFT_A_DOWN,
       {"If no Key= line comes after, use   Keydown   0x021E0041 =\n"}, 0},
      {"cnf: the character's Use line", CNF, A_CHAR, {"Use   Key = 0x0061   or   Key = 'a\n"}, 0},
      {"cnf and all: the suggestion once",
       ALL_CNF,
       A_DOWN,
       {"If no Key= line comes after, use   Keydown   0x001E0041 =\n"},
       0},
      {"all: the description, then the translation",
       ALL,
       F1_DOWN,
       {"Keydown   wparam:0070 lparam:003B0001 extd:0 shft:0 ctrl:0 altd:0\n", "That key is 0x013B or F1\n"},
       1},
      {"all and cnf: a character is described plainly",
       ALL_CNF,
       A_CHAR,
       {"Char      wparam:0061 lparam:001E0001 extd:0 shft:0 ctrl:0 altd:0\n", "Use   Key = 0x0061   or   Key = 'a\n"},
       0},
      {"raw: a key-down described, nothing translated",
       RAW,
       F1_DOWN,
       {"Keydown   wparam:0070 lparam:003B0001 extd:0 shft:0 ctrl:0 altd:0\n", "\n"},
       0},
      {"raw: a character with its code",
       RAW,
       A_CHAR,
       {"Char      wparam:0061 lparam:001E0001 extd:0 shft:0 ctrl:0 altd:0\n", "That key is 0x0061 or 'a\n", "\n"},
       0},
      {"raw and cnf: the key-down as its KEYDOWN line",
       RAW_CNF,
       A_DOWN,
       {"If no Key= line comes after, use   Keydown   0x001E0041 =\n", "\n"},
       0},
      {"F10 arrives as a system key", PLAIN, F10_SYSDOWN, {"That key is 0x0144 or F10\n"}, 1},
      {"Alt+X is left to Windows, described with all",
       ALL,
       ALT_X_SYSDOWN,
       {"SysKeyDown wparam:0058 lparam:202D0001 extd:0 shft:0 ctrl:0 altd:1\n"},
       0},
      {"other messages are not reported", ALL, A_UP, {}, 0},
  };
  for (const ReportCase& c : cases) {
    Report report = ReportOf(c.modes, c.message);
    // Comparing whole vectors also catches an extra line, a missing one or a changed order.
    EXPECT_EQ(report.lines, c.lines) << c.what;
    EXPECT_EQ(report.result, c.result) << c.what;
  }
}

// The modes are checked for refused lines too, as the flags set before the bad option remain.
struct OptionsCase {
  const char* line;
  bool ok;
  StrokeModes modes;
  const char* badOption;
  const char* logFile;
};

TEST(StrokeOptions, CommandLines) {
  // "-cnf -ra log.txt" sets cnf, then stops at the word that is too short, so the log name is
  // never reached. In "  -rawhide   keys log.txt  " the outer blanks go and the one inside the
  // name stays.
  const OptionsCase cases[] = {
      {"", true, PLAIN, nullptr, nullptr},
      {"-cnf log.txt", true, CNF, nullptr, "log.txt"},
      {"/ALL -Cnf", true, ALL_CNF, nullptr, nullptr},
      {"  -rawhide   keys log.txt  ", true, RAW, nullptr, "keys log.txt"},
      {"-raw \"C:\\my logs\\k.txt\"", true, RAW, nullptr, "C:\\my logs\\k.txt"},
      {"-xyz", false, PLAIN, "-xyz", nullptr},
      {"-cnf -ra log.txt", false, CNF, "-ra", nullptr},
      {"-all / log.txt", false, ALL, "/", nullptr},
  };
  for (const OptionsCase& c : cases) {
    // Left uninitialised on purpose of the test's flow: ParseStrokeOptions clears the structure
    // before it reads the line.
    StrokeOptions options;
    EXPECT_EQ(ParseStrokeOptions(c.line, &options), c.ok) << c.line;
    EXPECT_EQ(options.modes.raw, c.modes.raw) << c.line;
    EXPECT_EQ(options.modes.all, c.modes.all) << c.line;
    EXPECT_EQ(options.modes.cnf, c.modes.cnf) << c.line;
    // EXPECT_STREQ takes null pointers: two nulls are equal, but null differs from an empty
    // string, so an absent name is told from an empty one.
    EXPECT_STREQ(options.badOption, c.badOption) << c.line;
    EXPECT_STREQ(options.logFile, c.logFile) << c.line;
    // Needed after a refusal as well, because badOption is a heap copy.
    FreeStrokeOptions(&options);
  }
}

TEST(StrokeLines, NewestLinesJoinedOldestFirst) {
  StrokeLines lines = {};
  for (const char* text : {"one\n", "two\n", "three\n"}) StrokeLinesAdd(&lines, text);
  // A count of 0 gives an empty string rather than null, 2 drops the oldest line, and 9 exceeds
  // the three lines and takes them all.
  const std::pair<uint32_t, const char*> cases[] = {{0, ""}, {2, "two\nthree\n"}, {9, "one\ntwo\nthree\n"}};
  for (const auto& [count, expected] : cases) {
    char* text = StrokeLinesJoin(&lines, count);
    EXPECT_STREQ(text, expected) << count;
    FreeMemory(text);
  }
  StrokeLinesFree(&lines);
  // A null head shows that the list was left empty, not pointing at freed lines.
  EXPECT_EQ(lines.newest, nullptr);
}

}  // namespace
