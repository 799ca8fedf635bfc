// The frame's run-state notice and the Control menu. The CPU unit posts
// the notice before its halted flag turns, so the menu must follow the
// notice: computed from the flag, it kept the state before the change.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/cpu/runstate.h"
#include "core/program/framemessages.h"
#include "core/program/programstate.h"
#include "core/program/resource.h"
#include "core/framework/devicetable.h"
#include "corvan/frame.h"

// No device types: the test makes no units.
DeviceType* const gDeviceTypeTable[] = {nullptr};

namespace {

bool Offered(UINT item) { return !(GetMenuState(gProgram.menu, item, MF_BYCOMMAND) & MF_GRAYED); }

}  // namespace

TEST(FrameRunState, TheControlMenuFollowsTheNoticeBeforeTheFlagTurns) {
  HMENU menu = CreateMenu();
  for (UINT item : {IDM_CONTINUE, IDM_HALT, IDM_REBOOT, IDM_DUMPMEMORY}) AppendMenuA(menu, MF_STRING, item, "item");
  gProgram.menu = menu;
  alignas(void*) static char cpuUnit[64];
  gRun.cpuUnit = reinterpret_cast<Unit*>(cpuUnit);

  struct Case {
    bool running;  // the notice; the flag still tells the other state
  } cases[] = {{true}, {false}, {true}};
  for (const Case& c : cases) {
    gRun.halted = c.running ? 1 : 0;
    gFrame.running = c.running ? 0 : 1;
    // lParam 1: a traced change, which leaves the console windows alone.
    FrameWndProc(nullptr, WM_RUNSTATE, c.running ? 1 : 0, 1);
    EXPECT_EQ(Offered(IDM_HALT), c.running) << "running " << c.running;
    EXPECT_EQ(Offered(IDM_CONTINUE), !c.running) << "running " << c.running;
    EXPECT_EQ(Offered(IDM_REBOOT), !c.running) << "running " << c.running;
    EXPECT_EQ(Offered(IDM_DUMPMEMORY), !c.running) << "running " << c.running;
  }
  gRun.cpuUnit = nullptr;
  gProgram.menu = nullptr;
  DestroyMenu(menu);
}
