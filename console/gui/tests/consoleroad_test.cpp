// The console road in one process: console units on the simulated board,
// their windows in a stand-in frame, the main program's key and paste rules.
// The processor's run state is the test's.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "console/gui/consolehost.h"
#include "console/gui/consolekeys.h"
#include "console/gui/consoleoptions.h"
#include "console/gui/tests/consoletestframe.h"
#include "console/units/odt.h"
#include "console/units/tests/consolefixture.h"
#include "core/config/settings.h"
#include "core/util/memory.h"

namespace {

bool gHalted;

constexpr COLORREF BLACK = RGB(0, 0, 0), DARK = RGB(0x55, 0x55, 0x55), WHITE = RGB(0xFF, 0xFF, 0xFF);

// A key message as the keyboard sends it: with its scan code.
LPARAM KeyLParam(UINT scan, bool extended = false, bool alt = false) {
  return static_cast<LPARAM>(1 | (scan << 16) | (extended ? 1u << 24 : 0) | (alt ? 1u << 29 : 0));
}

class ConsoleRoadTest : public ConsoleUnitTest {
 protected:
  void SetUp() override {
    ConsoleUnitTest::SetUp();
    gHalted = false;
    gSettings.haltedConsoleInput = 0;
    gSettings.pasteDelays[0] = 0;
    gSettings.pasteDelays[1] = 0;
    frame = new ConsoleTestFrame();  // points gConsoleHost at its frame
    InstallConsoleRules();
    frame->preTranslate = PreTranslateConsoleKey;
  }
  void TearDown() override {
    delete frame;
    ConsoleUnitTest::TearDown();
  }
  // Output on a thread of its own, as the PDP-11 writes, while the frame
  // pumps; then until the console's request thread served it.
  void Show(Console* console, const std::string& bytes) {
    frame->RunWriter([&] {
      Output(console, bytes);
      Drain(console);
    });
  }
  HWND Active() { return reinterpret_cast<HWND>(SendMessageA(frame->client(), WM_MDIGETACTIVE, 0, 0)); }
  // What the program's paste hook runs, on a thread of its own.
  static void Paste(HWND window, const char* text) {
    ConsolePaste* paste = AllocateRecord<ConsolePaste>();
    paste->window = window;
    paste->text = DuplicateString(text);
    std::thread paster([paste] { RunConsolePaste(paste); });
    paster.join();
  }

