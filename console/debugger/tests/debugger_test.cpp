// The console debugger over a fake host: J11 memory in an array, the J11's
// registers, I/O page and runs from the simulated J11, keys from a script,
// and the ODT console's output as one transcript.
#include "console/debugger/debugger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "console/debugger/debuggerstate.h"
#include "core/cpu/cpublock.h"
#include "core/keys/keycodes.h"
#include "core/util/memory.h"
#include "sim/firmware/simj11.h"
#include "testsupport/testing.h"

namespace {

constexpr uint32_t MEMORY_BYTES = 0200000;  // 64 KB of J11 memory
constexpr uint16_t CTRL_C = 3, ESC = 27;

// Thrown by the host's key readers when the script runs dry. It is the way out of a command that
// still waits for a key, and it ends the endless loop in TypeKeys.
struct OutOfKeys {};

struct Fake {
  SimJ11 j11;
  std::vector<uint8_t> memory = std::vector<uint8_t>(MEMORY_BYTES);
  std::deque<uint16_t> keys;
  std::string out;
  uint16_t result = 0;
  int runs = 0;        // continue and start commands
  int steps = 0;       // of them, with the halt held
  int boots = 0;
  std::string image;   // what a reload loads; empty: it fails
  bool tracing = false, tracedWhileRunning = false;
};
// The callbacks in kHost capture nothing, so they find the running test's Fake here. SetUp sets it
// before the debugger is initialized, and it is null between tests.
Fake* gFake;

// Low byte first, as the J11 stores words. Nothing checks the address: address + 1 must lie below
// MEMORY_BYTES.
uint16_t Word(uint32_t address) { return static_cast<uint16_t>(gFake->memory[address] | gFake->memory[address + 1] << 8); }
void SetWord(uint32_t address, uint16_t value) {
  gFake->memory[address] = static_cast<uint8_t>(value);
  gFake->memory[address + 1] = static_cast<uint8_t>(value >> 8);
}

// Shared by continue, start and the boot callback, so a boot adds to runs as well. The halt switch
// is read before the run: when it is held, the run counts as a single step.
void Run() {
  gFake->runs++;
  if (gFake->j11.haltSwitch) gFake->steps++;
  if (gFake->tracing) gFake->tracedWhileRunning = true;
  SimJ11Run(gFake->j11, gFake->memory.data(), MEMORY_BYTES, true);
}

// Plays the firmware's side. A read leaves its value in result for the next callback to fetch, and
// a missing I/O location comes back with DEBUG_FAILED beside DEBUG_DONE. A command outside these
// groups changes nothing and is reported as done.
uint16_t ControlCommand(uint16_t command, uint16_t argument, uint16_t result) {
  SimJ11& j11 = gFake->j11;
  if (command == DEBUG_CONTINUE || command == DEBUG_START) {
    if (command == DEBUG_START) j11.registers[7] = argument;
    Run();
  } else if (command == DEBUG_READ_MEMORY) {
    if (!SimJ11ReadIo(j11, argument, &gFake->result)) return command | DEBUG_DONE | DEBUG_FAILED;
  } else if (command == DEBUG_WRITE_MEMORY) {
    if (!SimJ11WriteIo(j11, argument, result)) return command | DEBUG_DONE | DEBUG_FAILED;
  } else if (command >= DEBUG_READ_REGISTER && command < DEBUG_READ_REGISTER + 8) {
    gFake->result = j11.registers[command - DEBUG_READ_REGISTER];
  } else if (command >= DEBUG_WRITE_REGISTER && command < DEBUG_WRITE_REGISTER + 8) {
    j11.registers[command - DEBUG_WRITE_REGISTER] = result;
  }
  return command | DEBUG_DONE;
}

// Positional, so the order must follow DebuggerHost. The two null entries are the ODT send and
// read callbacks, and the halted-event callbacks are empty because a run takes place inside its
// command. The 6 and 80 are the screen height and width that the help pager test counts on: five
// lines to a page, and a prompt that ends in column 79.
const DebuggerHost kHost = {
    {ControlCommand, [] { return gFake->result; }, nullptr, nullptr, [] {}, [] {}},
    5,
    [] {
      if (gFake->keys.empty()) throw OutOfKeys{};
      uint16_t key = gFake->keys.front();
      gFake->keys.pop_front();
      return key;
    },
    [] { return !gFake->keys.empty(); },
    [](const char* text) { gFake->out += text; },
    [](char* buffer, size_t size) {
      size_t length = 0;
      for (;;) {
        if (gFake->keys.empty()) throw OutOfKeys{};
        uint16_t key = gFake->keys.front();
        gFake->keys.pop_front();
        if (key == KEY_CR) break;
        // Keys beyond size - 1 are read and dropped, which leaves room for the final NUL; size
        // must be at least 1. The CR that ends the line is taken but not stored.
        if (length + 1 < size) buffer[length++] = static_cast<char>(key);
      }
      buffer[length] = 0;
      return length;
    },
    6,
    80,
    [](uint16_t unit) { gFake->out += "<console " + std::to_string(unit) + ">"; },
    [](uint32_t address, void* buffer, uint32_t count) {
      if (address + count > MEMORY_BYTES) return false;
      memcpy(buffer, &gFake->memory[address], count);
      return true;
    },
    [](uint32_t address, const void* data, uint32_t count) {
      if (address + count > MEMORY_BYTES) return false;
      memcpy(&gFake->memory[address], data, count);
      return true;
    },
    MEMORY_BYTES,
    [](uint32_t value) { gFake->j11.haltSwitch = value != 0; },
    [] {
      gFake->boots++;
      gFake->j11.registers[7] = 0;
      Run();
    },
    [](bool on) { gFake->tracing = on; },
    false,
    []() -> char* {
      // A null return means success; a failure returns the message for the console and leaves
      // memory as it was. The image is copied to address 0 and must fit in the array.
      if (gFake->image.empty()) return DuplicateString("Can't open J11 image");
      memcpy(gFake->memory.data(), gFake->image.data(), gFake->image.size());
      return nullptr;
    },
};

// Drives the debugger through its own command loop. The debugger's state lives outside the Fake,
// so a location opened by one Type call is still open in the next. Tests that change the display
// mode finish with $=, which goes back to octal.
class DebuggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFake = &fake_;
    DebuggerInit(&kHost);
  }
  void TearDown() override { gFake = nullptr; }

  // Types the text (keys as characters; "\n" is LF, "\r" CR, "$" ESC) and
  // serves lines until the keys run out; returns what the console showed.
  std::string Type(const std::string& text) { return TypeKeys(Keys(text)); }
  std::string TypeKeys(const std::vector<uint16_t>& keys) {
    fake_.keys.insert(fake_.keys.end(), keys.begin(), keys.end());
    fake_.out.clear();
    try {
      for (;;) DebuggerServeLine();
    } catch (const OutOfKeys&) {
    }
    return fake_.out;
  }
  static std::vector<uint16_t> Keys(const std::string& text) {
    std::vector<uint16_t> keys;
    for (char c : text) keys.push_back(c == '\n' ? KEY_LF : c == '$' ? ESC : static_cast<uint8_t>(c));
    return keys;
  }

  Fake fake_;
};

