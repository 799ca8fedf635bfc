// CON lines of the pipe terminal: their options and pipe name, and the
// console table's unit numbers.
#include "termlink/pipeconsoleline.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/util/memory.h"
#include "testsupport/testing.h"

namespace {

// A stand-in console record: the table only keeps pointers.
PipeConsole* Fake(uintptr_t n) { return reinterpret_cast<PipeConsole*>(n + 1); }

// Each test parses real configuration text from a temporary directory. The console table and the
// settings are global, so both are cleared on either side of a test; otherwise a unit number
// entered by one test would be in use for the next.
class ConLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ClearPipeConsoleTable();
  }
  void TearDown() override {
    FreePipeConsoleOptions(&options_);
    ClearPipeConsoleTable();
    ResetSettings();
  }
  // Parses "CON" + rest as the only line of a configuration.
  void Parse(const std::string& rest) {
    // The strings of the previous parse are freed before the defaults overwrite their pointers.
    // This lets a test call Parse repeatedly, also after a line that failed halfway.
    FreePipeConsoleOptions(&options_);
    options_ = DefaultPipeConsoleOptions();
    FreeMemory(gSettings.configPath);
    gSettings.configPath = DuplicateString(dir_.Write("TERMLINK.CNF", "CON" + rest + "\n").c_str());
    // The record travels through the pass as an untyped pointer and is cast back in the callback,
    // which runs while the reader stands on the CON line, as ParsePipeConsoleLine needs.
    ConfigRunPass(kNoSettings, CONFIG_PASS_2,
                  [](ConfigReader*, const SettingRow*, void* options) {
                    ParsePipeConsoleLine(static_cast<PipeConsoleOptions*>(options));
                  },
                  &options_);
  }
  std::string Error(const std::string& rest) {
    HookCall call = ExpectHook([&] { Parse(rest); });
    EXPECT_EQ(call.kind, HookCall::CONFIG) << rest;
    return call.message;
  }

  static const SettingRow kNoSettings[];
  PipeConsoleOptions options_ = DefaultPipeConsoleOptions();
  TempDir dir_;
};

// Just the terminating row: the pass knows no settings, so the CON line is all it has to handle.
const SettingRow ConLine::kNoSettings[] = {{nullptr, nullptr, nullptr, 0}};

TEST_F(ConLine, DefaultsAndEveryOption) {
  Parse(" = LINE1");
  EXPECT_EQ(options_.unitNumber, NO_UNIT_NUMBER);
  EXPECT_EQ(options_.unitName, nullptr);
  EXPECT_EQ(options_.eightBit, 0u);
  EXPECT_EQ(options_.width, 80);
  EXPECT_EQ(options_.autoWrap, 0u);
  EXPECT_EQ(options_.cursor, 1u);
  EXPECT_EQ(options_.height, 24);
  EXPECT_STREQ(options_.pipeName, "LINE1");

  // Without the C++ escapes the name reads \\HOST\pipe\my line. Its space shows that the name
  // doesn't stop at the first word.
  Parse(" /UNIT:7 /UNITNAME:Lab /8BIT:ON /WIDTH:132 /AUTOWRAP:YES /CURSOR:OFF /HEIGHT:48 = \\\\HOST\\pipe\\my line");
  EXPECT_EQ(options_.unitNumber, 7);
  EXPECT_STREQ(options_.unitName, "Lab");
  EXPECT_EQ(options_.eightBit, 1u);
  EXPECT_EQ(options_.width, 132);
  EXPECT_EQ(options_.autoWrap, 1u);
  EXPECT_EQ(options_.cursor, 0u);
  EXPECT_EQ(options_.height, 48);
  EXPECT_STREQ(options_.pipeName, "\\\\HOST\\pipe\\my line") << "the name is the rest of the line";
}

TEST_F(ConLine, BadLinesAreConfigurationErrors) {
  // Takes unit 3 beforehand, so that /UNIT:3 below fails as a duplicate while /UNIT:1 passes and
  // its lines fail later, at the '='.
  EnterPipeConsole(3, Fake(3));
  struct Case {
    const char* rest;
    const char* message;
  } cases[] = {
      {" /WIDTH:100 = X", "Width must be 80 or 132 columns"},
      {" /HEIGHT:1 = X", "HEIGHT must be from 2 to 254"},
      {" /UNIT:100 = X", "UNIT must be from 0 to 99"},
      {" /UNIT:3 = X", "Unit number already in use"},
      {" /SPEED:9600 = X", "Invalid option"},
      {" /8BIT:maybe = X", "Option value must be ON, OFF, YES or NO"},
      {" X", "All options must be of the form /Option:Value"},
      {" /UNIT:1", "Expected '='"},
      {" /UNIT:1 =", "No argument following '='"},
  };
  // Compares only the start of each message, as long as the expected text, so whatever the reader
  // adds after it doesn't matter.
  for (const Case& c : cases) EXPECT_EQ(Error(c.rest).substr(0, strlen(c.message)), c.message) << c.rest;
}

TEST_F(ConLine, UnitNumbersAndTheTableByIndex) {
  EnterPipeConsole(0, Fake(0));
  EnterPipeConsole(1, Fake(1));
  EXPECT_EQ(LowestFreeUnitNumber(), 2) << "a console without UNIT takes the lowest free number";
  // Leaves a gap at 2 to 4, which separates the count from the highest number: three consoles, yet
  // unit 5 is in use.
  EnterPipeConsole(5, Fake(5));
  EXPECT_EQ(PipeConsoleCount(), 3u);
  EXPECT_EQ(ConsoleByIndex(0), Fake(0));
  EXPECT_EQ(ConsoleByIndex(1), Fake(1));
  EXPECT_EQ(ConsoleByIndex(2), nullptr) << "no unit 2";
  EXPECT_EQ(ConsoleByIndex(5), nullptr) << "5 is not below the number of consoles";
  // Fills the remaining 97 entries and skips the three in use, so none is entered twice and
  // counted again.
  for (uint16_t i = 0; i < MAX_PIPE_CONSOLES; i++) {
    if (!UnitNumberInUse(i)) EnterPipeConsole(i, Fake(i));
  }
  EXPECT_EQ(LowestFreeUnitNumber(), NO_UNIT_NUMBER) << "all 100 taken";
}

}  // namespace
