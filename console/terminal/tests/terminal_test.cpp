// The Terminal's own paths beside the golden screens: keys through the maps
// of each dialect and keypad mode, reset, colours, the bell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/terminal/termconfig.h"
#include "console/terminal/terminal.h"
#include "console/terminal/tests/mirror.h"

namespace {

class TerminalTest : public ::testing::Test {
 protected:
  void Start(uint32_t vt52 = 0, uint32_t genrad = 0) {
    config.vt52 = vt52;
    config.genrad = genrad;
    TerminalInitWithConfig(&terminal, &config, 24);
    terminal.owner = &sent;
    terminal.sendToHost = [](Terminal* t, uint8_t byte) {
      *static_cast<std::string*>(t->owner) += static_cast<char>(byte);
      return 1;
    };
    mirror.Attach(terminal.screen);
  }
  void TearDown() override {
    if (terminal.screen) {
      EXPECT_EQ(mirror.Compare(terminal.screen), "");
    }
    TerminalFree(&terminal);
    TerminalConfigFree(&config);
  }
  void Define(KeyMap* map, int32_t key, const std::string& output) {
    KeyMapSet(map, key, reinterpret_cast<const uint8_t*>(output.data()), static_cast<uint32_t>(output.size()));
  }
  void Send(const std::string& bytes) {
    for (char b : bytes) terminal.putChar(&terminal, static_cast<uint8_t>(b));
  }
  std::string Key(uint16_t code) {
    sent.clear();
    terminal.putKey(&terminal, code);
    return sent;
  }