// Uses both arguments more than once, so pass variables and not calls to Type. More text can be
// streamed after it.
#define EXPECT_SHOWS(out, text) EXPECT_NE((out).find(text), std::string::npos) << "\"" << (text) << "\" not in:\n" << (out)

}  // namespace

// A typed value is deposited as the location is left: LF stores 4444 and opens the next word, ^
// opens the word before, and CR closes without opening another.
TEST_F(DebuggerTest, OpenDepositAndMoveThroughMemory) {
  SetWord(01000, 012345);
  SetWord(01002, 054321);
  std::string out = Type("1000/");
  EXPECT_SHOWS(out, "/\n001000/012345 ");
  out = Type("4444\n");
  EXPECT_EQ(Word(01000), 04444);
  EXPECT_SHOWS(out, "001002/054321 ");
  out = Type("^");
  EXPECT_SHOWS(out, "001000/004444 ");
  out = Type("\r1002|");
  EXPECT_SHOWS(out, "001002|054321 ");
  out = Type("\r17777560\\");  // a device register that does not answer
  EXPECT_SHOWS(out, "Non existent memory");
  out = Type("177776/");  // the MMU is off: the PSW, through the back-end
  fake_.j11.psw = 0;
  EXPECT_SHOWS(out, "177776/000000 ");
  out = Type("1001/");
  EXPECT_SHOWS(out, "Odd address");
}

