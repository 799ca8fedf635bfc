/*
 * Checks the two key look-ups against fixed cases, then sends each row of the table through both
 * directions.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/keys/keycodes.h"
#include "core/util/strings.h"

namespace {

TEST(KeyCodeFromName, NumbersQuotedCharactersAndNames) {
  struct Case {
    const char* text;
    int32_t code;
  };
  // 073, 73 and 59. all mean 59: octal by prefix, octal by default, decimal by the trailing dot.
  // Byte 0xE9 comes back as 233 - 256 = -23.
  const Case cases[] = {
      {"F1", 0x13B},     {"f1", 0x13B},      {"0x13b", 0x13B},   {"073", 59},        {"73", 59},
      {"59.", 59},       {"\"a\"", 97},      {"\"\xE9\"", -23},  {"nosuchkey", -1},  {"", -1},
      {"\"ab\"", -1},    {"kpdDel", 0x253},  {"CSF1", 0x168},    {"BREAKCHAR", 0x100},
      {"EOS", 0},        {"space", 0x20},    {"AKPDENTER", 0x2A6},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyCodeFromName(c.text), c.code) << c.text;
}

TEST(KeyTextFromCode, FirstNameThenCharacterThenHex) {
  struct Case {
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {1, "CTRLA"},      {0x20, "SPC"},     {0x41, "'A"},      {0x2000, "0x2000"}, {0x168, "AF1"},
      {0x0, "NUL"},      {0x7E, "'~"},      {0x7F, "CBACKSPACE"}, {0x80, "0x0080"}, {0x8001, "0x8001"},
      {0x252, "KPDZERO"}, {0x1B, "ESC"},
  };
  for (const Case& c : cases) EXPECT_STREQ(KeyTextFromCode(c.code), c.text) << std::hex << c.code;
}

// Names are unique, so every name reads back as its own code, and the name a
// code shows belongs to that code.
TEST(NamedKeys, NamesAreUniqueAndReadBack) {
  // A wrong count ends the test here, while the EXPECT checks below let the loop go on and report
  // each bad row.
  ASSERT_EQ(kNamedKeyCount, 274);
  std::set<std::string> names;
  for (int i = 0; i < kNamedKeyCount; i++) {
    const NamedKey& row = kNamedKeys[i];
    EXPECT_TRUE(names.insert(row.name).second) << "duplicate " << row.name;
    EXPECT_EQ(KeyCodeFromName(row.name), static_cast<int32_t>(row.code)) << row.name;
    // Compares codes, not names: CSF1 has code 0x168, which shows as AF1, and AF1 reads back as
    // 0x168.
    EXPECT_EQ(KeyCodeFromName(KeyTextFromCode(row.code)), static_cast<int32_t>(row.code)) << row.name;
  }
}

}  // namespace
