// Properties and menu flags in the registry under a key of this test's
// own; the Properties and Enable Menu dialogs; the menu's greying.
#include <gtest/gtest.h>

#include <string>

#include "console/gui/guiids.h"
#include "console/gui/guisettings.h"
#include "console/gui/menus.h"
#include "console/gui/properties.h"
#include "console/gui/tests/guitestsupport.h"
#include "core/config/settings.h"
#include "core/cpu/runstate.h"
#include "core/program/programstate.h"
#include "core/program/resource.h"
#include "core/util/memory.h"

namespace {

// Each test works in a registry key named after the process id, so runs side by side do not meet
// and the user's own settings stay out of it. The code under test reads and writes the globals
// gSettings, gProperties and the menu flags, so SetUp puts these back to known values before each
// test.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = "Software\\Pellix Data\\Corvan\\GuiTest" + std::to_string(GetCurrentProcessId());
    // gSettings owns this string: the old one is freed before the pointer is replaced, and the new
    // one must be a duplicate because key_ dies with the fixture.
    FreeMemory(gSettings.propertiesKey);
    gSettings.propertiesKey = DuplicateString(key_.c_str());
    gProperties = DefaultGuiProperties();
    gConsolesMaximised = 0;
    for (int i = 0; i < MENU_FLAG_COUNT; i++) SetMenuFlag(i, 1);
  }
  void TearDown() override {
    // The tree call also removes subkeys, such as the Other key that one test puts below this one.
    RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
    gProperties = DefaultGuiProperties();
  }
  // The assertion leaves this helper alone; a test that calls it goes on after a failure.
  void Store(const char* name, const std::string& text) {
    HKEY key = OpenPropertiesKey();
    ASSERT_TRUE(key);
    WritePropertyValue(key, name, text.c_str());
    RegCloseKey(key);
  }
  // A value that does not exist leaves the zeroed buffer as it is and gives "", which the dialog
  // test uses to show that nothing has been written.
  std::string Stored(const char* name) {
    HKEY key = OpenPropertiesKey();
    char text[512] = {};
    // One byte is held back so that the text ends in a null even when the stored data has none.
    DWORD size = sizeof text - 1;
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return text;
  }
  // GetMenuState answers -1 for a command the menu does not have, which also reads as greyed here.
  bool Greyed(int command) { return GetMenuState(gProgram.menu, command, MF_BYCOMMAND) & MF_GRAYED; }

  std::string key_;
};

}  // namespace

TEST_F(Settings, PropertiesSurviveARestartUnderTheirOwnKey) {
  gProperties.blinkMode = BLINK_ALWAYS;
  gProperties.reverseVideo = 1;
  gProperties.promptBeforeShutdown = 0;
  SetFontFace(&gProperties, "Courier New");
  SaveGuiSettings(false);
  // Against the default text "1 0 0 1 1 1 1 1 0 0 1 0" three places differ: the first is
  // blinkMode, the seventh promptBeforeShutdown and the tenth reverseVideo.
  EXPECT_EQ(Stored("Properties"), "2 0 0 1 1 1 0 1 0 1 1 0");
  EXPECT_EQ(Stored("Font"), "Courier New");

  gProperties = DefaultGuiProperties();  // the next run starts with defaults
  WINDOWPLACEMENT frame{};
  EXPECT_EQ(LoadGuiSettings(SW_SHOWNORMAL, &frame), ERROR_SUCCESS);
  EXPECT_EQ(gProperties.blinkMode, BLINK_ALWAYS);
  EXPECT_EQ(gProperties.reverseVideo, 1u);
  EXPECT_EQ(gProperties.promptBeforeShutdown, 0u);
  EXPECT_STREQ(gProperties.fontFace, "Courier New");

  // Another subkey keeps its own.
  std::string other = key_ + "\\Other";
  FreeMemory(gSettings.propertiesKey);
  gSettings.propertiesKey = DuplicateString(other.c_str());
  // The defaults must be set before loading, since a key without stored values changes nothing and
  // the last run's options would remain.
  gProperties = DefaultGuiProperties();
  LoadGuiSettings(SW_SHOWNORMAL, &frame);
  EXPECT_EQ(gProperties.blinkMode, BLINK_FOREGROUND);
  EXPECT_STREQ(gProperties.fontFace, DEFAULT_FONT_FACE);
}