  ConsoleTestFrame* frame = nullptr;
};

TEST_F(ConsoleRoadTest, AScreenfulWithEscapeSequencesIsPaintedFromTheModel) {
  Console* con = MakeCon("CON = DL 177560 60");
  frame->CreateWindows();
  HWND window = WindowOf(&con->display);
  ASSERT_NE(window, nullptr);
  frame->SizeClient(window, 644, 484);
  ConsoleWindow* w = ConsoleWindowOf(window);

  std::string screenful = "\x1b[2J\x1b[H";
  for (int row = 1; row <= 22; row++) screenful += "\x1b[" + std::to_string(row) + ";1Hrow " + std::to_string(row);
  screenful += "\x1b[23;1H\x1b[7mreverse\x1b[m \x1b[1mbold\x1b[m\x1b[24;80H!";
  Show(con, screenful);
  const TerminalScreen* s = con->display.screen;
  EXPECT_EQ(RowText(s, 0), "row 1");
  EXPECT_EQ(RowText(s, 21), "row 22");
  EXPECT_EQ(RowText(s, 22), "reverse bold");
  EXPECT_EQ(s->chars[23 * 80 + 79], '!');

  ConsoleTestFrame::Image image = frame->Capture(window);
  image.Save(ArtifactPath("consoleroad-screenful.bmp"));
  EXPECT_GT(CountInCell(image, w, 0, 22, DARK), w->cellWidth * w->cellHeight / 2);  // reverse: grey 55 behind
  EXPECT_GT(CountInCell(image, w, 8, 22, WHITE), 0);                                 // bold: white
  EXPECT_EQ(CountInCell(image, w, 7, 22, BLACK), w->cellWidth * w->cellHeight);     // the plain blank between
  EXPECT_GT(CountInCell(image, w, 79, 23, BLACK), 0);
}

TEST_F(ConsoleRoadTest, KeysTypedIntoTheWindowReachTheInputRing) {
  Console* con = MakeCon("CON = DL 177560 60");
  frame->CreateWindows();
  HWND window = WindowOf(&con->display);
  PostMessageA(window, WM_KEYDOWN, VK_UP, KeyLParam(0x48, true));
  PostMessageA(window, WM_CHAR, 'q', KeyLParam(0x10));
  PostMessageA(window, WM_KEYDOWN, VK_F1, KeyLParam(0x3B));
  std::string input;
  EXPECT_TRUE(frame->PumpUntil([&] {
    input += TakeInput(con);
    return input.size() >= 7;
  }));
  EXPECT_EQ(input, "\x1b[Aq\x1bOP");
}

TEST_F(ConsoleRoadTest, KeysFollowTheRunState) {
  Console* con = MakeCon("CON = DL 177560 60");
  Console* odt = MakeOdt("PellixODT = ODT");
  frame->CreateWindows();
  HWND conWindow = WindowOf(&con->display), odtWindow = WindowOf(&odt->display);
  EXPECT_EQ(OdtWindow(), odtWindow);
  EXPECT_EQ(HaltInputWindow(), nullptr);
  EXPECT_EQ(Active(), conWindow);
  OdtFlushKeys();

  // Running: a key in the debugger console's window puts it away.
  ActivateConsoleWindow(odtWindow);
  frame->Pump(20);
  ConsoleKey(odtWindow, 'x');
  frame->Pump(20);
  EXPECT_TRUE(IsIconic(odtWindow));
  EXPECT_FALSE(OdtKeyAvailable());
  EXPECT_TRUE(CanPaste(conWindow));
  EXPECT_FALSE(CanPaste(odtWindow));

  // Halted: an ordinary console brings the debugger console forward and
  // keeps the key; the debugger console takes it into its ring.
  gHalted = true;
  ConsoleKey(conWindow, 'y');
  frame->Pump(20);
  EXPECT_EQ(Active(), odtWindow);
  EXPECT_EQ(TakeInput(con, false), "");
  ConsoleKey(odtWindow, 'z');
  ASSERT_TRUE(OdtKeyAvailable());
  EXPECT_EQ(OdtGetKey(), 'z');
  EXPECT_FALSE(CanPaste(conWindow));

  // The frame's run-state message moves the debugger console.
  ConsoleRunStateChanged(true, true);
  frame->Pump(20);
  EXPECT_TRUE(IsIconic(odtWindow));
  ConsoleRunStateChanged(false, false);  // without the hot spots nothing moves
  frame->Pump(20);
  EXPECT_TRUE(IsIconic(odtWindow));
  ConsoleRunStateChanged(false, true);
  frame->Pump(20);
  EXPECT_EQ(Active(), odtWindow);
  EXPECT_FALSE(IsIconic(odtWindow));

  // With HaltedConsoleInput every console takes keys while halted.
  gSettings.haltedConsoleInput = 1;
  ConsoleKey(conWindow, 'w');
  EXPECT_EQ(TakeInput(con, false), "w");
}

TEST_F(ConsoleRoadTest, AltKeysBringConsolesForward) {
  Console* con = MakeCon("CON = DL 177560 60");
  Console* odt = MakeOdt("PellixODT = ODT");
  frame->CreateWindows();
  HWND conWindow = WindowOf(&con->display), odtWindow = WindowOf(&odt->display);
  PostMessageA(conWindow, WM_SYSCHAR, 'o', KeyLParam(0x18, false, true));
  frame->Pump(50);
  EXPECT_EQ(Active(), odtWindow);
  PostMessageA(odtWindow, WM_SYSCHAR, '0', KeyLParam(0x0B, false, true));
  frame->Pump(50);
  EXPECT_EQ(Active(), conWindow);
  EXPECT_EQ(beeps_, 0);
  PostMessageA(conWindow, WM_SYSCHAR, '3', KeyLParam(0x04, false, true));
  frame->Pump(50);
  EXPECT_EQ(beeps_, 1);  // no CON unit 3
  EXPECT_EQ(Active(), conWindow);
}

TEST_F(ConsoleRoadTest, TheHaltInputConsoleTakesKeysWhileHalted) {
  Console* con = MakeCon("CON = DL 177560 60", 256, 1);
  Console* other = MakeCon("CON /UNIT:1 = DL 177570 64");
  frame->CreateWindows();
  HWND conWindow = WindowOf(&con->display);
  EXPECT_EQ(HaltInputWindow(), conWindow);
  gHalted = true;
  ConsoleKey(conWindow, 'h');
  EXPECT_EQ(TakeInput(con, false), "h");
  // No debugger console to bring forward: Alt+O and a key elsewhere go to it.
  ConsoleKey(WindowOf(&other->display), 'n');
  frame->Pump(20);
  EXPECT_EQ(Active(), conWindow);
  EXPECT_EQ(TakeInput(other, false), "");
}

TEST_F(ConsoleRoadTest, PasteSendsPrintableCharactersAndReturnsWithTheirDelays) {
  Console* con = MakeCon("CON = DL 177560 60");
  frame->CreateWindows();
  HWND window = WindowOf(&con->display);
  gSettings.pasteDelays[0] = 20;
  gSettings.pasteDelays[1] = 150;
  DWORD start = GetTickCount();
  Paste(window, "AB\tC\r\nD");
  DWORD took = GetTickCount() - start;
  EXPECT_EQ(TakeInput(con, false), "ABC\rD");
  EXPECT_GE(took, 4u * 20 + 150 - 20);  // the pauses the paste must make (timer granularity aside)
  EXPECT_TRUE(IsPasteDone());
}

TEST_F(ConsoleRoadTest, ALongPasteArrivesWholeAndInOrder) {
  Console* con = MakeCon("CON = DL 177560 60", 32);
  frame->CreateWindows();
  HWND window = WindowOf(&con->display);
  std::string text;
  for (int i = 0; i < 3000; i++) text += i % 61 == 60 ? '\r' : static_cast<char>('!' + i % 90);
  ConsolePaste* paste = AllocateRecord<ConsolePaste>();
  paste->window = window;
  paste->text = DuplicateString(text.c_str());
  std::thread paster([paste] { RunConsolePaste(paste); });
  std::string received;
  EXPECT_TRUE(WaitFor([&] {
    received += TakeInput(con);
    return received.size() >= text.size();
  }));
  paster.join();
  EXPECT_EQ(received, text);
  EXPECT_EQ(beeps_, 0);
}

TEST_F(ConsoleRoadTest, PasteTargetsFollowTheRunState) {
  Console* con = MakeCon("CON = DL 177560 60");
  Console* odt = MakeOdt("PellixODT = ODT");
  frame->CreateWindows();
  OdtFlushKeys();
  gHalted = true;
  Paste(WindowOf(&con->display), "refused");
  EXPECT_EQ(TakeInput(con, false), "");
  EXPECT_EQ(beeps_, 1);
  Paste(WindowOf(&odt->display), "e\r");
  EXPECT_EQ(OdtGetKey(), 'e');
  EXPECT_EQ(OdtGetKey(), '\r');
  gHalted = false;
  Paste(WindowOf(&odt->display), "x");
  EXPECT_FALSE(OdtKeyAvailable());
  EXPECT_EQ(beeps_, 2);
}

}  // namespace

bool IsJ11Halted() { return gHalted; }