// In instruction mode one line can deposit several words. The MOV takes three, so LF opens 01000 +
// 6 = 01006 and not 01002.
TEST_F(DebuggerTest, InstructionModeDepositsAndAdvancesByWholeInstructions) {
  std::string out = Type("$;1000/MOV #1,@#177560\n");
  EXPECT_EQ(Word(01000), 012737);
  EXPECT_EQ(Word(01002), 1);
  EXPECT_EQ(Word(01004), 0177560);
  EXPECT_SHOWS(out, "001006/");
  out = Type("^");
  EXPECT_SHOWS(out, "001004/");  // previous goes back one word
  out = Type("\r1000/");
  EXPECT_SHOWS(out, "001000/012737 000001 177560 MOV");
  Type("\r$=");
}

// The opened columns are views of one word, 0100502: 0x8142, 33090 unsigned, and 33090 - 65536 =
// -32446 signed. As a branch its low byte is 0102 words, so the target is 01002 + 2 * 0102 =
// 01206, shown as .+206.
TEST_F(DebuggerTest, DisplayModesShowOpenedValuesAndTheOneShotKeysShowAValueOnce) {
  SetWord(01000, 0100502);  // BMI; bytes 201 and 102 ('B')
  SetWord(01002, 0177777);
  struct Case {
    char key;
    const char* opened;   // 1000/ after $key
    const char* typed;    // 177777 shown once by the key alone
    const char* current;  // the open location's value shown once
  };
  const Case cases[] = {
      {'=', "001000/100502 ", "177777 ", "100502 "},
      {':', "001000/33090 ", "65535 ", "33090 "},
      {'>', "001000/-32446 ", "-1 ", "-32446 "},
      {'*', "001000/8142 ", "FFFF ", "8142 "},
      {'\'', "001000/201 102 .B ", "377 377 .. ", "201 102 .B "},
      {';', "001000/100502               BMI     .+206=001206", "177777;177777 177777        LDCDF",
       ";100502               BMI     .+206=001206"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("key ") + c.key);
    const std::string key(1, c.key);
    std::string out = Type("$" + key + "1000/");
    EXPECT_SHOWS(out, c.opened);
    out = Type("177777" + key);
    EXPECT_SHOWS(out, c.typed);
    EXPECT_EQ(Word(01000), 0100502) << "a one-shot display deposits nothing";
    out = Type(key);
    EXPECT_SHOWS(out, c.current);
    Type("\r");
  }
  Type("$=");
}

TEST_F(DebuggerTest, RegistersOpenByNameOrByIndex) {
  fake_.j11.registers[7] = 02000;
  fake_.j11.registers[3] = 0333;
  std::string out = Type("PC/");
  EXPECT_SHOWS(out, "PC!002000 ");
  out = Type("\r3!");
  EXPECT_SHOWS(out, "R3!000333 ");
  out = Type("444\r");
  EXPECT_EQ(fake_.j11.registers[3], 0444);
  out = Type("RS!1\r");
  EXPECT_EQ(fake_.j11.psw, 1);
  // Two words deposited at the last register: the second has no place.
  out = Type("RS!MOV #1,R0\n");
  // The first word of the instruction still lands in the PSW; the bell is for the second, which
  // has no register after RS to go to.
  EXPECT_EQ(fake_.j11.psw, 012700);
  EXPECT_SHOWS(out, "\a");
}

