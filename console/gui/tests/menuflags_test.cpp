// The menu commands' enabling: the Enable Menu flags and the program's
// state, as one table of rules.
#include <gtest/gtest.h>

#include <string>

#include "console/gui/menuflags.h"
#include "core/program/resource.h"

namespace {

// Checks the rules that decide whether a menu command is enabled. A lookup finds the command's row
// in the shared table, and that row, a flag value and a MenuState go together into
// MenuCommandEnabled. The tests vary first the state and then the flag, make sure no command or
// check box appears twice, and finally take the flag array through its text form in both
// directions.
const MenuFlagRow& Row(int command) {
  for (const MenuFlagRow& row : kMenuFlagRows) {
    if (row.command == command) return row;
  }
  ADD_FAILURE() << "no row for " << command;
  return kMenuFlagRows[0];
}

// Baseline state for the tests: the braces zero the whole struct, so things like a selection or an
// open configuration are absent until a test sets them.
MenuState Running() {
  MenuState s{};
  s.halted = false;
  s.shutdownWhileRunning = true;
  return s;
}

}  // namespace

TEST(MenuRules, StateRulesWithTheFlagSet) {
  MenuState running = Running();
  MenuState halted = running;
  halted.halted = true;
  MenuState noShutdownWhileRunning = running;
  noShutdownWhileRunning.shutdownWhileRunning = false;
  // Copied from halted, because rows such as IDM_DUMPMEMORY and IDM_CONTINUE are grey while the
  // CPU runs. IDM_HALT needs the reverse, which makes it the one exception in the loop over the
  // table below.
  MenuState everything = halted;
  everything.selection = everything.pastePossible = everything.configOpened = everything.switches = true;
  everything.disks = everything.tapes = everything.consoles = everything.printers = everything.manual = true;

  struct Case {
    int command;
    const MenuState* state;
    bool enabled;
  } cases[] = {
      {IDM_DUMPMEMORY, &running, false},       {IDM_DUMPMEMORY, &halted, true},
      {IDM_CONTINUE, &running, false},         {IDM_CONTINUE, &halted, true},
      {IDM_REBOOT, &running, false},           {IDM_HALT, &running, true},
      {IDM_HALT, &halted, false},              {IDM_EXIT, &running, true},
      {IDM_EXIT, &noShutdownWhileRunning, false}, {IDM_RESTART, &noShutdownWhileRunning, false},
      {IDM_EXIT, &halted, true},               {IDM_COPY, &running, false},
      {IDM_PASTE, &running, false},            {IDM_CONFIGURATION, &running, false},
      {IDM_SWITCHES, &running, false},         {IDM_DISKS, &halted, false},
      {IDM_TAPES, &halted, false},             {IDM_CONSOLES, &halted, false},
      {IDM_PRINTERS, &halted, false},          {IDM_MANUAL, &halted, false},
      {IDM_ENABLEMENU, &running, true},        {IDM_PROPERTIES, &running, true},
      {IDM_ARRANGE, &running, true},           {IDM_INITMESSAGES, &running, true},
      {IDM_CASCADE, &running, true},           {IDM_TILEHORZ, &running, true},
      {IDM_TILEVERT, &running, true},          {IDM_ABOUT, &running, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MenuCommandEnabled(Row(c.command), 1, *c.state), c.enabled) << c.command;
  }
  // Every row but Halt is enabled when everything it asks for is there.
  for (const MenuFlagRow& row : kMenuFlagRows) {
    EXPECT_EQ(MenuCommandEnabled(row, 1, everything), row.command != IDM_HALT) << row.command;
  }
}

TEST(MenuRules, AClearedFlagGreysWhateverTheState) {
  MenuState halted = Running();
  halted.halted = true;
  for (const MenuFlagRow& row : kMenuFlagRows) {
    EXPECT_FALSE(MenuCommandEnabled(row, 0, halted)) << row.command;
    // As a uint32_t this is 4294967295, so an unsigned test for 1 or more would take it as set;
    // the rule has to see it as negative.
    EXPECT_FALSE(MenuCommandEnabled(row, static_cast<uint32_t>(-1), halted)) << row.command;
  }
  EXPECT_TRUE(MenuCommandEnabled(Row(IDM_ABOUT), 2, halted));  // 1 or more counts as set
}

TEST(MenuRules, EveryCommandOnceWithItsCheckBox) {
  for (int i = 0; i < MENU_FLAG_COUNT; i++) {
    for (int j = i + 1; j < MENU_FLAG_COUNT; j++) {
      EXPECT_NE(kMenuFlagRows[i].command, kMenuFlagRows[j].command);
      EXPECT_NE(kMenuFlagRows[i].checkBox, kMenuFlagRows[j].checkBox);
    }
  }
  // These constants index the table directly, so a row moved without its constant would stand for
  // another command.
  EXPECT_EQ(kMenuFlagRows[MENU_FLAG_EXIT].command, IDM_EXIT);
  EXPECT_EQ(kMenuFlagRows[MENU_FLAG_ENABLEMENU].command, IDM_ENABLEMENU);
}

TEST(EnableMenuValue, OnlyTheNumbersThatParseAreTaken) {
  uint32_t flags[MENU_FLAG_COUNT];
  // 7 is a marker: after three numbers are parsed, flags[3] must still hold it, so entries beyond
  // the text keep their earlier value.
  for (uint32_t& f : flags) f = 7;
  EXPECT_EQ(ParseEnableMenuValue("0 1 0", flags), 3);
  EXPECT_EQ(flags[0], 0u);
  EXPECT_EQ(flags[1], 1u);
  EXPECT_EQ(flags[3], 7u);
  EXPECT_EQ(ParseEnableMenuValue("", flags), 0);
  EXPECT_EQ(ParseEnableMenuValue("1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 0 0", flags), MENU_FLAG_COUNT);

  for (int i = 0; i < MENU_FLAG_COUNT; i++) flags[i] = i % 2;
  // Twelve characters per flag fit the longest signed 32-bit decimal (11) and a space; the extra
  // one is for the terminator.
  char text[MENU_FLAG_COUNT * 12 + 1];
  FormatEnableMenuValue(flags, text, sizeof text);
  EXPECT_EQ(std::string(text), "0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0");
}
