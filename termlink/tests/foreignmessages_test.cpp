// TERMLINK.exe under Wine, sent from another process the messages of its
// own range with which its threads hand the frame and the console windows
// their objects (a console, a call, the exit path's notice with its text
// and event, a screen's size), with addresses that are none of its objects
// in their place: it goes on as if nothing had come. Before, the frame
// showed the Fatal Error dialog over whatever text it was sent, and a
// console window made room for any size it was told.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "termlink/tests/termlinkrun.h"
#include "testsupport/exceptionwatch.h"
#include "testsupport/foreignsend.h"

namespace {

const ForeignMessage kMessages[] = {
    {"create console", WM_USER + 0, FOREIGN_TO_FRAME, FOREIGN_IN_W, 0, 24 << 16 | 80},
    {"cross-thread call", WM_USER + 19, FOREIGN_TO_FRAME, FOREIGN_IN_L, 0, 0},
    {"fatal notice", WM_USER + 21, FOREIGN_TO_FRAME, FOREIGN_IN_L, 0, 0},
    {"console size", WM_USER + 5, FOREIGN_TO_CONSOLE, FOREIGN_IN_BOTH, 0, 0},
};

}  // namespace

TEST(TermlinkForeignMessages, TheFrameAndTheConsolesTakeNoObjectFromAnotherProcess) {
  TermlinkRun termlink;
  CharPeer peer;
  ASSERT_TRUE(peer.Start(termlink.dir()));
  std::string config = termlink.Config("QuietMode = Yes\nCON /UNITNAME:Lab = " + peer.pipe() + "\n");
  ASSERT_TRUE(termlink.Start("/C:" + config + " /K:" + termlink.key()));
  HWND frame = termlink.WaitForFrame();
  HWND console = termlink.WaitForConsole("Lab");
  ASSERT_TRUE(frame && console);
  ExceptionWatch watch;
  ASSERT_TRUE(watch.Attach(termlink.run().processId()));

  for (const ForeignMessage& m : kMessages) {
    for (const ForeignValue& address : ForeignAddresses(frame, BinPath("TERMLINK.exe"))) {
      SCOPED_TRACE(std::string(m.name) + " with " + address.name);
      ForeignSend sent = SendFromOutside(termlink.run(), watch, frame, console, m, address.value);
      EXPECT_EQ(sent.faults, "");
      ASSERT_FALSE(sent.lost);
    }
  }
  PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(termlink.ExitCode(), 0u);
}
