// The crash log at exit: kept under its final name with the message and
// the two time lines, or deleted.
#include "corvan/crashlog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "testsupport/testing.h"

namespace {

// Converts calendar numbers to the offsets struct tm uses: 2026, 3 becomes tm_year 126, tm_mon 2.
// The weekday and day of the year stay zero.
struct tm Time(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Runs FinishCrashLog on a log already holding text, with fixed times: started 05:06:07, crashed
// 08:09:10. A failed open returns from this helper only, not from the calling test.
void Finish(const std::string& temp, const std::string& final, bool keep, const char* format, ...) {
  // Append mode keeps the messages the test wrote, so the final lines land after them.
  FILE* log = fopen(temp.c_str(), "a");
  ASSERT_NE(log, nullptr);
  va_list args;
  va_start(args, format);
  FinishCrashLog(log, temp.c_str(), final.c_str(), keep, format, args, Time(2026, 3, 4, 5, 6, 7),
                 Time(2026, 3, 4, 8, 9, 10));
  va_end(args);
}

// The log is a text file: line ends as the system writes them.
std::string ReadText(const std::string& path) {
  std::string text = TempDir::Read(path);
  std::erase(text, '\r');
  return text;
}

// A file counts as existing when it can be opened for reading.
bool Exists(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (f) fclose(f);
  return f != nullptr;
}

}  // namespace

// The older report under the final name must be replaced, not added to. The message has no line
// end of its own, so the expected text also shows the one added after it.
TEST(CrashLog, KeptLogHoldsTheMessagesTheErrorBetweenBlankLinesAndBothTimes) {
  TempDir dir;
  std::string temp = dir.Write("CORVAN.TMP", "Started 2026-03-04 05:06:07 \nConfiguration file: X.CNF\n");
  std::string final = dir.Write("CORVAN.DMP", "an older crash log\n");
  Finish(temp, final, true, "Error in line %u of %s", 3u, "X.CNF");
  EXPECT_FALSE(Exists(temp));
  EXPECT_EQ(ReadText(final),
            "Started 2026-03-04 05:06:07 \nConfiguration file: X.CNF\n"
            "\nError in line 3 of X.CNF\n"
            "Started on 2026-03-04 05:06:07 \nCrashed on 2026-03-04 08:09:10 \n");
}

// With keep false the log is removed, and the final name must not be touched.
TEST(CrashLog, AnExitWithoutAMessageDeletesTheLogAndLeavesAnOlderReport) {
  TempDir dir;
  std::string temp = dir.Write("CORVAN.TMP", "Started\n");
  std::string final = dir.Write("CORVAN.DMP", "an older crash log\n");
  Finish(temp, final, false, "");
  EXPECT_FALSE(Exists(temp));
  EXPECT_EQ(TempDir::Read(final), "an older crash log\n");
}

// The search includes the line ends around the 5000 characters, so a message cut at either end
// fails.
TEST(CrashLog, AMessageLongerThanAnyBufferIsKeptWhole) {
  TempDir dir;
  std::string temp = dir.Write("CORVAN.TMP", "");
  std::string final = dir.File("CORVAN.DMP");
  std::string message(5000, 'x');
  Finish(temp, final, true, "%s", message.c_str());
  std::string log = ReadText(final);
  EXPECT_NE(log.find("\n" + message + "\nStarted on "), std::string::npos);
}

// The folder does not exist, so the rename can't succeed; the message and times must still be in
// the log under its first name.
TEST(CrashLog, AReportThatCannotTakeItsFinalNameStaysUnderItsOwn) {
  TempDir dir;
  std::string temp = dir.Write("CORVAN.TMP", "messages\n");
  Finish(temp, dir.File("no such folder/CORVAN.DMP"), true, "Out of memory");
  ASSERT_TRUE(Exists(temp));
  EXPECT_EQ(ReadText(temp).rfind("messages\n\nOut of memory\nStarted on ", 0), 0u);
}

// CORVAN.TMP and CORVAN.tmp name one file where case is ignored, so clearing the final name before
// the rename would delete the log itself.
TEST(CrashLog, AFinalNameEqualToTheLogsOwnKeepsIt) {
  TempDir dir;
  std::string temp = dir.Write("CORVAN.TMP", "messages\n");
  std::string upper = temp.substr(0, temp.size() - 3) + "tmp";
  Finish(temp, upper, true, "Fatal");
  EXPECT_EQ(ReadText(temp).rfind("messages\n\nFatal\n", 0), 0u);
}

// A message longer than the final dialogs show keeps its first and its last
// lines: the reason after a long chain of include files is still shown.
TEST(FinalMessage, KeepsTheStartAndTheEndOfALongMessage) {
  char out[64];
  FitFinalMessage(out, sizeof out, "short\n");
  EXPECT_STREQ(out, "short\n");
  std::string text = "Error in line 2 of deep.cnf\n";
  for (int i = 0; i < 20; i++) text += "    from line 2 of file" + std::to_string(i) + ".cnf\n";
  text += "INCLUDE x\nInclude files nest too deep\n";
  FitFinalMessage(out, sizeof out, text.c_str());
  std::string shown = out;
  EXPECT_LT(shown.size(), sizeof out);
  EXPECT_EQ(shown.rfind("Error in line 2 of deep.cnf\n...\n", 0), 0u) << shown;
  // 29 is the last line's 27 characters with a line end on both sides, so the line must appear
  // whole.
  EXPECT_EQ(shown.substr(shown.size() - 29), "\nInclude files nest too deep\n") << shown;
}