// The three values have different rules: Properties is applied as far as it goes, Window is taken
// whole or not at all, and Font is cut to 31 characters.
TEST_F(Settings, StoredValuesAreTakenOnlyWhenWhole) {
  Store("Properties", "2 1");
  Store("Window", "3 1 10 20 300");  // five numbers: ignored
  Store("Font", std::string(60, 'F'));
  WINDOWPLACEMENT frame{};
  // A marker rectangle, so that a partly applied window value would show.
  frame.rcNormalPosition = RECT{1, 2, 3, 4};
  LoadGuiSettings(SW_SHOWNORMAL, &frame);
  EXPECT_EQ(gProperties.blinkMode, BLINK_ALWAYS);
  EXPECT_EQ(gProperties.enableHaltRunButton, 1u);
  EXPECT_EQ(gProperties.beepOnBell, 1u);
  EXPECT_EQ(gProperties.shutdownWhileRunning, 1u);
  EXPECT_EQ(std::string(gProperties.fontFace), std::string(31, 'F'));
  EXPECT_EQ(frame.rcNormalPosition.right, 3);
  EXPECT_EQ(frame.showCmd, static_cast<UINT>(SW_SHOWNORMAL));

  // The six numbers are the show command, the consoles' maximised flag and the rectangle's four
  // edges, so 2 is the minimised state and 400 the bottom.
  Store("Window", "2 1 10 20 300 400");
  LoadGuiSettings(SW_SHOWNORMAL, &frame);
  EXPECT_EQ(frame.showCmd, static_cast<UINT>(SW_SHOWNORMAL));  // stored minimised comes back normal
  EXPECT_EQ(frame.rcNormalPosition.bottom, 400);
  EXPECT_EQ(gConsolesMaximised, 1u);
  // The stored value is the same as before; the start command alone now decides the state.
  LoadGuiSettings(SW_SHOWMINNOACTIVE, &frame);
  EXPECT_EQ(frame.showCmd, static_cast<UINT>(SW_SHOWMINNOACTIVE));  // started minimised stays so
}

TEST_F(Settings, PropertiesDialogAppliesSavesAndCancels) {
  GuiTestThread gui;
  // Posted, so that this thread is free to find the dialog and work its controls while the GUI
  // thread shows it.
  gui.Post([&gui] { ShowPropertiesDialog(gui.frame()); });
  HWND dialog = WaitForWindow(gui.threadId(), "Properties");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(ItemChecked(dialog, IDC_PROP_BLINK_FOREGROUND));
  EXPECT_TRUE(ItemChecked(dialog, IDC_PROP_SHUTDOWNRUNNING));
  EXPECT_FALSE(ItemChecked(dialog, IDC_PROP_BOLD));
  EXPECT_EQ(ItemText(dialog, IDC_PROP_FACE), DEFAULT_FONT_FACE);
  EXPECT_FALSE(ItemEnabled(dialog, IDC_PROP_APPLY));
  EXPECT_TRUE(ItemEnabled(dialog, IDC_PROP_BLINK_ALWAYS));  // blinking needs no palette display
  SaveScreenshot(dialog, "properties-dialog");

  SendMessageA(GetDlgItem(dialog, IDC_PROP_BOLD), BM_CLICK, 0, 0);
  EXPECT_TRUE(ItemEnabled(dialog, IDC_PROP_APPLY));
  PressButton(dialog, IDC_PROP_APPLY);
  // Drain lets the GUI thread finish with the press before this thread reads the globals it
  // changes.
  gui.Drain();
  EXPECT_EQ(gProperties.boldFont, 1u);
  EXPECT_FALSE(ItemEnabled(dialog, IDC_PROP_APPLY));
  // The low word of the answer is the default button's id and the high word a flag, hence the
  // mask. With Apply disabled again, the default has to be a button that Enter can still press.
  EXPECT_EQ(SendMessageA(dialog, DM_GETDEFID, 0, 0) & 0xFFFF, IDC_PROP_OK);
  EXPECT_EQ(Stored("Properties"), "");  // nothing written yet

  SendMessageA(GetDlgItem(dialog, IDC_PROP_SAVEONEXIT), BM_CLICK, 0, 0);
  PressButton(dialog, IDC_PROP_SAVENOW);
  gui.Drain();
  // The sixth number fell from 1 to 0 with the save-on-exit box, and the ninth rose to 1 with the
  // bold font applied earlier.
  EXPECT_EQ(Stored("Properties"), "1 0 0 1 1 0 1 1 1 0 1 0");
  EXPECT_FALSE(ItemEnabled(dialog, IDC_PROP_SAVENOW));

  // Cancel keeps what Apply and Save Now applied.
  SendMessageA(GetDlgItem(dialog, IDC_PROP_ITALIC), BM_CLICK, 0, 0);
  // The italic box was changed after the last save, so its tick is in the dialog alone and goes
  // with it.
  PressButton(dialog, IDC_PROP_CANCEL);
  EXPECT_TRUE(WaitUntilGone(dialog));
  gui.Drain();
  EXPECT_EQ(gProperties.boldFont, 1u);
  EXPECT_EQ(gProperties.italicFont, 0u);
  EXPECT_EQ(gProperties.saveOnProgramExit, 0u);
}

