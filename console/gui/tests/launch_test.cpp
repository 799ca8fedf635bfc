// Command lines of the programs the GUI starts for the user: the
// configuration editor and the manual viewer.
#include <gtest/gtest.h>

#include <string>

#include "console/gui/editcommand.h"
#include "console/gui/manualcommand.h"
#include "core/util/memory.h"

namespace {
// Checks the command lines built for the editor and the manual viewer as text, without starting
// either program. A built command line is memory the caller must release, so Taken copies it into
// a std::string and frees it; a null result becomes "(null)" and shows up as a failed comparison.
std::string Taken(char* text) {
  std::string s = text ? text : "(null)";
  FreeMemory(text);
  return s;
}
}  // namespace

// The first conversion must be a plain %s, followed by at most two integers. Flags and a width are
// allowed, as in %-3i, but a precision, a star or a length modifier is refused; %% counts as text.
TEST(EditCommand, OnlyTheFileNameThenTwoIntegers) {
  struct Case {
    const char* format;
    bool ok;
  } cases[] = {
      {"NotePad %s", true},        {"ed %s -l %d -c %d", true}, {"ed %s +%u", true},
      {"ed \"%s\" %5d %-3i", true}, {"ed", true},                {"100%% ed %s", true},
      {"ed %d %s", false},         {"ed %s %s", false},         {"ed %s %d %d %d", false},
      {"ed %s %x", false},         {"ed %s %ld", false},        {"ed %n", false},
      {"ed %s %*d", false},        {"ed %s %.2d", false},       {"ed %", false},
      {"ed %p", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckEditCommand(c.format), c.ok) << c.format;
    if (!c.ok) {
      EXPECT_EQ(FormatEditCommand(c.format, "A.CNF", 1, 2), nullptr) << c.format;
    }
  }
}

TEST(EditCommand, FileLineAndColumnInOrder) {
  EXPECT_EQ(Taken(FormatEditCommand("TEXTWELL %s /L:%d /C:%d", "C:\\LAB\\LAB.CNF", 12, 5)),
            "TEXTWELL C:\\LAB\\LAB.CNF /L:12 /C:5");
  // The default format has no place for the line and column, so 12 and 5 leave no trace.
  EXPECT_EQ(Taken(FormatEditCommand(DEFAULT_EDIT_COMMAND, "C:\\LAB.CNF", 12, 5)), "NotePad C:\\LAB.CNF");
}

TEST(EditCommand, AFileNameWithBlanksIsQuotedOnce) {
  EXPECT_EQ(Taken(FormatEditCommand("NotePad %s", "C:\\My Lab\\LAB.CNF", 0, 0)), "NotePad \"C:\\My Lab\\LAB.CNF\"");
  EXPECT_EQ(Taken(FormatEditCommand("NotePad \"%s\"", "C:\\My Lab\\LAB.CNF", 0, 0)),
            "NotePad \"C:\\My Lab\\LAB.CNF\"");
}

TEST(ManualCommand, TheFirstPercentOneOrTheQuotedPathAppended) {
  EXPECT_EQ(Taken(BuildManualCommand("\"C:\\WRITE.EXE\" \"%1\"", "C:\\B\\USERMAN.DOC")),
            "\"C:\\WRITE.EXE\" \"C:\\B\\USERMAN.DOC\"");
  // Quotes are added only to an appended path; one put in place of %1 keeps just what the command
  // has around it.
  EXPECT_EQ(Taken(BuildManualCommand("view %1 %1", "M.DOC")), "view M.DOC %1");
  EXPECT_EQ(Taken(BuildManualCommand("C:\\WRITE.EXE", "C:\\B\\USERMAN.DOC")),
            "C:\\WRITE.EXE \"C:\\B\\USERMAN.DOC\"");
}