// ParseValue returns the number of words: 2 for MOV #1,R0, whose first word alone is compared. A
// return of 0 has two meanings that the error field separates: 2 for refused text, 0 for empty
// text.
TEST_F(DebuggerTest, TypedValuesParse) {
  gISpace.address = 01000;
  uint32_t values[3];
  struct Case {
    const char* text;
    uint32_t count;
    uint32_t value;
    uint32_t error;
  } cases[] = {
      {".", 1, 01000, 0},        {".+10", 1, 01010, 0},   {"1000-4", 1, 0774, 0}, {"-4", 1, 0xFFFFFFFC, 0},
      {"10.", 1, 10, 0},         {"0x10", 1, 16, 0},      {"HALT", 1, 0, 0},      {"BR .", 1, 0777, 0},
      {"MOV R1,R2", 1, 010102, 0}, {"MOV #1,R0", 2, 012700, 0}, {"-FOO", 0, 0, 2}, {"FOO+1", 0, 0, 2},
      {"MOV R9,R0", 0, 0, 2},     {"", 0, 0, 0},
      // Digits past 32 bits are refused, not wrapped nor cut to a word.
      {"37777777777", 1, 0xFFFFFFFF, 0}, {"40000001000", 0, 0, 2}, {"0x100001000", 0, 0, 2},
      {"1000+40000000000", 0, 0, 2},
  };
  for (const Case& c : cases) {
    char text[MONITOR_TEXT_SIZE];
    strcpy(text, c.text);
    // The error is kept in the space and not returned, so it is cleared here to judge each row
    // alone.
    gISpace.error = 0;
    uint32_t count = ParseValue(&gISpace, text, values);
    EXPECT_EQ(count, c.count) << c.text;
    EXPECT_EQ(gISpace.error, c.error) << c.text;
    if (count) {
      EXPECT_EQ(values[0], c.value) << c.text;
    }
  }
  gISpace.error = 0;
  // Origins name values wherever a value is typed, in sums too.
  Type("4000$Obase\r");
  char text[MONITOR_TEXT_SIZE] = "BASE+20";
  EXPECT_EQ(ParseValue(&gISpace, text, values), 1u);
  EXPECT_EQ(values[0], 04020u);
  std::string out = Type("$O");
  EXPECT_SHOWS(out, "     Origin Name\n       4000 base\n");
  out = Type("1$O-\r1$O-nothing\r1$O-BASE\r$O");
  EXPECT_SHOWS(out, "You must give an origin to remove");
  EXPECT_SHOWS(out, "nothing is not an origin and can't be removed");
  EXPECT_EQ(out.find("base\n", out.rfind("Origin")), std::string::npos);
}

TEST_F(DebuggerTest, AnInvalidTextShowsTheAssemblersMessageAndUnknownKeysAreIllegal) {
  std::string out = Type("MOVQ R1/");
  EXPECT_SHOWS(out, "Invalid number or instruction:\n");
  EXPECT_SHOWS(out, "Unknown op-code");
  out = Type("1000%");
  EXPECT_SHOWS(out, "Illegal command: %\n");
  out = Type("$Z");
  EXPECT_SHOWS(out, "Illegal command: $Z\n");
}

TEST_F(DebuggerTest, TraceStepsTheGivenNumberOfInstructionsAndShowsTheRegistersOnce) {
  // 1000: INC R0 five times, then HALT.
  for (uint32_t a = 01000; a < 01012; a += 2) SetWord(a, 005200);
  fake_.j11.registers[7] = 01000;
  std::string out = Type("5$T");
  // Five one-word instructions from 01000 end at 01000 + 5 * 2 = 01012. The register line below
  // expects R0 to be 0, so the step count and the PC are the proof here, not the effect of INC.
  EXPECT_EQ(fake_.steps, 5);
  EXPECT_TRUE(fake_.tracedWhileRunning);
  EXPECT_FALSE(fake_.tracing);
  EXPECT_EQ(fake_.j11.registers[7], 01012);
  EXPECT_SHOWS(out, "\nR0!000000 R1!000000 R2!000000 R3!000000 R4!000000 \nR5!000000 SP!000000 PC!001012 RS!000000 ");
  EXPECT_SHOWS(out, "\n001012/");
  out = TypeKeys({KEY_F10});
  EXPECT_EQ(fake_.steps, 6);
}

