// Capture files: dated names, capturing from the device line, every open
// mode on an existing and on a missing file, and a write that fails.
#include <gtest/gtest.h>

#include <string>

#include "core/files/openmode.h"
#include "console/units/tests/consolefixture.h"
#include "core/log/syserror.h"

namespace {

using CaptureTest = ConsoleUnitTest;

// Drives consoles through capturing and checks the files and the status they leave. The tests
// create consoles from device lines or expect that to fail, send output and drain it, then compare
// the file, the status query or the error text. A capture is stopped before its file is read back.
// Expected system errors are built from their codes by the helper below, so no message text is
// written out for them.
std::string SystemText(DWORD code) {
  char text[512];
  return SystemErrorMessage(code, text, sizeof text);
}

TEST_F(CaptureTest, DatedNamesAndCapturingFromTheDeviceLine) {
  std::string pattern = dir_.File("cap*H*M.txt");
  Console* con = MakeCon("CON /NAME:" + pattern + " = DL 177560 60");
  // The odd starting value 99 shows up in the check below if the query leaves the mode unset.
  uint32_t capturing = 0, mode = 99;
  const char* name = nullptr;
  EXPECT_EQ(ConsoleQueryStatus(con->unit, &capturing, &name, &mode), UNIT_STATUS_CONSOLE | UNIT_STATUS_CHANGEABLE);
  EXPECT_EQ(capturing, 1u);  // NAME alone captures
  // *H and *M became the hour and minute of the fixture's start time, 14 and 05.
  EXPECT_EQ(std::string(name), dir_.File("cap1405.txt"));
  EXPECT_EQ(mode, OPEN_MODE_CREATE);
  // Each result pointer may be null; the status flags come back all the same.
  EXPECT_EQ(ConsoleQueryStatus(con->unit, nullptr, nullptr, nullptr), UNIT_STATUS_CONSOLE | UNIT_STATUS_CHANGEABLE);

  Console* named = MakeCon("CON /UNIT:1 /CAPTURE:NO /MODE:append /NAME:" + dir_.File("later.txt") +
                           " = DL 177570 64");
  EXPECT_EQ(ConsoleQueryStatus(named->unit, &capturing, &name, &mode), 0x44u);
  EXPECT_EQ(capturing, 0u);
  EXPECT_EQ(std::string(name), dir_.File("later.txt"));
  // 3 is the index of APPEND, given in lower case on the line, so the case of a mode name does not
  // matter.
  EXPECT_EQ(mode, 3u);
  // With CAPTURE:NO the name and mode are remembered, but the file must not be created yet.
  EXPECT_EQ(GetFileAttributesA(dir_.File("later.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(CaptureTest, ModeNewOnAnExistingFileStopsTheConfiguration) {
  std::string file = dir_.Write("old.txt", "old");
  HookCall call = CreateFails(&gConDeviceType, "CON /MODE:NEW /NAME:" + file + " = DL 177560 60");
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, SystemText(ERROR_FILE_EXISTS));
  // The refused open must leave the old content alone.
  EXPECT_EQ(TempDir::Read(file), "old");
}

// Every mode on an existing file holding "0123456789" and on a missing one;
// the console's output "ab" is captured.
TEST_F(CaptureTest, OpenModesOnExistingAndMissingFiles) {
  struct Case {
    const char* mode;
    bool existing;
    const char* result;  // the file afterwards; null: the open fails
    DWORD error;
  };
  // WRITE and OVERWRITE start at the beginning without shortening the file, so "ab" over
  // "0123456789" gives "ab23456789"; APPEND and EXTEND add at the end. The two in each pair differ
  // on a missing file: OVERWRITE and APPEND create it, WRITE and EXTEND fail.
  const Case cases[] = {
      {"CREATE", true, "ab", 0},           {"CREATE", false, "ab", 0},
      {"TRUNCATE", true, "ab", 0},         {"TRUNCATE", false, nullptr, ERROR_FILE_NOT_FOUND},
      {"NEW", true, nullptr, ERROR_FILE_EXISTS}, {"NEW", false, "ab", 0},
      {"APPEND", true, "0123456789ab", 0}, {"APPEND", false, "ab", 0},
      {"EXTEND", true, "0123456789ab", 0}, {"EXTEND", false, nullptr, ERROR_FILE_NOT_FOUND},
      {"WRITE", true, "ab23456789", 0},    {"WRITE", false, nullptr, ERROR_FILE_NOT_FOUND},
      {"OVERWRITE", true, "ab23456789", 0}, {"OVERWRITE", false, "ab", 0},
  };
  Console* con = MakeCon("CON = DL 177560 60");
  int n = 0;
  for (const Case& c : cases) {
    std::string what = std::string(c.mode) + (c.existing ? " existing" : " missing");
    std::string file = dir_.File("mode" + std::to_string(n++) + ".txt");
    // n has already moved on, so n - 1 names the same file as above. A new name for each case
    // keeps one case from finding another's file.
    if (c.existing) dir_.Write("mode" + std::to_string(n - 1) + ".txt", "0123456789");
    uint32_t capturing = 1;
    char* error = ConsoleChangeStatus(con->unit, &capturing, file.c_str(), static_cast<uint32_t>(FindOpenMode(c.mode)));
    if (!c.result) {
      EXPECT_EQ(capturing, 0u) << what;
      ASSERT_NE(error, nullptr) << what;
      EXPECT_EQ(std::string(error), SystemText(c.error)) << what;
      LocalFree(error);
      // The failed start left nothing open, so the same console can serve the next case.
      continue;
    }
    EXPECT_EQ(error, nullptr) << what;
    EXPECT_EQ(capturing, 1u) << what;
    Output(con, "ab");
    // The output must have reached the file before the stop below closes it.
    Drain(con);
    capturing = 0;
    // The mode 0 passed while stopping is only stored; the next case's start replaces it with its
    // own.
    EXPECT_EQ(ConsoleChangeStatus(con->unit, &capturing, file.c_str(), 0), nullptr) << what;
    EXPECT_EQ(TempDir::Read(file), c.result) << what;
  }
}

TEST_F(CaptureTest, ChangeStatusKeepsAnOpenCaptureAndReportsBadNames) {
  Console* con = MakeCon("CON = DL 177560 60");
  std::string first = dir_.File("first.txt");
  uint32_t capturing = 1;
  EXPECT_EQ(ConsoleChangeStatus(con->unit, &capturing, first.c_str(), 0), nullptr);
  // Capturing already: another name changes nothing.
  capturing = 1;
  EXPECT_EQ(ConsoleChangeStatus(con->unit, &capturing, dir_.File("second.txt").c_str(), 3), nullptr);
  const char* name;
  uint32_t mode;
  ConsoleQueryStatus(con->unit, &capturing, &name, &mode);
  EXPECT_EQ(std::string(name), first);
  // Still the mode of the first call: the 3 passed with the second name was not taken either.
  EXPECT_EQ(mode, 0u);
  // Stopping takes the new name and mode after closing.
  capturing = 0;
  EXPECT_EQ(ConsoleChangeStatus(con->unit, &capturing, dir_.File("third.txt").c_str(), 5), nullptr);
  ConsoleQueryStatus(con->unit, &capturing, &name, &mode);
  EXPECT_EQ(capturing, 0u);
  EXPECT_EQ(std::string(name), dir_.File("third.txt"));
  EXPECT_EQ(mode, 5u);
  // A name whose fields cannot be expanded: an error, no capture, no name.
  capturing = 1;
  char* error = ConsoleChangeStatus(con->unit, &capturing, "x*", 0);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "Invalid date field * in x*");
  LocalFree(error);
  EXPECT_EQ(capturing, 0u);
  ConsoleQueryStatus(con->unit, nullptr, &name, nullptr);
  // The earlier name, third.txt, is gone too: a failed expansion clears the name and does not fall
  // back to the old one.
  EXPECT_EQ(name, nullptr);
}

TEST_F(CaptureTest, AFailedWriteStopsCapturingAndTellsTheFrame) {
  Console* con = MakeCon("CON /NAME:" + dir_.File("fails.txt") + " = DL 177560 60");
  // The file is swapped for a handle that cannot be written.
  std::string other = dir_.Write("readonly.txt", "");
  // The console's request thread uses the handle when it captures output, so the swap is made
  // under the lock that guards the capture fields.
  EnterCriticalSection(&con->captureLock);
  CloseHandle(con->captureHandle);
  // Opened for reading only, so the write fails with ERROR_ACCESS_DENIED, the code expected
  // further down.
  con->captureHandle = CreateFileA(other.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  LeaveCriticalSection(&con->captureLock);
  Output(con, "lost");
  Drain(con);
  EXPECT_TRUE(frame_->WaitForMessages(2));  // WM_CREATECONSOLE, then WM_CAPTUREERROR
  EXPECT_EQ(frame_->Count(WM_CAPTUREERROR), 1u);
  EXPECT_EQ(RowText(con->display.screen, 0), "lost");  // the output itself goes on
  uint32_t capturing = 0;
  ConsoleQueryStatus(con->unit, &capturing, nullptr, nullptr);
  EXPECT_EQ(capturing, 0u);
  // The next status change hands the error over once.
  char* error = ConsoleChangeStatus(con->unit, &capturing, nullptr, 0);
  // No file is open and capturing is 0, so the call had nothing to start or stop; the text can
  // only be the one kept from the failed write.
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error), SystemText(ERROR_ACCESS_DENIED));
  LocalFree(error);
  EXPECT_EQ(ConsoleChangeStatus(con->unit, &capturing, nullptr, 0), nullptr);
}

}  // namespace
