/*
 * Writes configuration files into a temporary directory, reads them and checks the key maps,
 * character maps, settings and error messages that result. A fatal error arrives as a thrown
 * HookCall: ExpectHook hands it back where one is expected, and a catch block turns it into a test
 * failure where the file should load. ReadTerminalConfig fills the config it is given, whereas
 * TerminalInit fills the process-wide gTerminalConfig once, so the last test depends on no earlier
 * TerminalInit having read a file in the same process.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/keys/keycodes.h"
#include "console/terminal/termconfig.h"
#include "console/terminal/terminal.h"
#include "console/terminal/tests/mirror.h"
#include "console/terminal/vt100cnf.h"
#include "testsupport/testing.h"

namespace {

// Builds the string from the row's length rather than up to a NUL, so an output holding a zero
// byte compares in full. A key without a row gives (none), which can't be mistaken for an empty
// output.
std::string Output(const KeyMap* map, int32_t key) {
  const KeyRow* row = KeyMapFind(map, key);
  if (!row) return "(none)";
  return std::string(reinterpret_cast<const char*>(KeyRowBytes(row)), row->length);
}

// The destructor frees the maps of config, also after a test whose reading ended in a fatal error.
// Configs made inside a test are freed there.
class Vt100CnfTest : public ::testing::Test {
 protected:
  ~Vt100CnfTest() override { TerminalConfigFree(&config); }
  std::string Write(const std::string& name, const std::string& text) { return dir.Write(name, text); }
  TempDir dir;
  TerminalConfig config;
};

TEST_F(Vt100CnfTest, EveryLineKind) {
  std::string extra = Write("extra.cnf", "KEY F5 = 033 \"[15~\"\n");
  // FKEY numbers get 256 added: 075 is 61, and 61 + 256 is 0x13D, two past F1 at 0x13B. The F7
  // value 040000000101 is 2^32 + 0x41, accepted because an output byte keeps the low 8 bits, which
  // gives A.
  std::string path = Write("VT100.CNF",
                           "; terminal settings\n"
                           "\n"
                           "TYPE = genrad\n"
                           "TYPE = VT100          ; the GENRAD dialect stays on\n"
                           "KEY F1 = 033 \"[11~\"\n"
                           "key f2 = 033 \"op\"\n"
                           "FKEY 075 = 033 \"[13~\"\n"
                           "KEY 0x148 = 033 [ A\n"
                           "KEY 0x13E = \"033\" 0x41 101.\n"
                           "KEY F7 = 040000000101\n"
                           "KEYDOWN 0x001E0041 = \"hello, world\"\n"
                           "KEYDOWN 0x021E0041 = 033 \"x\"\n"
                           "AKEY KPDONE = 033 O q\n"
                           "52KEY UP = 033 A\n"
                           "52AKEY KPDONE = 033 ? q\n"
                           "CHAR 0101 = 0102\n"
                           "GRAPHIC 0161 = 0x2500\n"
                           "GRAPHIC 0152 = 030\n"
                           "IDSTRING = 033 \"[?6c\"\n"
                           "80COLUMNMODE = 80\n"
                           "132COLUMNMODE = 127\n"
                           "COLOR Reverse = White On Blue\n"
                           "COLOR H, U = Bright Yellow On Red\n"
                           "INCLUDE " + extra + "\n"
                           "KEY F6 = after\n");
  try {
    ReadTerminalConfig(&config, path.c_str());
  } catch (const HookCall& call) {
    FAIL() << call.message;
  }
  EXPECT_EQ(config.loaded, 1u);
  EXPECT_EQ(config.genrad, 1u);
  EXPECT_EQ(config.vt52, 0u);
  EXPECT_EQ(Output(&config.keys, KEY_F1), "\x1b[11~");
  EXPECT_EQ(Output(&config.keys, KEY_F1 + 1), "\x1bOP");  // upper-cased by the reader
  EXPECT_EQ(Output(&config.keys, KEY_F1 + 2), "\x1b[13~");  // 075 + 256
  EXPECT_EQ(Output(&config.keys, KEY_UP), "\x1b[A");
  EXPECT_EQ(Output(&config.keys, KEY_F1 + 3), "\x1b" "Ae");  // quoted octal, hex, decimal
  EXPECT_EQ(Output(&config.keys, KEY_F1 + 6), "A");  // a byte is a number's low 8 bits
  EXPECT_EQ(Output(&config.keys, KEY_F1 + 4), "\x1b[15~");   // from the included file
  EXPECT_EQ(Output(&config.keys, KEY_F1 + 5), "AFTER");       // and on after it
  EXPECT_EQ(Output(&config.keys, KEY_F1 + 9), "(none)");
  EXPECT_EQ(Output(&config.keys, 0x8000), "HELLO, WORLD");
  EXPECT_EQ(Output(&config.keys, 0x8001), "\x1bX");
  // A raw key code carries a top bit that the file leaves out, so 0x001E0041 is looked up as
  // 0x801E0041. The two KEYDOWN lines took 0x8000 and 0x8001, which leaves 0x8002 as the next to
  // hand out.
  EXPECT_EQ(MapKeyDownCode(&config.keys, 0x801E0041u), 0x8000);
  EXPECT_EQ(MapKeyDownCode(&config.keys, 0x821E0041u), 0x8001);
  EXPECT_EQ(config.nextKeyDownCode, 0x8002u);
  EXPECT_EQ(Output(&config.appKeys, KEY_KPDONE), "\x1bOQ");
  EXPECT_EQ(Output(&config.vt52Keys, KEY_UP), "\x1b" "A");
  EXPECT_EQ(Output(&config.vt52AppKeys, KEY_KPDONE), "\x1b?Q");
  // The numbers in these lines are octal: 0101 is A, 0102 is B, 0161 is q and 0152 is j.
  EXPECT_EQ(CharMapFind(&config.chars, 'A')->replacement, static_cast<uint32_t>('B'));
  EXPECT_EQ(CharMapFind(&config.graphics, 'q')->replacement, 0x2500u);
  EXPECT_EQ(CharMapFind(&config.graphics, 'j')->replacement, 030u);
  // The identification string keeps its lower-case c, unlike the key outputs above, which come
  // back in upper case.
  EXPECT_STREQ(config.idString, "\x1b[?6c");
  EXPECT_EQ(config.columns80, 80u);
  EXPECT_EQ(config.columns132, 127u);
  EXPECT_EQ(config.colorSet[2], 1);
  // The background is in the high four bits and the foreground in the low four: blue 1 and white 7
  // make 0x17. H and U combine to index 0xC, and an attribute without a COLOR line keeps colorSet
  // at 0.
  EXPECT_EQ(config.color[2], 0x17);
  EXPECT_EQ(config.color[0xC], 0x4E);
  EXPECT_EQ(config.colorSet[0], 0);

  // The settings at work in a terminal: keys, character maps, answer, colours.
  Terminal terminal{};
  // The terminal goes on using this config, so TerminalFree has to run before the fixture's
  // destructor frees the maps.
  TerminalInitWithConfig(&terminal, &config, 24);
  std::string sent;
  terminal.owner = &sent;
  terminal.sendToHost = [](Terminal* t, uint8_t byte) {
    *static_cast<std::string*>(t->owner) += static_cast<char>(byte);
    return 1;
  };
  EXPECT_EQ(terminal.state->genradMode, 1u);
  // A shows as B through CHAR, ESC ( 0 selects graphics so that q and j go through GRAPHIC, and
  // ESC [ c asks for the identification string. That answer therefore precedes the bytes of F1 in
  // sent.
  for (char c : std::string("A\x1b(0qj\x1b[c")) terminal.putChar(&terminal, static_cast<uint8_t>(c));
  terminal.putKey(&terminal, KEY_F1);
  EXPECT_EQ(sent, "\x1b[?6c\x1b[11~");
  EXPECT_EQ(terminal.screen->chars[0], 'B');
  EXPECT_EQ(terminal.screen->chars[1], 0x2500);
  EXPECT_EQ(terminal.screen->chars[2], 030);
  EXPECT_EQ(terminal.screen->attrTable[2 + 16], 0x17);
  TerminalFree(&terminal);
}

// A second reading replaces every key map: the same file loads again (its
// lines are no duplicates of the first reading's), a file without VT52
// keys leaves none behind, and KEYDOWN codes are handed from the first.
TEST_F(Vt100CnfTest, ReadingAgainReplacesEveryKeyMap) {
  std::string full = Write("FULL.CNF",
                           "KEY F1 = a\n"
                           "AKEY KPDONE = b\n"
                           "52KEY UP = 033 A\n"
                           "52AKEY KPDONE = 033 ? q\n"
                           "KEYDOWN 0x001E0041 = c\n"
                           "CHAR 0101 = 0102\n");
  std::string plain = Write("PLAIN.CNF", "KEYDOWN 0x021E0041 = d\n");
  try {
    ReadTerminalConfig(&config, full.c_str());
    ReadTerminalConfig(&config, full.c_str());
    EXPECT_EQ(Output(&config.vt52Keys, KEY_UP), "\x1b" "A");
    EXPECT_EQ(Output(&config.vt52AppKeys, KEY_KPDONE), "\x1b?Q");
    EXPECT_EQ(MapKeyDownCode(&config.keys, 0x801E0041u), 0x8000);
    // Two readings of one KEYDOWN line each leave 0x8001, so the numbering starts over; had it
    // continued, this would be 0x8002.
    EXPECT_EQ(config.nextKeyDownCode, 0x8001u);
    ReadTerminalConfig(&config, plain.c_str());
  } catch (const HookCall& call) {
    FAIL() << call.message;
  }
  for (const KeyMap* map : {&config.vt52Keys, &config.vt52AppKeys, &config.appKeys}) EXPECT_EQ(map->count, 0);
  EXPECT_EQ(Output(&config.keys, KEY_F1), "(none)");
  // The character map is replaced as well, so the CHAR line of the first file is gone.
  EXPECT_EQ(CharMapFind(&config.chars, 'A'), nullptr);
  EXPECT_EQ(MapKeyDownCode(&config.keys, 0x821E0041u), 0x8000);
  EXPECT_EQ(Output(&config.keys, 0x8000), "D");
}

TEST_F(Vt100CnfTest, OutputAndIdentificationLengthLimits) {
  std::string text127(127, 'x');
  // A key output may hold 128 bytes when the last comes from a number, here 127 + 1. The
  // identification string is filled to 127 bytes, 126 + 1.
  std::string path = Write("VT100.CNF", "KEY F1 = " + text127 + " 033\n"  // 128 bytes with a final number
                                        "KEY F2 = " + text127 + "\n"
                                        "IDSTRING = " + std::string(126, 'i') + " 033\n");
  ReadTerminalConfig(&config, path.c_str());
  EXPECT_EQ(Output(&config.keys, KEY_F1).size(), 128u);
  EXPECT_EQ(Output(&config.keys, KEY_F1 + 1).size(), 127u);
  EXPECT_EQ(strlen(config.idString), 127u);
}

TEST_F(Vt100CnfTest, ErrorsNameTheFileTheLineAndTheProblem) {
  std::string long127(127, 'x'), long128(128, 'x');
  struct Case {
    std::string text;
    int line;
    std::string message;
  };
  // 0x2FF is accepted as a key and 0x300 is not. FKEY 073 is 59 + 256 = 0x13B, the code of F1, so
  // the two spellings collide. 4294967376 is 2^32 + 80, which would pass as a width of 80 if it
  // wrapped.
  const Case cases[] = {
      {"FOO = 1\n", 1, "Invalid token"},
      {"\nKEY\n", 2, "Expected a key value"},
      {"KEY 0x300 = 1\n", 1, "Invalid key value"},
      {"KEY 0x2FF = 1\nKEYDOWN 0x10000000 = 1\n", 2, "Invalid key value"},
      {"KEY NOSUCH = 1\n", 1, "Invalid key value"},
      {"KEY \"a\" = 1\n", 1, "Invalid key value"},
      {"KEY F1 = 1\nKEY F1 = 2\n", 2, "Key code 013B (F1) already defined"},
      {"FKEY 073 = 1\nKEY F1 = 2\n", 2, "Key code 013B (F1) already defined"},
      {"KEYDOWN 0x41 = 1\nKEYDOWN 0x41 = 1\n", 2, "Key code 80000041 (0x80000041) already defined"},
      {"KEY F1 1\n", 1, "Expected ="},
      {"KEY F1 =\n", 1, "Expected key codes"},
      {"KEY F1 = " + long128 + "\n", 1, "Output string too long"},
      {"KEY F1 = " + long127 + " 1 2\n", 1, "Output string too long"},
      {"KEY F1 = \"abc\n", 1, "Unmatched quotation marks"},
      {"CHAR 0400 = 0101\n", 1, "Must be less than 256"},
      // Numbers whose digits run past 32 bits are out of range, not wrapped.
      {"CHAR 040000000101 = 0102\n", 1, "Must be less than 256"},
      {"CHAR 0101 = 040000000102\n", 1, "Must be less than 4294967296"},
      {"80COLUMNMODE = 4294967376\n", 1, "Must be less than 128 or 0x80"},
      {"KEY 040000000001 = 1\n", 1, "Invalid key value"},
      {"CHAR x = 1\n", 1, "Expected an octal number"},
      {"CHAR 0101 = 0102\nCHAR 0101 = 0103\n", 2, "Character code 41(hex) already defined"},
      {"GRAPHIC 0101 0102\n", 1, "Expected ="},
      {"GRAPHIC 0101 = 9\n", 1, "Expected an octal number"},
      {"IDSTRING 033\n", 1, "Expected ="},
      {"IDSTRING =\n", 1, "Expected I.D. bytes"},
      {"IDSTRING = " + long127 + " 1\n", 1, "I.D. string too long"},
      {"80COLUMNMODE = 128\n", 1, "Must be less than 128 or 0x80"},
      {"132COLUMNMODE = wide\n", 1, "Expected a decimal number"},
      {"TYPE =\n", 1, "Expected terminal type"},
      {"TYPE = VT220\n", 1, "Invalid terminal type"},
      {"COLOR Reverse White\n", 1, "Missing ="},
      {"COLOR On Red = Blue\n", 1, "Invalid VT100 attribute"},
      {"COLOR 16 = Blue\n", 1, "Invalid VT100 attribute"},
      {"COLOR Reverse = Purple On Pink\n", 1, "Invalid screen attribute"},
      {"COLOR Reverse =\n", 1, "Invalid screen attribute"},
  };
  for (const Case& c : cases) {
    std::string path = Write("BAD.CNF", c.text);
    // A new config for each case keeps the keys of one from counting as duplicates in the next. It
    // is freed although the reading failed, since lines before the error may have filled its maps.
    TerminalConfig local;
    HookCall call = ExpectHook([&] { ReadTerminalConfig(&local, path.c_str()); });
    TerminalConfigFree(&local);
    EXPECT_EQ(call.kind, HookCall::FATAL) << c.text;
    std::string where = "Error in line " + std::to_string(c.line) + " of ";
    // rfind with position 0 tests for a prefix. The newlines around the message below make it
    // match a whole line, so a longer line that contains it fails.
    EXPECT_EQ(call.message.rfind(where, 0), 0u) << c.text << "\n" << call.message;
    EXPECT_NE(call.message.find("BAD.CNF"), std::string::npos) << call.message;
    EXPECT_NE(call.message.find("\n" + c.message + "\n"), std::string::npos) << c.text << "\n" << call.message;
  }
}

TEST_F(Vt100CnfTest, ErrorsInAnIncludedFileNameTheIncludingLine) {
  std::string inner = Write("inner.cnf", "KEY F1 = 1\nKEY F1 = 2\n");
  std::string outer = Write("outer.cnf", "; top\n\nINCLUDE " + inner + "\n");
  HookCall call = ExpectHook([&] { ReadTerminalConfig(&config, outer.c_str()); });
  EXPECT_EQ(call.message.rfind("Error in line 2 of ", 0), 0u) << call.message;
  EXPECT_NE(call.message.find("inner.cnf\n    from line 3 of "), std::string::npos) << call.message;
}

// Every KEYDOWN line is handed its own 16-bit code from 0x8000 up: the
// 32,768 codes there are all serve, in file order, and a line past them is
// refused where it stands rather than given a code that another line has.
TEST_F(Vt100CnfTest, KeyDownLinesRunOutOfCodesAtTheLastOne) {
  std::string text;
  char line[64];
  // The loop includes 0x8000 and so writes 32,769 lines, one more than there are codes. Key values
  // count down from 0x7FFFFFF, so none repeats, and each output is i % 256 in octal.
  for (uint32_t i = 0; i <= 0x8000; i++) {
    snprintf(line, sizeof line, "KEYDOWN 0x%X = %o\n", 0x8000000u - 1 - i, i % 256);
    text += line;
  }
  std::string path = Write("MANY.CNF", text);
  HookCall call = ExpectHook([&] { ReadTerminalConfig(&config, path.c_str()); });
  EXPECT_EQ(call.message.rfind("Error in line 32769 of ", 0), 0u) << call.message.substr(0, 200);
  EXPECT_NE(call.message.find("\nToo many KEYDOWN definitions (at most 32768)\n"), std::string::npos)
      << call.message;

  // One line fewer loads: the first and the last line keep their own codes.
  std::string fewer = Write("FULL.CNF", text.substr(0, text.rfind("KEYDOWN")));
  TerminalConfig full;
  try {
    ReadTerminalConfig(&full, fewer.c_str());
  } catch (const HookCall& failed) {
    FAIL() << failed.message.substr(0, 300);
  }
  EXPECT_EQ(MapKeyDownCode(&full.keys, (0x8000000u - 1) | RAW_KEYDOWN_FLAG), 0x8000);
  // The last line has i = 0x7FFF, so its key is 0x8000000 - 0x8000, its code 0x8000 + 0x7FFF =
  // 0xFFFF and its output 0x7FFF % 256 = 255, or octal 377.
  EXPECT_EQ(MapKeyDownCode(&full.keys, (0x8000000u - 0x8000) | RAW_KEYDOWN_FLAG), 0xFFFF);
  EXPECT_EQ(Output(&full.keys, 0x8000), std::string(1, '\0'));
  EXPECT_EQ(Output(&full.keys, 0xFFFF), std::string(1, '\377'));
  TerminalConfigFree(&full);
}

TEST_F(Vt100CnfTest, AMissingFileEndsTheProgram) {
  std::string name = dir.File("NOSUCH.CNF");
  HookCall call = ExpectHook([&] { ReadTerminalConfig(&config, name.c_str()); });
  EXPECT_EQ(call.message, "Can't open configuration file: " + name);
}

// The process's settings: read by the first TerminalInit only, their colours
// given to every terminal's screen.
TEST_F(Vt100CnfTest, TerminalInitReadsTheFileOnce) {
  // This call has to fail before any settings count as read, since the next TerminalInit must
  // still load its file.
  HookCall call = ExpectHook([] {
    Terminal t{};
    int video = 1;
    TerminalInit(&t, &video, nullptr, 24);
  });
  EXPECT_EQ(call.message, "32 bit compiled code does not support VT100 onvideo=TRUE");

  std::string path = Write("VT100.CNF", "TYPE = VT52\nCOLOR Blink = Red On White\n");
  Terminal first{}, second{};
  TerminalInit(&first, nullptr, path.c_str(), 24);
  // The path names no file, so reading it would be fatal; getting past this call shows that the
  // loaded settings are reused. The row count still comes from each call.
  TerminalInit(&second, nullptr, dir.File("NOSUCH.CNF").c_str(), 10);  // not read again
  for (Terminal* t : {&first, &second}) {
    EXPECT_EQ(t->config, &gTerminalConfig);
    EXPECT_EQ(t->state->vt52Mode, 1u);
    // Red is 4 and white 7, so red on white is 0x74. Index 241 is the same attribute in the last
    // group of 16.
    EXPECT_EQ(t->screen->attrTable[1], 0x74);
    EXPECT_EQ(t->screen->attrTable[1 + 240], 0x74);
  }
  EXPECT_EQ(second.screen->rows, 10u);
  TerminalFree(&first);
  TerminalFree(&second);
}

}  // namespace