TEST_F(DebuggerTest, BreakpointsStopTheRunAndLeaveMemoryAsTheProgramHadIt) {
  // 1000: INC R0 x4, MOV #1,R1 at 1010, INC R2 at 1014, HALT at 1016.
  for (uint32_t a = 01000; a < 01010; a += 2) SetWord(a, 005200);
  SetWord(01010, 012701);
  SetWord(01012, 1);
  SetWord(01014, 005202);
  std::string out = Type("1004$B1010$B1010$B$B");
  EXPECT_SHOWS(out, "\nBP0 (00001004): 001004/");
  EXPECT_SHOWS(out, "\nBP1 (00001010): 001010/");
  EXPECT_EQ(out.find("BP2"), std::string::npos) << "one row per physical address";
  out = Type("1000$G");
  EXPECT_SHOWS(out, "G");
  EXPECT_SHOWS(out, "\nBP0 (00001004): 001004/");
  // The HALT planted at 01004 leaves the PC at 01006 when it is fetched. The debugger takes the
  // two bytes back, so that the replaced instruction is the next to run.
  EXPECT_EQ(fake_.j11.registers[7], 01004) << "the PC backed up onto the breakpoint";
  EXPECT_EQ(Word(01004), 005200) << "the instruction is back";
  // $P steps over the breakpoint before planting them again.
  int steps = fake_.steps;
  out = Type("$P");
  // The one step runs the real instruction at 01004 while no HALT is there; without it the run
  // would stop at once on the same breakpoint.
  EXPECT_EQ(fake_.steps, steps + 1);
  EXPECT_SHOWS(out, "BP1 (00001010): ");
  EXPECT_EQ(fake_.j11.registers[7], 01010);
  EXPECT_EQ(Word(01010), 012701);
  // A HALT that the program overwrote is dropped.
  Type("$C1014$B");
  SetWord(01014, 0);
  fake_.j11.registers[7] = 01014;
  Type("$P");  // halts on its own HALT at 1014: not the breakpoint's
  out = Type("$B");
  EXPECT_SHOWS(out, "BP0 (00001014)");
  // Eleven breakpoints: the last is refused; odd and I/O-page addresses too.
  Type("$C");
  out = Type("2000$B2002$B2004$B2006$B2010$B2012$B2014$B2016$B2020$B2022$B2024$B");
  EXPECT_SHOWS(out, "\nNo more breakpoints available");
  out = Type("$C2001$B");
  EXPECT_SHOWS(out, "\nBreakpoint address must be even");
  out = Type("177560$B");
  EXPECT_SHOWS(out, "\nBreakpoint address is in the I/O page");
}

TEST_F(DebuggerTest, DataWatchesAreListedAtEveryStop) {
  SetWord(03000, 0777);
  std::string out = Type("3000$D");
  out = Type("$R");
  EXPECT_SHOWS(out, "\nD0 (00003000): 003000/000777 ");
  out = Type("\r5!7$D");
  EXPECT_SHOWS(out, "\nIllegal space for data watch. Examine legal memory space first.");
  out = Type("\r0$X$D");
  EXPECT_EQ(out.find("D0 ("), std::string::npos);
}