TEST_F(Settings, EnableMenuFlagsFromTheRegistryThenTheConfiguration) {
  // Seven numbers reach flags 0 to 6. The second is 0 and clears flag 1; later flags keep the 1
  // that SetUp gave them.
  Store("EnableMenu", "1 0 1 1 1 1 1");
  LoadEnableMenu();
  EXPECT_EQ(MenuFlag(1), 0u);
  EXPECT_EQ(MenuFlag(6), 1u);
  EXPECT_EQ(MenuFlag(22), 1u);  // not stored: the default
  gSettings.enableMenu = 0;     // EnableMenu = OFF in the configuration's pass 1
  EXPECT_EQ(MenuFlag(MENU_FLAG_ENABLEMENU), 0u);

  GuiTestThread gui(true);
  // Run waits for the GUI thread, so the menu can be read straight after it.
  gui.Run([] { UpdateMenuItems(); });
  EXPECT_TRUE(Greyed(IDM_ENABLEMENU));
  EXPECT_TRUE(Greyed(IDM_RESTART));
  EXPECT_FALSE(Greyed(IDM_EXIT));
  EXPECT_FALSE(Greyed(IDM_DUMPMEMORY));  // no CPU unit: halted
  EXPECT_TRUE(Greyed(IDM_HALT));
  EXPECT_TRUE(Greyed(IDM_SWITCHES));     // the control block offers none
  EXPECT_TRUE(Greyed(IDM_DISKS));
  EXPECT_TRUE(Greyed(IDM_CONFIGURATION));
  // The greying is worked out when UpdateMenuItems runs, so it must be called again after the
  // panel features and the disk count change.
  gRun.panelFeatures = 1;
  gProgram.diskUnits = 1;
  gui.Run([] { UpdateMenuItems(); });
  EXPECT_FALSE(Greyed(IDM_SWITCHES));
  EXPECT_FALSE(Greyed(IDM_DISKS));
  // SetUp does not reset these two globals, so the test puts them back for the next one.
  gRun = RunState{};
  gSettings.enableMenu = 1;
}

TEST_F(Settings, EnableMenuDialog) {
  // Flag 21 is the one behind the About box and the About command, as the checks below show.
  SetMenuFlag(21, 0);
  GuiTestThread gui(true);
  gui.Post([&gui] { ShowEnableMenuDialog(gui.frame()); });
  HWND dialog = WaitForWindow(gui.threadId(), "Enable Menu");
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(ItemChecked(dialog, IDC_EM_ABOUT));
  EXPECT_TRUE(ItemChecked(dialog, IDC_EM_MANUAL));

  // Reset sets every flag at once; Cancel does not undo it.
  SendMessageA(GetDlgItem(dialog, IDC_EM_HALT), BM_CLICK, 0, 0);
  PressButton(dialog, IDC_ENABLEMENU_RESET);
  gui.Drain();
  EXPECT_TRUE(ItemChecked(dialog, IDC_EM_ABOUT));
  EXPECT_TRUE(ItemChecked(dialog, IDC_EM_HALT));
  EXPECT_EQ(MenuFlag(21), 1u);

  // Save Now takes the boxes and writes them, and the dialog stays.
  SendMessageA(GetDlgItem(dialog, IDC_EM_COPY), BM_CLICK, 0, 0);
  PressButton(dialog, IDC_ENABLEMENU_SAVE);
  gui.Drain();
  // The fourth number, flag 3, is the Copy box just cleared; About is 1 again since Reset.
  EXPECT_EQ(Stored("EnableMenu"), "1 1 1 0 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1");
  EXPECT_TRUE(IsWindow(dialog));

  // Reset had ticked About, so this click clears it, and OK then updates both the flag and the
  // menu's greying.
  SendMessageA(GetDlgItem(dialog, IDC_EM_ABOUT), BM_CLICK, 0, 0);
  PressButton(dialog, IDC_ENABLEMENU_OK);
  EXPECT_TRUE(WaitUntilGone(dialog));
  gui.Drain();
  EXPECT_EQ(MenuFlag(21), 0u);
  EXPECT_TRUE(Greyed(IDM_ABOUT));
  EXPECT_TRUE(Greyed(IDM_COPY));
}
