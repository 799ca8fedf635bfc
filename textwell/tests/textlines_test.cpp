// Line ends kept through an edit, the comment toggle, the command line and
// the recent files.
#include "textwell/textlines.h"

#include <gtest/gtest.h>

#include "textwell/textwellcore.h"

namespace {

TEST(TextLines, SplitAndJoinAreExact) {
  for (const char* text : {"", "a", "a\r\nb\nc\rd", "a\r\n", "\n\n", "\r\r\n\n", "x\n\r", "end\r"}) {
    TextLines lines = SplitLines(text);
    EXPECT_EQ(JoinLines(lines), text);
    EXPECT_TRUE(lines.ends.back().empty());
  }
  TextLines lines = SplitLines("a\r\nb\nc\rd");
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(lines.ends, (std::vector<std::string>{"\r\n", "\n", "\r", ""}));
  EXPECT_EQ(SplitLines("x\n\r").lines.size(), 3u);  // LF then CR: two ends
}

TEST(TextLines, EditsKeepTheEndsTheyDidNotTouch) {
  struct Case {
    const char* original;
    std::vector<std::string> edited;
    const char* saved;
  } cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}, "a\r\nb\nc\rd"},            // unchanged
      {"a\r\nb\nc\rd", {"a", "B", "c", "d"}, "a\r\nB\nc\rd"},            // one line changed
      {"a\r\nb\nc\r\n", {"a", "b", "new", "c", ""}, "a\r\nb\nnew\r\nc\r\n"},  // inserted: the main end
      {"a\nb\r\nc\n", {"a", "c", ""}, "a\nc\n"},                        // deleted
      {"a\nb", {"a", "b", "c"}, "a\nb\nc"},                             // appended, still no final end
      {"a\nb\n", {"a", "b", "c"}, "a\nb\nc"},                           // the final end removed
      {"a\nb", {"a", "b", ""}, "a\nb\n"},                               // a final end added
      {"x\ry\rz", {"1", "2", "3", "4"}, "1\r2\r3\r4"},                    // all new: the main end
      {"", {"one", "two"}, "one\r\ntwo"},
      {"a\r\nb\r\nc\nd\r\n", {"a", "B", "C", "d", ""}, "a\r\nB\r\nC\nd\r\n"},  // a stretch keeps its ends
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinLines(KeepLineEnds(SplitLines(c.original), c.edited)), c.saved) << c.original;
  }
}

TEST(TextLines, ChangeCommentToggles) {
  std::vector<std::string> lines = {"CPU = J11", ";File = RL02", "", "ODT = 1"};
  ToggleComment(&lines, 0, 1, ';');  // not all commented: each gets one
  EXPECT_EQ(lines, (std::vector<std::string>{";CPU = J11", ";;File = RL02", "", "ODT = 1"}));
  ToggleComment(&lines, 0, 1, ';');  // all commented: one removed from each
  EXPECT_EQ(lines, (std::vector<std::string>{"CPU = J11", ";File = RL02", "", "ODT = 1"}));
  ToggleComment(&lines, 2, 9, ';');  // past the end: cut to the last line
  EXPECT_EQ(lines, (std::vector<std::string>{"CPU = J11", ";File = RL02", ";", ";ODT = 1"}));
}

TEST(TextwellCommand, FileAndLine) {
  struct Case {
    const char* line;
    const char* file;
    unsigned number;
  } cases[] = {
      {"", "", 0},
      {"DEMO.CNF", "DEMO.CNF", 0},
      {"DEMO.CNF /L:12", "DEMO.CNF", 12},
      {"/l:7 \"C:\\My Files\\a.cnf\"", "C:\\My Files\\a.cnf", 7},
      {"C:\\My Files\\a.cnf", "C:\\My Files\\a.cnf", 0},
      {"a.cnf /L:", "a.cnf /L:", 0},
      {"a.cnf /L:x", "a.cnf /L:x", 0},
  };
  for (const Case& c : cases) {
    TextwellCommand command = ParseTextwellCommand(c.line);
    EXPECT_EQ(command.file, c.file) << c.line;
    EXPECT_EQ(command.line, c.number) << c.line;
  }
}

TEST(TextwellHistory, MostRecentFirstFiveAtMost) {
  std::vector<std::string> history;
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) AddToHistory(&history, name);
  EXPECT_EQ(history, (std::vector<std::string>{"f", "e", "d", "c", "b"}));
  AddToHistory(&history, "C");  // once, without regard to case
  EXPECT_EQ(history, (std::vector<std::string>{"C", "f", "e", "d", "b"}));
  EXPECT_EQ(FormatHistory(history), "C|f|e|d|b");
  EXPECT_EQ(ParseHistory("C|f|e|d|b"), history);
  EXPECT_EQ(ParseHistory("x||X|y|z|w|v|u"), (std::vector<std::string>{"x", "y", "z", "w", "v"}));
  EXPECT_TRUE(ParseHistory("").empty());
}

}  // namespace