// The refusals of n$D, each with the list it leaves behind: an odd address
// sets no watch, and an eleventh watch finds no free row.
TEST_F(DebuggerTest, DataWatchesRefuseOddAddressesAndAnEleventh) {
  Type("3000/\r");  // the current space is I-space
  std::string out = Type("3001$D");
  EXPECT_SHOWS(out, "\nData watch address must be even");
  out = Type("$D");
  EXPECT_EQ(out.find("\nD0 ("), std::string::npos) << "a watch at an odd address:\n" << out;

  out = Type("2000$D2002$D2004$D2006$D2010$D2012$D2014$D2016$D2020$D2022$D");
  EXPECT_EQ(out.find("No more data watches available"), std::string::npos) << "ten watches fit";
  out = Type("2024$D");
  EXPECT_SHOWS(out, "\nNo more data watches available");
  out = Type("$D");
  EXPECT_SHOWS(out, "\nD9 (00002022): ");
  EXPECT_EQ(out.find("D10 ("), std::string::npos) << out;
  EXPECT_EQ(out.find("(00002024)"), std::string::npos) << "the eleventh watch took a row:\n" << out;
}

TEST_F(DebuggerTest, TheMemoryManagementDisplayShowsEachPage) {
  fake_.j11.mmr3 = 4;  // kernel D space
  // A PAR counts blocks of 64 bytes, so the page starts at 0200 * 0100 = 020000. The length field
  // of the PDR below is 0177, which allows the whole page, up to 017777.
  fake_.j11.par[0] = 0200;
  fake_.j11.pdr[0] = 077406;
  // The D-space entries follow the eight of I-space, so 8 + 1 is page 1 of kernel D-space.
  fake_.j11.par[8 + 1] = 01000;
  // Length 1 with the downward bit set: the valid part runs from block 1 to the top of the page.
  // It starts at 020000 + 0100 = 020100, which is 0100000 + 0100 = 0100100 in physical memory.
  fake_.j11.pdr[8 + 1] = 000416;
  // The registers were changed directly in the fake; this call stands in for the halt after which
  // the debugger uses the new values.
  DebuggerAfterHalt();
  std::string out = Type("$M");
  EXPECT_SHOWS(out,
               "                      Kernel I-Space\n"
               "Page  PAR     PDR     Logical        Physical           Dir   Access\n"
               "  0   000200  077406  000000-017777  00020000-00037777  Up    Read/Write\n"
               "  1   000000  000000  020000-020077  00000000-00000077  Up    Non-resident\n");
  EXPECT_SHOWS(out,
               "                      Kernel D-Space\n"
               "Page  PAR     PDR     Logical        Physical           Dir   Access\n"
               "  0   000000  000000  000000-000077  00000000-00000077  Up    Non-resident\n"
               "  1   001000  000416  020100-037777  00100100-00117777  Down  Read/Write\n");
  out = Type("2$M");
  EXPECT_SHOWS(out, "Invalid mode value");
  EXPECT_EQ(out.find("Page"), std::string::npos);
  out = Type("3$M");
  EXPECT_SHOWS(out, "User I/D-Space");
}

TEST_F(DebuggerTest, ContinueAndRebootComeAsKeysThatAbortTheLine) {
  fake_.j11.registers[7] = 01000;
  std::vector<uint16_t> keys = Keys("12");
  for (uint16_t key : {CTRL_C, ESC, static_cast<uint16_t>('P')}) keys.push_back(key);
  TypeKeys(keys);
  EXPECT_EQ(fake_.runs, 1);
  // The length is given because the image is one zero word, a HALT. Taken as a C string it would
  // be empty, and an empty image makes the reload fail.
  fake_.image = std::string("\x00\x00", 2);
  std::string out = TypeKeys({CTRL_C, ESC, 'E'});
  EXPECT_EQ(fake_.boots, 1);
  EXPECT_SHOWS(out, "PC!000002 ");
  fake_.image.clear();
  out = Type("$E");
  EXPECT_SHOWS(out, "\nCan't open J11 image");
  EXPECT_EQ(fake_.boots, 1);
}

