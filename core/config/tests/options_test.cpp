/*
 * Checks the walk over the /Name:Value items of a device line and the typed getters that turn one
 * item into a number, a flag bit or a copied string. A DeviceLine is set up first, and NextOption,
 * which takes no reader, then hands out that line's items one at a time. A getter returns false
 * when the keyword is not its own, returns true after storing a value, or raises a configuration
 * error. Tables of cases run the getters, with the expected message or stored value in each row.
 */
#include "core/config/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/config/reader.h"
#include "core/util/memory.h"
#include "testsupport/testing.h"
#include "testsupport/unitfixture.h"

namespace {

TEST(OptionParser, WalksItemsUpToTheEquals) {
  // The items cover a name in two spellings, which is passed on as typed, two options with no
  // blank between them, an empty value and a value with a colon of its own. /Z stands after the
  // equals sign and must not be reached.
  DeviceLine line("RL /Port:3 /PORT:4 /A:1/B:2 /X: /Y:a:b = file /Z:9");
  std::string items;
  const char *name, *value;
  while (NextOption(&name, &value)) items += std::string(name) + "=" + value + ";";
  EXPECT_EQ(items, "Port=3;PORT=4;A=1;B=2;X=;Y=a:b;");
  // The equals sign is left as the current token, so the caller can go on with what follows it.
  EXPECT_STREQ(line.reader()->token, "=");

  // Without an equals sign the walk ends at the end of the line, with an empty token.
  DeviceLine bare("RL /A:1");
  ASSERT_TRUE(NextOption(&name, &value));
  EXPECT_FALSE(NextOption(&name, &value));
  EXPECT_STREQ(bare.reader()->token, "");
}

TEST(OptionParser, ItemsThatAreNoOptions) {
  // One item without a colon, one without the slash, and a slash with nothing after it.
  for (const char* text : {"RL /Port = x", "RL Port:3 = x", "RL / = x"}) {
    DeviceLine line(text);
    const char *name, *value;
    HookCall call = ExpectHook([&] {
      while (NextOption(&name, &value)) {
      }
    });
    EXPECT_EQ(call.kind, HookCall::CONFIG);
    EXPECT_EQ(call.message, "All options must be of the form /Option:Value") << text;
  }
}

// Each getter against its keyword: the value stored or the message.
struct GetterCase {
  // Used only in the output of a failed check.
  const char* what;
  // Brings the getters to one signature; those with a 16-bit result are wrapped so that the value
  // goes in and out through 32 bits.
  std::function<bool(const char* name, const char* value, uint32_t* out)> get;
  const char* name;
  const char* value;
  // The getter's return value, that is whether the keyword was its own. Not compared in rows with
  // a message, where the hook ends the call first.
  bool taken;
  const char* message;  // null: accepted
  uint32_t stored;
};

TEST(OptionParser, TypedGetters) {
  auto u16 = [](int radix, uint32_t min, uint32_t max) {
    return [=](const char* n, const char* v, uint32_t* out) {
      // The starting value is copied in, so a getter that stores nothing hands the same 77 back,
      // as the "Ports" row expects.
      uint16_t value = static_cast<uint16_t>(*out);
      bool taken = GetOptionU16("PORT", n, v, &value, radix, min, max);
      *out = value;
      return taken;
    };
  };
  auto u32 = [](int radix, uint32_t min, uint32_t max) {
    return [=](const char* n, const char* v, uint32_t* out) { return GetOptionU32("Size", n, v, out, radix, min, max); };
  };
  // A max of 0 means no upper bound.
  auto unit = [](uint16_t max) {
    return [=](const char* n, const char* v, uint32_t* out) {
      uint16_t value = static_cast<uint16_t>(*out);
      bool taken = GetUnitOption(n, v, &value, max);
      *out = value;
      return taken;
    };
  };
  // Flow and modem options change single bits and must keep the others. The starting 77 is
  // 64+8+4+1, so flow CTS sets 2 and gives 79, while modem CTS off clears 1 and gives 76.
  auto flow = [](const char* n, const char* v, uint32_t* out) { return GetFlowOption(n, v, out); };
  auto modem = [](const char* n, const char* v, uint32_t* out) {
    uint16_t lines = static_cast<uint16_t>(*out);
    bool taken = GetModemLineOption(n, v, &lines);
    *out = lines;
    return taken;
  };
  auto boolean = [](const char* n, const char* v, uint32_t* out) { return GetBoolOption("LOG", n, v, out); };
  // Messages name the option as it was typed, "Port" or "PORT", not as the getter spells its
  // keyword. The bounds are printed in the option's radix: 65535 appears as 177777 for octal.
  const GetterCase cases[] = {
      {"u16 octal", u16(8, 0, 65535), "port", "177777", true, nullptr, 0xFFFF},
      {"u16 octal", u16(8, 0, 65535), "Port", "200000", true, "Port must be from 000000 to 177777, octal", 0},
      {"u16 octal", u16(8, 0, 65535), "Port", "19.", true, nullptr, 19},  // a final '.' is decimal
      {"u16 octal", u16(8, 0, 65535), "Port", "9", true, "Expected an octal number", 0},
      {"u16 decimal", u16(10, 1, 0), "Port", "010", true, nullptr, 8},  // a leading 0 is octal
      {"u16 decimal", u16(10, 1, 0), "Port", "0", true, "Port must be from 1 to 0", 0},
      {"u16 decimal", u16(10, 1, 0), "Port", "", true, "Expected a decimal number", 0},
      {"u16 hex", u16(16, 0x100, 0xFFF), "PORT", "0x1000", true, "PORT must be from 0100 to 0FFF, hex", 0},
      {"u16 hex", u16(16, 0x100, 0xFFF), "PORT", "3f8", true, nullptr, 0x3F8},
      {"u16 hex", u16(16, 0x100, 0xFFF), "PORT", "3g8", true, "Expected a hexadecimal number", 0},
      {"u16 other keyword", u16(10, 0, 0), "Ports", "1", false, nullptr, 77},
      {"u32", u32(10, 0, 0), "SIZE", "4000000000", true, nullptr, 4000000000u},
      {"u32 base 2", u32(2, 0, 0), "SIZE", "102", true, "Expected a decimal number", 0},
      {"unit", unit(7), "Unit", "7", true, nullptr, 7},
      {"unit", unit(7), "Unit", "8", true, "Unit must be from 0 to 7", 0},
      {"unit", unit(7), "Unit", "010", true, "Unit must be from 0 to 7", 0},  // octal 010 is 8
      {"unit no bound", unit(0), "UNIT", "70000", true, nullptr, 70000 & 0xFFFF},
      {"unit", unit(0), "UNIT", "x", true, "Expected a decimal number", 0},
      {"flow", flow, "flow", "cts", true, nullptr, 77 | 2},
      {"flow", flow, "FLOW", "Xon", true, nullptr, 77 | 1},
      {"flow", flow, "FLOW", "DTR", true, "Flow must be CTS or XON", 0},
      {"modem", modem, "cd", "yes", true, nullptr, 77 | 4},
      {"modem", modem, "RI", "ON", true, nullptr, 77 | 8},
      {"modem", modem, "CTS", "off", true, nullptr, 77 & ~1u},
      {"modem", modem, "DSR", "No", true, nullptr, 77 & ~2u},
      {"modem", modem, "DTR", "ON", false, nullptr, 77},
      {"modem", modem, "CTS", "maybe", true, "Option value must be ON, OFF, YES or NO", 0},
      {"bool", boolean, "log", "YES", true, nullptr, 1},
      {"bool", boolean, "Log", "off", true, nullptr, 0},
      {"bool", boolean, "Log", "1", true, "Option value must be ON, OFF, YES or NO", 0},
  };
  for (const GetterCase& c : cases) {
    // Not zero, so that a stored 0 can be told from a value left alone.
    uint32_t out = 77;
    if (c.message) {
      HookCall call = ExpectHook([&] { c.get(c.name, c.value, &out); });
      EXPECT_EQ(call.kind, HookCall::CONFIG);
      EXPECT_EQ(call.message, c.message) << c.what << " " << c.name << ":" << c.value;
    } else {
      EXPECT_EQ(c.get(c.name, c.value, &out), c.taken) << c.what << " " << c.name << ":" << c.value;
      EXPECT_EQ(out, c.stored) << c.what << " " << c.name << ":" << c.value;
    }
  }
}

// A value whose digits run past 32 bits is out of the option's range, in
// every radix and form, with the range message a value just past the
// bound gets; with no bound of its own, 4294967295 is the bound.
TEST(OptionParser, ANumberPastThirtyTwoBitsIsOutOfItsRange) {
  struct Case {
    int radix;
    uint32_t min, max;
    const char* value;
    const char* message;  // null: accepted as stored
    uint32_t stored;
  } cases[] = {
      {10, 0, 4294967294u, "4294967294", nullptr, 4294967294u},
      {10, 0, 4294967294u, "4294967295", "SIZE must be from 0 to 4294967294", 0},
      {10, 0, 4294967294u, "4294967296", "SIZE must be from 0 to 4294967294", 0},
      {10, 0, 4294967294u, "99999999999999999999", "SIZE must be from 0 to 4294967294", 0},
      {10, 0, 4294967294u, "0x100000000", "SIZE must be from 0 to 4294967294", 0},
      {10, 0, 4294967294u, "040000000000", "SIZE must be from 0 to 4294967294", 0},
      {10, 0, 4294967294u, "4294967296.", "SIZE must be from 0 to 4294967294", 0},
      {10, 0, 0, "4294967295", nullptr, 0xFFFFFFFF},
      {10, 0, 0, "4294967296", "SIZE must be from 0 to 4294967295", 0},
      {10, 1, 0, "-4294967296", "SIZE must be from 1 to 4294967295", 0},
      {8, 0, 65535, "40000000000", "SIZE must be from 000000 to 177777, octal", 0},
      {8, 0, 0, "37777777777", nullptr, 0xFFFFFFFF},
      {8, 0, 0, "40000000000", "SIZE must be from 000000 to 37777777777, octal", 0},
      {16, 0x100, 0xFFF, "100000000", "SIZE must be from 0100 to 0FFF, hex", 0},
      {16, 0, 0, "FFFFFFFF", nullptr, 0xFFFFFFFF},
      {16, 0, 0, "0x100000000", "SIZE must be from 0000 to FFFFFFFF, hex", 0},
      {2, 0, 0, "100000000000000000000000000000000", "SIZE must be from 0 to 4294967295", 0},
  };
  for (const Case& c : cases) {
    if (c.message) {
      HookCall call = ExpectHook([&] { ParseOptionValue("SIZE", c.value, c.radix, c.min, c.max); });
      EXPECT_EQ(call.kind, HookCall::CONFIG) << c.value;
      EXPECT_EQ(call.message, c.message) << c.value << " radix " << c.radix;
    } else {
      EXPECT_EQ(ParseOptionValue("SIZE", c.value, c.radix, c.min, c.max), c.stored) << c.value;
    }
  }
  // 0 stands for no bound, 7 for a real one; the message shows which limit applied.
  for (uint16_t max : {0, 7}) {
    uint16_t unit = 5;
    HookCall call = ExpectHook([&] { GetUnitOption("Unit", "4294967296", &unit, max); });
    EXPECT_EQ(call.message, max ? "Unit must be from 0 to 7" : "Unit must be from 0 to 4294967295");
    // The error is raised before anything is stored. Cut to 32 bits, the number would have
    // selected unit 0.
    EXPECT_EQ(unit, 5);
  }
}

TEST(OptionParser, ParseOptionValueAndInvalidOption) {
  EXPECT_EQ(ParseOptionValue("Delay", "60000", 10, 0, 60000), 60000u);
  // The upper bound is inclusive: 60000 passes, 60001 does not.
  HookCall call = ExpectHook([] { ParseOptionValue("Delay", "60001", 10, 0, 60000); });
  EXPECT_EQ(call.message, "Delay must be from 0 to 60000");
  call = ExpectHook([] { InvalidOption(); });
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, "Invalid option");
}

