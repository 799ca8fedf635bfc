// The front panel on a simulated board's CPU control block: fields by the
// feature word, registers shown without waiting for the GUI thread, the
// Switches dialog, the progress line and the frame title.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "console/gui/dialogs.h"
#include "console/gui/guiids.h"
#include "console/gui/panel.h"
#include "console/gui/tests/guitestsupport.h"
#include "core/board/boardmemory.h"
#include "core/board/tests/openedboard.h"
#include "core/cpu/cpublock.h"
#include "core/cpu/runstate.h"
#include "core/program/programstate.h"
#include "core/program/resource.h"

namespace {

// Tests the front panel by putting a CPU control block into simulated board memory and pointing
// the global gRun at it, then building the real windows on a separate GUI thread. The block must
// be in place before the panel is created, because its feature word selects the fields. Results
// are read from both ends: window texts and positions show what the operator sees, and the block
// read back from board memory shows what the Switches dialog wrote.
constexpr FarPointer CONTROL_BLOCK = MakeFarPointer(0x2000, 0x0010);

class Panel : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(board_.ok()); }
  // gRun is global, so without this reset the next test would start with this one's control block
  // and feature word.
  void TearDown() override { gRun = RunState{}; }

  // A control block with these features and registers, as the CPU unit
  // finds it when it starts.
  void ControlBlock(uint16_t features, uint16_t switches, uint16_t lights, uint16_t leds) {
    CpuControlBlock block{};
    block.panelFeatures = features;
    block.switches = switches;
    block.lights = lights;
    block.leds = leds;
    SimWriteMemory(board_.board(), FarToLinear(CONTROL_BLOCK), &block, sizeof block);
    // The control block's address and a copy of the feature word both go into gRun; the copy must
    // agree with the block just written to the board.
    gRun.controlBlock = CONTROL_BLOCK;
    gRun.panelFeatures = features;
  }
  // Reads the board's memory rather than the panel's text, so a value that reached only the window
  // would not pass.
  uint16_t SwitchRegister() {
    CpuControlBlock block{};
    SimReadMemory(board_.board(), FarToLinear(CONTROL_BLOCK), &block, sizeof block);
    return block.switches;
  }
  HWND Item(int id) { return GetDlgItem(gui_.frame(), id); }
  RECT Place(int id) {
    RECT r;
    GetWindowRect(Item(id), &r);
    // GetWindowRect gives screen coordinates; a null source window means the screen, and the RECT
    // is passed as its two corner points. The result is relative to the frame's client area, so
    // positions can be compared wherever the frame stands.
    MapWindowPoints(nullptr, gui_.frame(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // Runs on the GUI thread, since a window belongs to the thread that creates it and gets its
  // messages there. Metrics are measured first, the layout follows from them and the client size,
  // and the controls come last.
  void CreatePanel() {
    gui_.Run([this] {
      MeasureFrameLayout(gui_.frame());
      RECT client;
      GetClientRect(gui_.frame(), &client);
      LayoutPanel(gui_.frame(), client.right, client.bottom);
      CreateRunHaltButton(gui_.frame());
      CreatePanelFields(gui_.frame());
    });
  }

  // Declared before gui_ and so destroyed after it: the board is still there while the GUI thread
  // helper is torn down.
  OpenedBoard board_{SimDefaultScenario(2)};
  GuiTestThread gui_;
};

}  // namespace

TEST_F(Panel, FeatureWordTwoGivesTheButtonAndTheLedsRightAfterIt) {
  // LEDs show the low six bits as two octal digits: 0123 & 077 is 023, hence "23" below.
  ControlBlock(PANEL_LEDS, 0, 0, 0123);
  CreatePanel();
  ASSERT_TRUE(Item(IDC_RUNHALT));
  ASSERT_TRUE(Item(IDC_LEDS));
  EXPECT_FALSE(Item(IDC_SWITCHES));
  EXPECT_FALSE(Item(IDC_LIGHTS));
  EXPECT_EQ(Place(IDC_LEDS).left, Place(IDC_RUNHALT).right + 3);
  EXPECT_EQ(WindowText(Item(IDC_LEDS)), " LEDs: 23 ");
  EXPECT_EQ(WindowText(Item(IDC_RUNHALT)), "Halted");  // no CPU unit: nothing runs
}

TEST_F(Panel, AllFieldsInOrderAlongTheBottomAboveWhichTheConsolesLie) {
  ControlBlock(PANEL_SWITCHES_LIGHTS | PANEL_LEDS, 0123, 0177777, 7);
  CreatePanel();
  EXPECT_EQ(WindowText(Item(IDC_SWITCHES)), " Switches: 000123 ");
  EXPECT_EQ(WindowText(Item(IDC_LIGHTS)), " Lights: 177777 ");
  EXPECT_EQ(Place(IDC_LIGHTS).left, Place(IDC_SWITCHES).right + 3);
  EXPECT_EQ(Place(IDC_LEDS).left, Place(IDC_LIGHTS).right + 3);
  RECT client, mdi;
  GetClientRect(gui_.frame(), &client);
  GetWindowRect(gProgram.mdiClient, &mdi);
  // The strip begins 3 pixels above the button, and the MDI client's height must end exactly
  // there, so consoles and panel neither overlap nor leave a gap.
  int stripTop = Place(IDC_RUNHALT).top - 3;
  EXPECT_EQ(mdi.bottom - mdi.top, stripTop);
  EXPECT_LT(Place(IDC_LEDS).bottom, client.bottom + 1);

  gui_.Run([] { SetRunHaltButton(true); });
  EXPECT_EQ(WindowText(Item(IDC_RUNHALT)), "Running");
  EXPECT_EQ(SendMessageA(Item(IDC_RUNHALT), BM_GETCHECK, 0, 0), BST_CHECKED);
  gui_.Run([] { SetFrameTitle("%s - %s [%s]", "Corvan/NT", "Corvan0", "C:\\LAB\\LAB.CNF"); });
  EXPECT_EQ(WindowText(gui_.frame()), "Corvan/NT - Corvan0 [C:\\LAB\\LAB.CNF]");
  SaveScreenshot(gui_.frame(), "frame-panel");
}

TEST_F(Panel, LightsAndLedsNeverWaitForABusyGuiThread) {
  ControlBlock(PANEL_SWITCHES_LIGHTS | PANEL_LEDS, 0, 0, 0);
  CreatePanel();
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Posted, not run: the test must go on while this call blocks the GUI thread on the event, which
  // is signalled only after the monitor thread is done.
  gui_.Post([release] { WaitForSingleObject(release, INFINITE); });  // the GUI thread is busy
  // The board monitor's calls come back while the GUI thread still waits.
  std::atomic<bool> returned{false};
  std::thread monitor([&returned] {
    for (uint16_t i = 0; i < 100; i++) {
      ShowLights(i);
      ShowLeds(i);
    }
    ShowLights(0177777);
    ShowLeds(0123);
    returned = true;
  });
  // Joined before the event is set. If ShowLights or ShowLeds waited for the GUI thread, this join
  // would hang instead of reaching a failed check.
  monitor.join();
  EXPECT_TRUE(returned);
  SetEvent(release);
  // Once released, the GUI thread works off what is queued; only then can the texts be compared
  // with the last values shown, not with one of the hundred before them.
  gui_.Drain();
  EXPECT_EQ(WindowText(Item(IDC_LIGHTS)), " Lights: 177777 ");
  EXPECT_EQ(WindowText(Item(IDC_LEDS)), " LEDs: 23 ");
  CloseHandle(release);
}

TEST_F(Panel, ProgressLineShowsTheLatestMessage) {
  gui_.Run([this] {
    RECT client;
    GetClientRect(gui_.frame(), &client);
    MeasureFrameLayout(gui_.frame());
    LayoutPanel(gui_.frame(), client.right, client.bottom);
    CreateProgressLine(gui_.frame());
    SetProgressLineText("Loading x86 program\n");
  });
  EXPECT_EQ(WindowText(Item(IDC_PROGRESSLINE)), "Loading x86 program\n");
  gui_.Run([] { DestroyProgressLine(); });
  EXPECT_FALSE(Item(IDC_PROGRESSLINE));
}

TEST_F(Panel, SwitchesDialogTakesOnlyOctalWords) {
  ControlBlock(PANEL_SWITCHES_LIGHTS, 0123, 0, 0);
  CreatePanel();
  gui_.Run([] { OpenSwitchesDialog(); });
  HWND dialog = WaitForWindow(gui_.threadId(), "Set Switches Value");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(gProgram.modelessDialog, dialog);
  EXPECT_EQ(ItemText(dialog, IDC_SWITCHES_EDIT), "000123");
  gui_.Run([] { OpenSwitchesDialog(); });  // a second time only focuses it
  EXPECT_EQ(gProgram.modelessDialog, dialog);

  // Typed characters other than octal digits and backspace are swallowed.
  HWND edit = GetDlgItem(dialog, IDC_SWITCHES_EDIT);
  SetItemText(dialog, IDC_SWITCHES_EDIT, "");
  // Traced: 1 is taken, 8 and the space are swallowed, 7 gives "17", x is swallowed, backspace
  // leaves "1", and 3 gives "13".
  for (char c : std::string("18 7x\b3")) PostMessageA(edit, WM_CHAR, static_cast<WPARAM>(c), 1);
  gui_.Drain();
  EXPECT_EQ(ItemText(dialog, IDC_SWITCHES_EDIT), "13");

  // Apply with a value too large: told, the dialog stays, OK becomes default.
  SetItemText(dialog, IDC_SWITCHES_EDIT, "200000");
  PressButton(dialog, IDC_SWITCHES_APPLY);
  HWND box = WaitForWindow(gui_.threadId(), "Corvan/NT");
  ASSERT_TRUE(box);
  EXPECT_EQ(ItemText(box, 0xFFFF), "Invalid Octal Switches Value");
  PressButton(box, IDOK);
  gui_.Drain();
  EXPECT_EQ(SwitchRegister(), 0123);
  // DM_GETDEFID returns the button's id in the low word and a marker in the high word, so the high
  // word is masked off.
  EXPECT_EQ(SendMessageA(dialog, DM_GETDEFID, 0, 0) & 0xFFFF, IDC_SWITCHES_OK);

  // OK with two digit groups: Retry keeps the dialog.
  SetItemText(dialog, IDC_SWITCHES_EDIT, "1 2");
  PressButton(dialog, IDC_SWITCHES_OK);
  box = WaitForWindow(gui_.threadId(), "Corvan/NT");
  ASSERT_TRUE(box);
  PressButton(box, IDRETRY);
  gui_.Drain();
  EXPECT_TRUE(IsWindow(dialog));

  // Apply of an empty edit writes 0; OK of 177777 writes it and closes.
  SetItemText(dialog, IDC_SWITCHES_EDIT, "");
  PressButton(dialog, IDC_SWITCHES_APPLY);
  gui_.Drain();
  EXPECT_EQ(SwitchRegister(), 0);
  EXPECT_EQ(WindowText(Item(IDC_SWITCHES)), " Switches: 000000 ");
  SetItemText(dialog, IDC_SWITCHES_EDIT, "177777");
  PressButton(dialog, IDC_SWITCHES_OK);
  gui_.Drain();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(gProgram.modelessDialog, nullptr);
  EXPECT_EQ(SwitchRegister(), 0177777);
  EXPECT_EQ(WindowText(Item(IDC_SWITCHES)), " Switches: 177777 ");
}
