// The CON type on the simulated board: output through the emulator, keys
// into the input ring, line modes and the options of the device line.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/keys/keycodes.h"
#include "console/units/odt.h"
#include "console/units/tests/consolefixture.h"
#include "core/board/boardmemory.h"
#include "core/framework/requests.h"
#include "core/log/buslog.h"

namespace {

using ConTest = ConsoleUnitTest;

TEST_F(ConTest, OutputReachesTheScreenThroughTheEmulator) {
  Console* con = MakeCon("CON = DL 177560 60");
  TerminalScreen* s = con->display.screen;
  EXPECT_EQ(s->columns, 80u);
  EXPECT_EQ(s->rows, 24u);
  EXPECT_STREQ(con->unit->name, "Con#0");
  EXPECT_EQ(frame_->Count(WM_CREATECONSOLE), 1u);  // the window was queued

  // Without 8BIT bit 7 goes: 0xC1 shows as 'A'.
  Output(con, "Hello\r\n\x1b[5;10Hthere\xC1\x1b[1;1H\x1b[2K");
  Drain(con);
  EXPECT_EQ(RowText(s, 0), "");
  EXPECT_EQ(RowText(s, 4), "         thereA");
  EXPECT_EQ(s->attrs[4 * 80 + 9], 0);

  // A long stream through a small ring arrives whole and in order.
  std::string stream;
  for (int line = 0; line < 200; line++) stream += "line " + std::to_string(line) + "\r\n";
  Output(con, stream);
  Drain(con);
  EXPECT_EQ(RowText(s, 22), "line 199");
  EXPECT_EQ(RowText(s, 0), "line 177");
}

TEST_F(ConTest, OptionsShapeTheScreen) {
  Console* con = MakeCon("CON /UNIT:3 /UNITNAME:Main /8BIT:ON /WIDTH:132 /HEIGHT:30 /AUTOWRAP:ON /CURSOR:OFF "
                         "/CTS:ON /RI:YES = DL 177560 60");
  TerminalScreen* s = con->display.screen;
  EXPECT_EQ(con->unit->number, 3);
  EXPECT_STREQ(con->unit->name, "Main");
  EXPECT_EQ(s->columns, 132u);
  EXPECT_EQ(s->rows, 30u);
  EXPECT_EQ(s->autoWrap, 1);
  EXPECT_EQ(con->display.cursorHidden, 1u);
  EXPECT_EQ(con->modemBits, 9);
  EXPECT_EQ(BoardReadWord(FarAdd(InputHeader(con), 16)), 9);  // reported in the input header
  EXPECT_EQ(FindConsole(3), con);
  EXPECT_EQ(FindConsole(0), nullptr);
  Output(con, "\xC1");
  Drain(con);
  EXPECT_EQ(s->chars[0], 0xC1);
  EXPECT_FALSE(CursorWordShown(con->display.cursorWord));
}

TEST_F(ConTest, FirmwareFlagBitOneMakesTheLineEightBit) {
  Console* con = MakeCon("CON = DL 177560 60", 256, 2);
  EXPECT_TRUE(ConsoleFlagBit1(con));
  EXPECT_FALSE(ConsoleFlagBit0(con));
  EXPECT_EQ(con->eightBit, 1u);
  EXPECT_EQ(con->display.screen->trackCursor, 0);
}

TEST_F(ConTest, HexOutputAndVt30Replies) {
  Console* hex = MakeCon("CON /UNIT:1 /HEXOUTPUT:ON = DL 177560 60");
  EXPECT_EQ(hex->display.screen->autoWrap, 1);
  Output(hex, "A\r");
  Drain(hex);
  EXPECT_EQ(RowText(hex->display.screen, 0), "41A 0D.");

  std::string capture = dir_.File("vt30.txt");
  Console* vt30 = MakeCon("CON /UNIT:2 /VT30REPLY:ON /NAME:" + capture + " = DL 177570 64");
  Output(vt30, "a\x03" "b~c");
  Drain(vt30);
  EXPECT_EQ(RowText(vt30->display.screen, 0), "abc");
  EXPECT_EQ(TakeInput(vt30), "\x06\x06");
  uint32_t capturing = 0;
  ConsoleChangeStatus(vt30->unit, &capturing, nullptr, 0);  // stop, so the file can be read
  EXPECT_EQ(TempDir::Read(capture), "a\x03" "b~c");
}

TEST_F(ConTest, KeysReachTheInputRingAsTheTerminalsBytes) {
  Console* con = MakeCon("CON = DL 177560 60");
  Terminal* t = con->display.terminal;
  t->putKey(t, 'x');
  t->putKey(t, KEY_UP);
  t->putKey(t, KEY_F1);
  EXPECT_EQ(TakeInput(con), "x\x1b[A\x1bOP");
  // A terminal answer goes the same way: ESC Z identifies a VT100.
  Output(con, "\x1bZ");
  Drain(con);
  EXPECT_EQ(TakeInput(con), "\x1b[?1;0c");
}

TEST_F(ConTest, AFullInputRingHoldsKeysBackUntilThePdp11TakesThem) {
  Console* con = MakeCon("CON = DL 177560 60", 16);
  Terminal* t = con->display.terminal;
  std::string typed;
  for (int i = 0; i < 200; i++) typed += static_cast<char>('A' + i % 26);
  std::thread typist([&] {
    for (char c : typed) t->putKey(t, static_cast<uint8_t>(c));
  });
  // The PDP-11 side takes a little at a time; each take announces room.
  std::string received;
  ASSERT_TRUE(WaitFor([&] {
    received += TakeInput(con);
    return received.size() >= typed.size();
  }));
  typist.join();
  EXPECT_EQ(received, typed);
  EXPECT_EQ(beeps_, 0);

  // Nobody takes anything: after a 500 ms wait the key is dropped with a beep.
  for (int i = 0; i < 15; i++) EXPECT_EQ(ConsoleSendToHost(t, 'z'), 1);
  EXPECT_EQ(ConsoleSendToHost(t, '!'), 0);
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(TakeInput(con, false), std::string(15, 'z'));
}

TEST_F(ConTest, LoopBackModeTurnsOutputIntoInput) {
  Console* con = MakeCon("CON = DL 177560 60");
  Request(con, REQUEST_LINE_MODE, 1);
  Output(con, "echo");
  Drain(con);
  EXPECT_EQ(RowText(con->display.screen, 0), "");
  EXPECT_EQ(TakeInput(con, false), "echo");
  Request(con, REQUEST_LINE_MODE, 0);
  Output(con, "seen");
  Drain(con);
  EXPECT_EQ(RowText(con->display.screen, 0), "seen");
  // An unknown request changes nothing.
  Request(con, 99, 0);
  Drain(con);
}

TEST_F(ConTest, LoggingWritesOutputAndKeysToTheBusLog) {
  std::string log = dir_.File("bus.log");
  ASSERT_TRUE(BusLogOpen(log.c_str()));
  Console* con = MakeCon("CON /LOGGING:ON = DL 177560 60");
  Output(con, "ab");
  Drain(con);
  ConsoleSendToHost(con->display.terminal, 'k');
  BusLogClose();
  EXPECT_EQ(TempDir::Read(log), std::string("a\0b\0k\x40", 6));
}

TEST_F(ConTest, DeviceLineErrors) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"CON /WIDTH:100 = DL 177560 60", "Width must be 80 or 132 columns"},
      {"CON /HEIGHT:1 = DL 177560 60", nullptr},  // the option parser's range message
      {"CON /UNIT:100 = DL 177560 60", nullptr},
      {"CON /MODE:SIDEWAYS = DL 177560 60", "Unknown open mode specifier"},
      {"CON /CAPTURE:YES = DL 177560 60", "If /Capture:Yes is given, you must specify the /Name option"},
      {"CON /NAME:cap*Q.txt = DL 177560 60", "Invalid date field *Q in cap*Q.txt"},
      {"CON /SPEED:9600 = DL 177560 60", "Invalid option"},
  };
  for (const Case& c : cases) {
    HookCall call = CreateFails(&gConDeviceType, c.line);
    EXPECT_EQ(call.kind, HookCall::CONFIG) << c.line;
    if (c.message) {
      EXPECT_EQ(call.message, c.message) << c.line;
    }
  }
}

}  // namespace