TEST_F(DebuggerTest, DownloadIsBoundedByTheJ11Memory) {
  TempDir dir;
  std::string image = dir.Write("PROG.PDP", std::string("\x01\x02\x03\x04", 4));
  std::string bare = image.substr(0, image.size() - 4);
  Type("1000$B");
  std::string out = Type("2000$L" + bare + "\r");
  EXPECT_EQ(Word(02000), 0x0201);
  EXPECT_EQ(Word(02002), 0x0403);
  out = Type("$B");
  EXPECT_EQ(out.find("BP0"), std::string::npos) << "a download clears the breakpoints";
  Type("1000$B");
  out = Type("177776$L" + image + "\r");
  EXPECT_SHOWS(out, "File does not fit in J11 memory");
  // The image would end at 0177776 + 4 = 0200002, past the 0200000 bytes of memory. Its first word
  // alone would fit, yet nothing is written, and the breakpoint survives, unlike after a download
  // that worked.
  EXPECT_EQ(Word(0177776), 0);
  out = Type("$B");
  EXPECT_SHOWS(out, "BP0");
  out = Type("$L" + dir.File("NONE.BIN") + "\r");
  EXPECT_SHOWS(out, "File open error\n");
}

TEST_F(DebuggerTest, TheHelpPagerPausesEveryHeightLessOneLines) {
  TempDir dir;
  std::string text;
  for (int i = 1; i <= 12; i++) text += "line " + std::to_string(i) + "\n";
  std::string path = dir.Write("HELP.TXT", text);
  fake_.keys = {KEY_CR, CTRL_C};
  fake_.out.clear();
  ShowTextFile(path.c_str());
  // The prompt has 18 characters and is pushed right to end in column 79, one short of the width.
  // After the key it is overwritten with as many blanks.
  std::string more = std::string(79 - 18, ' ') + "More - Press Enter";
  std::string blank = "\r" + std::string(79, ' ') + "\r";
  std::string expected = "line 1\nline 2\nline 3\nline 4\nline 5\n" + more + blank +
                         "line 6\nline 7\nline 8\nline 9\nline 10\n" + more + blank + "line 11\nline 12\n";
  EXPECT_EQ(fake_.out, expected);
  fake_.out.clear();
  ShowTextFile(dir.File("MISSING.TXT").c_str());
  EXPECT_EQ(fake_.out.rfind("Unable to open help file: ", 0), 0u) << fake_.out;
}

// With the MMU on, a virtual address goes through the PAR of its page; an
// 18-bit result from 0760000 up is the I/O page unless MMR3 maps 22 bits.
TEST_F(DebuggerTest, VirtualAddressesMapThroughThePageRegisters) {
  fake_.j11.mmr0 = 1;
  fake_.j11.par[0] = 07600;  // kernel page 0 at 0760000
  fake_.j11.par[1] = 0100;   // kernel page 1 at 010000
  fake_.j11.psw = 012345;
  SetWord(010000 + 02, 0707);
  DebuggerAfterHalt();
  std::string out = Type("17776/");
  // Page 0 gives 0760000 + 017776 = 0777776, which lies in the 18-bit I/O page and so becomes
  // 017777776.
  EXPECT_SHOWS(out, "017776/012345 ");  // the PSW at 017777776
  out = Type("\r20002/");
  EXPECT_SHOWS(out, "020002/000707 ");
  // This bit turns on 22-bit mapping. Now 0777776 is no longer moved up to the I/O page, and it
  // lies beyond the 0200000 bytes of memory.
  fake_.j11.mmr3 = 020;
  DebuggerAfterHalt();
  out = Type("\r17776/");
  EXPECT_SHOWS(out, "Non existent memory") << "0777776 is memory with 22-bit mapping";
  // A deposit into a page register empties the cache: the new PAR is used.
  out = Type("17772342\\200\r20002/");
  // PAR 1 is now 0200, so virtual 020002 is physical 020002, which still holds 0. The old PAR
  // would lead to 010002 and show 000707.
  EXPECT_SHOWS(out, "020002/000000 ");
}
