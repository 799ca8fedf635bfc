// The 23 menu flags of Enable Menu and the rules that grey menu 7000's
// commands by the flags and the program's state.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MENU_FLAG_COUNT = 23;
constexpr int MENU_FLAG_EXIT = 2;         // the row of Shutdown and Exit (also the Close box)
constexpr int MENU_FLAG_ENABLEMENU = 6;   // the row the EnableMenu setting writes
constexpr size_t ENABLE_MENU_VALUE_SIZE = 81;

// When a command makes sense, besides its flag.
enum MenuRule : uint8_t {
  MENU_WHEN_HALTED,
  MENU_WHEN_RUNNING,
  MENU_WHEN_SHUTDOWN_ALLOWED,  // Shutdown while Running set, or halted
  MENU_WHEN_SELECTION,
  MENU_WHEN_PASTE_POSSIBLE,
  MENU_WHEN_CONFIG_OPENED,
  MENU_WHEN_SWITCHES,
  MENU_WHEN_DISKS,
  MENU_WHEN_TAPES,
  MENU_WHEN_CONSOLES,
  MENU_WHEN_PRINTERS,
  MENU_WHEN_MANUAL,
  MENU_ALWAYS,
};

// One flag: its menu command, its check box in Enable Menu and the rule.
struct MenuFlagRow {
  uint16_t command;
  uint16_t checkBox;
  MenuRule rule;
};

// In the flags' stored order.
extern const MenuFlagRow kMenuFlagRows[MENU_FLAG_COUNT];

// What the rules look at.
struct MenuState {
  bool halted;
  bool shutdownWhileRunning;  // property
  bool selection;             // a console selection exists
  bool pastePossible;         // the active console takes input, the clipboard has text, no paste runs
  bool configOpened;
  bool switches;              // the CPU control block offers switches
  bool disks, tapes, consoles, printers;  // units of a kind with a status pair
  bool manual;                // the user's manual and its viewer are found
};

// A flag of 1 or more is set.
inline bool MenuFlagSet(uint32_t flag) { return static_cast<int32_t>(flag) >= 1; }

bool MenuCommandEnabled(const MenuFlagRow& row, uint32_t flag, const MenuState& state);

// The registry value: up to 23 "%d" numbers separated by blanks. Parses
// numbers in order and stops at the first that does not parse; the number
// of flags taken.
int ParseEnableMenuValue(const char* text, uint32_t flags[MENU_FLAG_COUNT]);
void FormatEnableMenuValue(const uint32_t flags[MENU_FLAG_COUNT], char* out, size_t size);
