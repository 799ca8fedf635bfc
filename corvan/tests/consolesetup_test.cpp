// The main program's console windows as its set-up leaves them: console
// units on the simulated board, their windows in a stand-in frame, and the
// program's menu, whose commands follow what the windows do.
#include <gtest/gtest.h>

#include "console/gui/consolewindow.h"
#include "console/gui/menus.h"
#include "console/gui/tests/consoletestframe.h"
#include "console/units/tests/consolefixture.h"
#include "core/program/programstate.h"
#include "core/program/resource.h"
#include "corvan/consolesetup.h"

namespace {

class MainProgramConsoles : public ConsoleUnitTest {
 protected:
  void SetUp() override {
    ConsoleUnitTest::SetUp();
    frame = new ConsoleTestFrame();
    HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterConsoleWindowClass(instance, CONSOLE_CLASS, nullptr);
    gProgram.instance = instance;
    gProgram.frame = frame->frame();
    gProgram.mdiClient = frame->client();
    gProgram.menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_FRAMEMENU));
    ASSERT_NE(gProgram.menu, nullptr);
    SetUpConsoleHost();
  }
  void TearDown() override {
    delete frame;
    DestroyMenu(gProgram.menu);
    gProgram = ProgramWindows{};
    ConsoleUnitTest::TearDown();
  }
  static bool CopyGreyed() { return (GetMenuState(gProgram.menu, IDM_COPY, MF_BYCOMMAND) & MF_GRAYED) != 0; }

  ConsoleTestFrame* frame = nullptr;
};

}  // namespace

// Copy is enabled as soon as the mouse button that made a selection is
// released, not only when the Edit menu next opens.
TEST_F(MainProgramConsoles, ReleasingTheMouseAfterASelectionEnablesCopy) {
  Console* con = MakeCon("CON = DL 177560 60");
  frame->CreateWindows();
  HWND window = WindowOf(&con->display);
  ASSERT_NE(window, nullptr);
  frame->SizeClient(window, 644, 484);  // cells of 8 x 20 from (2, 2)
  UpdateMenuItems();
  EXPECT_TRUE(CopyGreyed()) << "Copy without a selection";

  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  PostMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(2 + 5 * 8, 2 + 2 * 20));
  frame->Pump(50);
  ASSERT_TRUE(ConsoleSelectionPresent());
  EXPECT_TRUE(CopyGreyed()) << "the menu follows when the button is released";
  PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(2 + 5 * 8, 2 + 2 * 20));
  EXPECT_TRUE(frame->PumpUntil([] { return !CopyGreyed(); })) << "Copy stayed greyed after the selection";
}
