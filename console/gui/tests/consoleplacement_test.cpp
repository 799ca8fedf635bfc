// A console window's placement through a show change and the saving of the
// properties: its record, the consoles-maximised flag and its registry
// value named after its console.
#include <gtest/gtest.h>

#include <string>

#include "console/gui/consoleframe.h"
#include "console/gui/consolehost.h"
#include "console/gui/guisettings.h"
#include "console/gui/panel.h"
#include "console/gui/properties.h"
#include "console/gui/tests/consoletestframe.h"
#include "core/config/settings.h"
#include "core/program/programstate.h"
#include "core/util/memory.h"

namespace {

class ConsolePlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = "Software\\Pellix Data\\Corvan\\GuiPlacement" + std::to_string(GetCurrentProcessId());
    FreeMemory(gSettings.propertiesKey);
    gSettings.propertiesKey = DuplicateString(key_.c_str());
    gConsolesMaximised = 0;
    gConsoleHost.ShowConsoleWindow = ShowConsoleWindow;
    gProgram.frame = frame_.frame();
    gProgram.mdiClient = frame_.client();
    console_ = frame_.AddConsole("TT0", 24, 80);
    frame_.CreateWindows();
    window_ = frame_.WindowOf(console_);
  }
  void TearDown() override {
    gProgram = ProgramWindows{};
    RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
  }
  std::string Stored(const char* name) {
    HKEY key = OpenPropertiesKey();
    char text[128] = {};
    DWORD size = sizeof text - 1;
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return text;
  }
  void Show(WPARAM command) {
    SendMessageA(window_, WM_SYSCOMMAND, command, 0);
    frame_.Pump(20);
  }

  ConsoleTestFrame frame_;
  TestConsole* console_ = nullptr;
  HWND window_ = nullptr;
  std::string key_;
};

}  // namespace

TEST_F(ConsolePlacementTest, MaximisingSetsTheFlagAndRestoringClearsIt) {
  Show(SC_MAXIMIZE);
  EXPECT_EQ(gConsolesMaximised, 1u);
  EXPECT_TRUE(IsZoomed(window_));
  // Its caption and borders lie outside the MDI client: its cells fill it.
  RECT client, cells;
  GetClientRect(frame_.client(), &client);
  GetClientRect(window_, &cells);
  MapWindowPoints(window_, frame_.client(), reinterpret_cast<POINT*>(&cells), 2);
  EXPECT_TRUE(EqualRect(&client, &cells)) << cells.left << " " << cells.top << " " << cells.right << " "
                                          << cells.bottom;
  Show(SC_RESTORE);
  EXPECT_EQ(gConsolesMaximised, 0u);
  EXPECT_FALSE(IsZoomed(window_));
}

TEST_F(ConsolePlacementTest, SavedUnderTheConsolesNameThenHidden) {
  SetWindowPos(window_, nullptr, 30, 40, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE);
  frame_.Pump(20);
  SaveGuiSettings(false);
  EXPECT_EQ(Stored("TT0").substr(0, 16), "0 30 40 530 440 ");
  ConsoleWindow* w = ConsoleWindowOf(window_);
  EXPECT_EQ(w->normalRight, 530);

  // Minimised: its icon position is kept, the rectangle stays the one saved.
  Show(SC_MINIMIZE);
  EXPECT_TRUE(IsIconic(window_));
  SaveGuiSettings(true);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(window_, &placement);
  char expected[80];
  snprintf(expected, sizeof expected, "1 30 40 530 440 %ld %ld", placement.ptMinPosition.x,
           placement.ptMinPosition.y);
  EXPECT_EQ(Stored("TT0"), expected);
  EXPECT_FALSE(IsWindowVisible(window_));  // hidden at exit

  // Restored to its saved rectangle.
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  Show(SC_RESTORE);
  GetWindowPlacement(window_, &placement);
  EXPECT_EQ(placement.rcNormalPosition.left, 30);
  EXPECT_EQ(placement.rcNormalPosition.bottom, 440);
}

// A window's rectangle in its MDI client's coordinates.
RECT InClient(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The debugger console's icon starts in view, along the bottom of the
// client and clear of the console above it; a restart brings it back where
// the user left it.
TEST(ConsoleWindowPlacement, TheDebuggerIconLiesInViewAndComesBackWhereItWasLeft) {
  std::string key = "Software\\Pellix Data\\Corvan\\IconPlacement" + std::to_string(GetCurrentProcessId());
  FreeMemory(gSettings.propertiesKey);
  gSettings.propertiesKey = DuplicateString(key.c_str());
  POINT left = {};
  for (int start = 0; start < 2; start++) {
    SCOPED_TRACE(start ? "after a restart" : "first start");
    ConsoleTestFrame frame;
    gConsoleHost.registryKey = key.c_str();
    TestConsole* console = frame.AddConsole("Console", 24, 80);
    TestConsole* debugger = frame.AddConsole("ODT", 24, 80);
    debugger->display.debugger = 1;
    frame.CreateWindows();
    HWND icon = frame.WindowOf(debugger);
    ASSERT_TRUE(IsIconic(icon));
    RECT at = InClient(icon), consoleAt = InClient(frame.WindowOf(console)), client, overlap;
    if (start == 0) {
      GetClientRect(frame.client(), &client);
      EXPECT_EQ(at.left, 0);
      EXPECT_EQ(at.bottom, client.bottom);
      EXPECT_FALSE(IntersectRect(&overlap, &at, &consoleAt));
      // The user moves it; the program saves the placements at its exit.
      left = {at.left + 200, at.top - 60};
      SetWindowPos(icon, nullptr, left.x, left.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      frame.Pump(20);
      gProgram.frame = frame.frame();
      gProgram.mdiClient = frame.client();
      SaveGuiSettings(true);
      gProgram = ProgramWindows{};
    } else {
      EXPECT_EQ(at.left, left.x);
      EXPECT_EQ(at.top, left.y);
    }
  }
  gConsoleHost.registryKey = nullptr;
  RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}