  TerminalConfig config;
  Terminal terminal{};
  MirrorFrontEnd mirror;
  std::string sent;
};

TEST_F(TerminalTest, InitSetsUpA132ColumnScreenShowing80) {
  config.colorSet[2] = 1;
  config.color[2] = 0x17;
  Start();
  TerminalScreen* s = terminal.screen;
  EXPECT_EQ(terminal.kind, TERMINAL_KIND);
  EXPECT_EQ(s->allocatedColumns, 132u);
  EXPECT_EQ(s->columns, 80u);
  EXPECT_EQ(s->rows, 24u);
  EXPECT_EQ(s->autoWrap, 0);
  EXPECT_EQ(s->lfReturns, 0);
  EXPECT_EQ(s->crOnly, 1);
  EXPECT_EQ(s->attrTable[2], 0x17);    // COLOR Reverse = White On Blue
  EXPECT_EQ(s->attrTable[242], 0x17);
  EXPECT_EQ(s->attrTable[3], 0xF0);
  EXPECT_EQ(terminal.state->g0Set, static_cast<uint32_t>(CHARSET_ASCII));
}

TEST_F(TerminalTest, KeysUseTheMapOfTheDialectAndKeypadModeThenKey) {
  Define(&config.keys, KEY_F1, "\x1bOP");
  Define(&config.keys, KEY_UP, "\x1b[A");
  Define(&config.appKeys, KEY_KPDONE, "\x1bOq");
  Define(&config.appKeys, KEY_UP, "\x1bOA");
  Define(&config.vt52Keys, KEY_UP, "\x1b" "A");
  Define(&config.vt52AppKeys, KEY_KPDONE, "\x1b?q");
  Start();
  EXPECT_EQ(Key(KEY_UP), "\x1b[A");
  EXPECT_EQ(Key(KEY_KPDONE), "O");  // no normal entry: the low 8 bits (0x4F)
  Send("\x1b=");                    // application keypad
  EXPECT_EQ(Key(KEY_KPDONE), "\x1bOq");
  EXPECT_EQ(Key(KEY_UP), "\x1bOA");
  EXPECT_EQ(Key(KEY_F1), "\x1bOP");  // not in AKEY: KEY
  Send("\x1b[?2l");                  // VT52, keypad mode kept
  EXPECT_EQ(Key(KEY_KPDONE), "\x1b?q");
  EXPECT_EQ(Key(KEY_UP), "\x1b[A");  // not in 52AKEY: KEY
  Send("\x1b>");
  EXPECT_EQ(Key(KEY_UP), "\x1b" "A");
  EXPECT_EQ(Key(KEY_F1), "\x1bOP");
  Send("\x1b<");
  EXPECT_EQ(Key(KEY_UP), "\x1b[A");
  EXPECT_EQ(Key(0x8000), std::string(1, '\0'));  // an unclaimed KEYDOWN code
}

TEST_F(TerminalTest, ReturnSendsCrLfInNewLineModeUnlessMapped) {
  Start();
  EXPECT_EQ(Key(KEY_CR), "\r");
  Send("\x1b[20h");
  EXPECT_EQ(Key(KEY_CR), "\r\n");
  EXPECT_EQ(Key(KEY_KPDENTER), "\r\n");
  Define(&config.keys, KEY_CR, "\r");
  EXPECT_EQ(Key(KEY_CR), "\r");
}

TEST_F(TerminalTest, TypeSelectsTheDialectAgainOnReset) {
  Start(1, 0);
  EXPECT_EQ(terminal.state->vt52Mode, 1u);
  Send("\x1b<\x1b[?6h\x1b)0\x1b#6x\x1b[2;5r\x1b[?25l");
  EXPECT_EQ(terminal.state->vt52Mode, 0u);
  TerminalReset(&terminal, 1);
  TerminalScreen* s = terminal.screen;
  EXPECT_EQ(terminal.state->vt52Mode, 1u);
  EXPECT_EQ(s->columns, 132u);
  EXPECT_EQ(s->lineAttrs[0], LINE_SINGLE);
  EXPECT_EQ(s->regionTop, 0);
  EXPECT_EQ(s->regionBottom, 23);
  EXPECT_EQ(s->cursorVisible, 1u);
  EXPECT_EQ(s->chars[0], 0x20);
  // What a reset keeps: character sets and origin mode.
  EXPECT_EQ(terminal.state->g1Set, static_cast<uint32_t>(CHARSET_GRAPHICS));
  EXPECT_EQ(terminal.state->originMode, 1u);
  TerminalReset(&terminal, 0);
  EXPECT_EQ(s->columns, 80u);
}

TEST_F(TerminalTest, LineAttributeOfTheCursorRow) {
  Start();
  Send("\x1b#3");
  EXPECT_EQ(TerminalLineAttribute(&terminal), LINE_DOUBLE_TOP);
  EXPECT_EQ(TerminalLineIsWide(&terminal), 1);
  Send("\n");
  EXPECT_EQ(TerminalLineIsWide(&terminal), 0);
}

// A bell, an identification request and a key: with the owner's handlers
// they ring once and send the answer and the key; without them (either may
// be null) the same input calls nothing, and what follows is shown as
// before. A call through a missing handler would end the program, so that
// run goes apart.
TEST_F(TerminalTest, WithoutAnOwnerHandlerNothingIsSentAndNoBellRings) {
  Start();
  static int rings;
  rings = 0;
  terminal.bell = [](Terminal*) { rings++; };
  const std::string input = "\x07\x1b[c";
  Send(input);
  EXPECT_EQ(rings, 1);
  EXPECT_EQ(sent, config.idString) << "the identification answer";
  EXPECT_EQ(Key('a'), "a");

  terminal.sendToHost = nullptr;
  terminal.bell = nullptr;
  EXPECT_EXIT(
      {
        Send(input);
        terminal.putKey(&terminal, 'a');
        Send("x");
        std::exit(terminal.screen->chars[0] == 'x' ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TerminalTest, PrivateCursorPositionMovesTheShownCursorWhenNotTracked) {
  Start();
  terminal.screen->trackCursor = 0;
  int moves = mirror.cursorMoves;
  Send("\x1b[3;7F");
  EXPECT_EQ(terminal.screen->shownRow, 2u);
  EXPECT_EQ(terminal.screen->shownColumn, 6u);
  EXPECT_EQ(terminal.screen->cursorRow, 0u);
  EXPECT_GT(mirror.cursorMoves, moves);
  Send("\x1b[999;999F");  // held on the screen
  EXPECT_EQ(terminal.screen->shownRow, 23u);
  EXPECT_EQ(terminal.screen->shownColumn, 79u);
}

TEST_F(TerminalTest, LedsAreKept) {
  Start();
  Send("\x1b[1;3q");
  EXPECT_EQ(terminal.state->leds, 5u);
  Send("\x1b[0;4q");
  EXPECT_EQ(terminal.state->leds, 8u);
}

}  // namespace
