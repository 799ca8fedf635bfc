// strokeview.exe under Wine and Xvfb: key messages posted to its window
// reach the log as VT100.CNF lines, an illegal option ends it with -1.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "testsupport/programrun.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"
#include "testsupport/windowpicture.h"
#include "testsupport/windowprobe.h"

namespace {


TEST(StrokeviewProgram, CnfLogOfPostedKeys) {
  TempDir folder;
  ProgramRun run;
  ASSERT_TRUE(run.Start(BinPath("strokeview.exe"), "-cnf log.txt", {}, folder.path())) << run.error();
  HWND window = WaitForWindow(run.processId(), "strokeview", "strokeview -cnf log.txt", HANG_WAIT_MS);
  ASSERT_NE(window, nullptr);

  // F1 is translated; the letter a is left to Windows, whose character
  // message then follows.
  PostMessageA(window, WM_KEYDOWN, 0x70, 0x003B0001);
  PostMessageA(window, WM_KEYDOWN, 'A', 0x001E0001);
  const std::string expected =
      "Use   Key = 0x013B   or   Key = F1\r\n"
      "If no Key= line comes after, use   Keydown   0x001E0041 =\r\n"
      "Use   Key = 0x0061   or   Key = 'a\r\n";
  std::string log;
  for (DWORD start = GetTickCount(); (log = TempDir::Read(folder.File("log.txt"))).size() < expected.size() &&
                                     GetTickCount() - start < HANG_WAIT_MS;) {
    Sleep(20);
  }
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(SaveScreenshot(window, "strokeview"));

  PostMessageA(window, WM_CLOSE, 0, 0);
  DWORD code = 1;
  ASSERT_TRUE(run.Wait(HANG_WAIT_MS, &code));
  EXPECT_EQ(code, 0u);
}

TEST(StrokeviewProgram, IllegalOptionEndsWithMinusOne) {
  ProgramRun run;
  ASSERT_TRUE(run.Start(BinPath("strokeview.exe"), "-xyz")) << run.error();
  bool found = false;
  EXPECT_EQ(AnswerMessageBox(run.processId(), "Illegal Option", "OK", HANG_WAIT_MS, &found), "-xyz");
  EXPECT_TRUE(found);
  DWORD code = 0;
  ASSERT_TRUE(run.Wait(HANG_WAIT_MS, &code));
  EXPECT_EQ(code, static_cast<DWORD>(-1));
}

}  // namespace
