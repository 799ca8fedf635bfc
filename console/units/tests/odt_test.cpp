// The debugger console: options, the key ring, its output and line reading,
// and the J11 console ODT dialogue over its line.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <thread>

#include "core/keys/keycodes.h"
#include "console/units/odt.h"
#include "console/units/tests/consolefixture.h"
#include "core/bringup/devicepass.h"
#include "core/cpu/j11control.h"
#include "core/cpu/runstate.h"
#include "sim/board/simboard.h"

namespace {

using OdtTest = ConsoleUnitTest;

// The debugger console takes a width of 100, which a CON line refuses, and only one ODT line may
// exist at a time.
TEST_F(OdtTest, OptionsAndTheOneOdtLine) {
  Console* odt = MakeOdt("PellixODT /WIDTH:100 /HEIGHT:30 /ODTBOOTSPROM:ON = ODT");
  EXPECT_EQ(gOdtConsole, odt);
  EXPECT_TRUE(gOdtUnitDefined);  // the device pass requires the line
  EXPECT_EQ(odt->unit->number, ODT_UNIT_NUMBER);
  EXPECT_STREQ(odt->unit->name, "ODT");
  EXPECT_EQ(odt->display.screen->columns, 100u);
  EXPECT_EQ(odt->display.screen->rows, 30u);
  EXPECT_EQ(odt->display.terminal, nullptr);
  EXPECT_EQ(gOdtBootsProm, 1u);
  EXPECT_NE(gDebuggerLink.haltedEvent, nullptr);
  EXPECT_TRUE(CursorWordShown(odt->display.cursorWord));
  // TearDown does not reset this option, so the test does it.
  gOdtBootsProm = 0;

  HookCall second = CreateFails(&gOdtDeviceType, "PellixODT = ODT");
  EXPECT_EQ(second.message, "ODT Device already defined");
  HookCall width = CreateFails(&gConDeviceType, "CON /WIDTH:100 = DL 177560 60");
  EXPECT_EQ(width.message, "Width must be 80 or 132 columns");
}

// A refused line must leave no debugger console behind, which the last check proves.
TEST_F(OdtTest, ShortHeightsAndUnknownOptionsAreRefused) {
  EXPECT_EQ(CreateFails(&gOdtDeviceType, "PellixODT /HEIGHT:23 = ODT").kind, HookCall::CONFIG);
  EXPECT_EQ(CreateFails(&gOdtDeviceType, "PellixODT /UNIT:1 = ODT").message, "Invalid option");
  EXPECT_EQ(gOdtConsole, nullptr);
}

TEST_F(OdtTest, TheKeyRingHolds127KeysAndDropsTheNextWithABeep) {
  MakeOdt("PellixODT = ODT");
  // The flush makes the count below start from an empty ring.
  OdtFlushKeys();
  EXPECT_FALSE(OdtKeyAvailable());
  for (uint16_t k = 0; k < 127; k++) EXPECT_TRUE(OdtPutKey(static_cast<uint16_t>(0x100 + k))) << k;
  EXPECT_EQ(beeps_, 0);
  EXPECT_FALSE(OdtPutKey(KEY_F1));  // waits 500 ms for room, then gives up
  EXPECT_EQ(beeps_, 1);
  // Keys come out in the order they went in, and the refused KEY_F1 is not among them.
  for (uint16_t k = 0; k < 127; k++) ASSERT_EQ(OdtGetKey(), 0x100 + k);
  EXPECT_FALSE(OdtKeyAvailable());

  // A full ring takes a key as soon as the debugger takes one.
  for (uint16_t k = 0; k < 127; k++) OdtPutKey(k);
  // The key is taken after 50 ms, well inside the 500 ms that OdtPutKey waits, so KEY_F5 finds
  // room and no second beep sounds.
  std::thread debugger([] {
    Sleep(50);
    OdtGetKey();
  });
  EXPECT_TRUE(OdtPutKey(KEY_F5));
  debugger.join();
  OdtFlushKeys();
  EXPECT_FALSE(OdtKeyAvailable());
  EXPECT_EQ(beeps_, 1);
}

// With a debugger present, both commands only queue keys: ETX, ESC and a letter, P to continue and
// E to reboot. The ETX empties a line being typed, as OdtReadLine shows below.
TEST_F(OdtTest, ContinueAndRebootReachTheDebuggerAsKeys) {
  Console* odt = MakeOdt("PellixODT = ODT");
  gConsoleDebuggerThread = [] {};  // a debugger reads the ring (not started here)
  // gRun is global, so it is saved here and put back at the end.
  RunState saved = gRun;
  gRun.cpuUnit = odt->unit;  // a CPU unit exists; which one does not matter here
  gRun.halted = 1;
  for (auto [command, letter] : {std::pair{&ContinueJ11, 'P'}, std::pair{&RebootJ11, 'E'}}) {
    OdtPutKey('x');  // what the operator typed before is dropped
    command();
    std::string keys;
    while (OdtKeyAvailable()) keys += static_cast<char>(OdtGetKey());
    EXPECT_EQ(keys, std::string("\x03\x1B") + letter);
  }
  EXPECT_EQ(gRun.continueCountdown, 0);
  EXPECT_TRUE(SimTakeEvents(board()).empty());  // the debugger, not the host, releases the J11
  gRun = saved;
  gConsoleDebuggerThread = nullptr;
}

// The screen shows the effect of control characters while the capture keeps them as sent. The tab
// moves from column 6 to 8, and the backspace lets X overwrite x, so the row reads "177777  |X"
// and the file still holds "\t|x\bX".
TEST_F(OdtTest, PrintfWritesTheScreenAndTheCapture) {
  std::string capture = dir_.File("odt.txt");
  Console* odt = MakeOdt("PellixODT /NAME:" + capture + " = ODT");
  TerminalScreen* s = odt->display.screen;
  // The result counts characters sent, not columns: six digits, tab, bar, x, backspace, X, CR and
  // LF make 13.
  EXPECT_EQ(OdtPrintf("%06o\t|x\bX\r\n", 0177777), 13);
  EXPECT_EQ(RowText(s, 0), "177777  |X");
  EXPECT_EQ(s->cursorRow, 1u);
  EXPECT_EQ(s->cursorColumn, 0u);
  OdtPrintf("\a");
  EXPECT_EQ(beeps_, 1);
  std::string longText(300, 'y');
  // One call writes at most 127 characters; the other 173 of the 300 are dropped from both the
  // screen and the capture.
  EXPECT_EQ(OdtPrintf("%s", longText.c_str()), 127);
  uint32_t capturing = 0;
  // Capturing is turned off before the file is read back.
  ConsoleChangeStatus(odt->unit, &capturing, nullptr, 0);
  EXPECT_EQ(TempDir::Read(capture), "177777\t|x\bX\r\n\a" + std::string(127, 'y'));
}

TEST_F(OdtTest, ReadLineEditsAndEchoes) {
  Console* odt = MakeOdt("PellixODT = ODT");
  OdtFlushKeys();
  // All keys are queued first, so the read need not wait. Backspace and cursor left both erase:
  // "123x" becomes "123", then "12", and 9 makes "129". KEY_F1 and 0x161 add nothing, and CR ends
  // the line.
  for (uint16_t key : std::initializer_list<uint16_t>{'1', '2', '3', 'x', KEY_BS, KEY_LEFT, '9', KEY_F1, 0x100 + 'a', KEY_CR}) OdtPutKey(key);
  char line[8];
  EXPECT_EQ(OdtReadLine(line, sizeof line), 3u);
  EXPECT_STREQ(line, "129");
  EXPECT_EQ(RowText(odt->display.screen, 0), "129");
  EXPECT_EQ(odt->display.screen->cursorRow, 1u);

  // Only size - 1 characters are kept; ETX empties the line.
  for (uint16_t key : std::initializer_list<uint16_t>{'a', 'b', 'c', 'd', KEY_CR}) OdtPutKey(key);
  // Room for two characters and the terminator: c and d are dropped, yet the CR still ends the
  // line.
  char small[3];
  EXPECT_EQ(OdtReadLine(small, sizeof small), 2u);
  EXPECT_STREQ(small, "ab");
  for (uint16_t key : std::initializer_list<uint16_t>{'q', 'r', 3}) OdtPutKey(key);
  EXPECT_EQ(OdtReadLine(line, sizeof line), 0u);
  EXPECT_STREQ(line, "");
}

TEST_F(OdtTest, TheJ11ConsoleOdtDialogue) {
  Console* odt = MakeOdt("PellixODT = ODT");
  Output(odt, "stale output");
  // The count returned is that of the formatted text: "R7/" is 3.
  EXPECT_EQ(OdtSendCommand("R%o/", 7), 3);
  EXPECT_EQ(TakeInput(odt, false), "R7/");
  // Output waiting before the command was thrown away.
  Output(odt, "001000 @");
  char reply[40];
  // The read also ends at the '@' prompt, although '\r' was asked for. The prompt is consumed but
  // neither stored nor counted, which leaves 7 characters.
  EXPECT_EQ(OdtReadUntil(reply, sizeof reply, '\r'), 7u);
  EXPECT_STREQ(reply, "001000 ");
  Output(odt, "12345\rrest");
  // A full buffer does not end the read: 4 and 5 are discarded up to the CR, so the next byte is
  // the r of "rest".
  char small[4];
  EXPECT_EQ(OdtReadUntil(small, sizeof small, '\r'), 3u);
  EXPECT_STREQ(small, "123");
  EXPECT_EQ(OdtReadByte(), 'r');
  OdtSendCommand("%s", "");  // discards "est"
  // With nothing left in the ring, the wait for a byte ends in a fatal call instead of a return
  // value.
  HookCall timeout = ExpectHook([] { OdtReadByte(); });
  EXPECT_EQ(timeout.kind, HookCall::FATAL);
  EXPECT_EQ(timeout.message, "Timeout waiting for ODT output");
}

// The console number is shown in octal, so 8 appears as 10.
TEST_F(OdtTest, SelectingAConsoleThatIsNotThere) {
  Console* odt = MakeOdt("PellixODT = ODT");
  OdtSelectConsole(8);
  EXPECT_EQ(RowText(odt->display.screen, 1), "Console 10 not defined");
}

}  // namespace
