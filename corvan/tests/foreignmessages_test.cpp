// CORVANSIM.exe under Wine, sent from another process the messages of its
// own range with which its threads hand the frame and the console windows
// their objects (a console, a start-up text, a unit, a call, a screen's
// size), with addresses in their place that are none of its objects, or
// objects it has no notice about (its units, as the unit lists hold
// them): it goes on as if nothing had come. Before, the frame read a unit
// at any address it was sent (an access violation that Wine swallows, a
// hang on a lock that was none, or a "Tape Dismount Notification" over
// whatever lay there), reported a tape dismounted or a capture failed that
// was not, and a console window made room for any size it was told (the
// program ended for want of memory). The start-up text and the console
// are read only during the start-up, which a message from outside hardly
// meets.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/gui/unitdlgids.h"
#include "core/program/resource.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/exceptionwatch.h"
#include "testsupport/foreignsend.h"
#include "testsupport/waits.h"
#include "testsupport/windowprobe.h"

namespace {

struct Case {
  ForeignMessage message;
  int listCommand;  // 0, or the Devices command whose list is open meanwhile
  const char* listTitle;
};

const Case kCases[] = {
    {{"create console", WM_USER + 0, FOREIGN_TO_FRAME, FOREIGN_IN_W, 0, 24 << 16 | 80}, 0, nullptr},
    {{"progress text", WM_USER + 2, FOREIGN_TO_FRAME, FOREIGN_IN_L, 0, 0}, 0, nullptr},
    {{"tape dismount, asking", WM_USER + 6, FOREIGN_TO_FRAME, FOREIGN_IN_L, 1, 0}, 0, nullptr},
    {{"tape dismount, the Tapes list open", WM_USER + 6, FOREIGN_TO_FRAME, FOREIGN_IN_L, 0, 0},
     IDM_TAPES, "Tape Unit Status"},
    {{"unit status, the Tapes list open", WM_USER + 7, FOREIGN_TO_FRAME, FOREIGN_IN_L, 0, 0},
     IDM_TAPES, "Tape Unit Status"},
    {{"capture error", WM_USER + 8, FOREIGN_TO_FRAME, FOREIGN_IN_L, 0, 0}, 0, nullptr},
    {{"capture error, the Consoles list open", WM_USER + 8, FOREIGN_TO_FRAME, FOREIGN_IN_L, 0, 0},
     IDM_CONSOLES, "Console Unit Status"},
    {{"cross-thread call", WM_USER + 19, FOREIGN_TO_FRAME, FOREIGN_IN_L, 0, 0}, 0, nullptr},
    {{"console size", WM_USER + 5, FOREIGN_TO_CONSOLE, FOREIGN_IN_BOTH, 0, 0}, 0, nullptr},
};

// The unit of the first line of a Devices list, as the list keeps it.
uint64_t ListedUnit(HWND frame, DWORD pid, int command, const char* title, int listId) {
  PostMessageA(frame, WM_COMMAND, static_cast<WPARAM>(command), 0);
  HWND list = WaitForWindow(pid, "#32770", title, HANG_WAIT_MS);
  if (!list) return 0;
  LRESULT unit = SendDlgItemMessageA(list, listId, LB_GETITEMDATA, 0, 0);
  PostMessageA(list, WM_CLOSE, 0, 0);
  WaitForCondition([list] { return !IsWindow(list); }, HANG_WAIT_MS, 20);
  return unit == LB_ERR ? 0 : static_cast<uint64_t>(unit);
}

}  // namespace

TEST(ForeignMessages, TheFrameAndTheConsolesTakeNoObjectFromAnotherProcess) {
  SimProgram program;
  program.dir().Write("VT100.CNF", "");
  ASSERT_TRUE(program.Start("CPU = J11\n"
                            "CON /UNITNAME:TT0 = DL11 177560 60\n"
                            "FileTape /UNITNAME:MT0 /Name:'" + program.File("T") + "' /NOTIFY:ON = TS11 172520 224\n",
                            "Kind = 1\n"));
  PipeClient control;
  ASSERT_TRUE(program.OpenControlPipe(&control));
  HWND frame = program.WaitForFrame();
  HWND console = program.WaitForConsoleWindow("TT0");
  ASSERT_TRUE(frame && console);
  const DWORD pid = program.run().processId();
  std::vector<ForeignValue> addresses = ForeignAddresses(frame, BinPath("CORVANSIM.exe"));
  uint64_t tt0 = ListedUnit(frame, pid, IDM_CONSOLES, "Console Unit Status", IDC_CU_LIST);
  uint64_t mt0 = ListedUnit(frame, pid, IDM_TAPES, "Tape Unit Status", IDC_SU_LIST);
  ASSERT_TRUE(tt0 && mt0);
  addresses.push_back({"the console unit", tt0});
  addresses.push_back({"the tape unit", mt0});
  ExceptionWatch watch;
  ASSERT_TRUE(watch.Attach(pid));

  for (const Case& c : kCases) {
    for (const ForeignValue& address : addresses) {
      SCOPED_TRACE(std::string(c.message.name) + " with " + address.name);
      HWND list = nullptr;
      if (c.listCommand) {
        PostMessageA(frame, WM_COMMAND, static_cast<WPARAM>(c.listCommand), 0);
        list = WaitForWindow(pid, "#32770", c.listTitle, HANG_WAIT_MS);
        ASSERT_TRUE(list);
      }
      ForeignSend sent = SendFromOutside(program.run(), watch, frame, console, c.message, address.value);
      EXPECT_EQ(sent.faults, "");
      ASSERT_FALSE(sent.lost);
      if (list) {
        PostMessageA(list, WM_CLOSE, 0, 0);
        ASSERT_TRUE(WaitForCondition([list] { return !IsWindow(list); }, HANG_WAIT_MS, 20));
      }
    }
  }
  control.Write("X");
  EXPECT_EQ(program.ExitCode(), 0u);
}