TEST(OptionParser, UnitNameKeepsTheLastCopy) {
  char* name = nullptr;
  EXPECT_TRUE(GetUnitNameOption("UnitName", "DISK1", &name));
  EXPECT_TRUE(GetUnitNameOption("UNITNAME", "disk2", &name));
  // The whole keyword has to match; UNIT is only the beginning of UnitName, so the call returns
  // false and the name stays.
  EXPECT_FALSE(GetUnitNameOption("UNIT", "x", &name));
  EXPECT_STREQ(name, "disk2");
  // The name is allocated memory that belongs to the caller.
  FreeMemory(name);
}

// An error raised after the walk can mark an earlier item.
TEST(OptionParser, ErrorPositionMarksAnEarlierItem) {
  DeviceLine line("RL /Unit:1 /Size:2 = f");
  const char *name, *value;
  const char* unitPosition = nullptr;
  while (NextOption(&name, &value)) {
    // The position has to be taken while the item is current, because the next NextOption moves
    // on.
    if (std::string(name) == "Unit") unitPosition = CurrentOptionPosition();
  }
  SetErrorPosition(unitPosition);
  HookCall call = ExpectHook([&] { ConfigReportError(line.reader(), "Unit conflicts"); });
  // The marker line stops under the chosen item: dashes below RL, seven carets below /Unit:1, and
  // nothing below /Size:2, although the walk had passed it.
  EXPECT_NE(call.message.find("RL /Unit:1 /Size:2 = f\n-- ^^^^^^^\nUnit conflicts\n"), std::string::npos)
      << call.message;
  // A new line forgets the position.
  ConfigReadLine(line.reader());
  // A position belongs to the line it was taken on; kept longer, it would mark a place in
  // different text.
  EXPECT_EQ(line.reader()->errorPosition, nullptr);
}

}  // namespace
