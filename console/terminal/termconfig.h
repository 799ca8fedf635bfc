// What VT100.CNF sets up for every terminal of the process: key maps,
// character maps, the identification string, the dialect and the colour
// translation. Filled once by the reader before any console takes input and
// only read afterwards.
#pragma once
#include <cstdint>

#include "core/keys/keycodes.h"
#include "console/terminal/keymap.h"

struct TerminalScreen;

// The identification string holds at most ID_STRING_SIZE - 1 bytes.
constexpr uint32_t ID_STRING_SIZE = 128;

struct TerminalConfig {
  KeyMap keys{};         // KEY, FKEY and KEYDOWN
  KeyMap appKeys{};      // AKEY: application keypad
  KeyMap vt52Keys{};     // 52KEY
  KeyMap vt52AppKeys{};  // 52AKEY
  CharMap chars{};       // CHAR: normal character set
  CharMap graphics{};    // GRAPHIC: graphics character set
  uint32_t nextKeyDownCode = KEY_FIRST_KEYDOWN;
  char idString[ID_STRING_SIZE] = "\x1b[?1;0c";
  uint32_t vt52 = 0;    // TYPE = VT52
  uint32_t genrad = 0;  // TYPE = GENRAD
  // 80COLUMNMODE and 132COLUMNMODE: checked and kept, used by nothing.
  uint32_t columns80Set = 0, columns80 = 0;
  uint32_t columns132Set = 0, columns132 = 0;
  // COLOR: the screen attribute recorded for each VT100 attribute 0-15.
  uint8_t colorSet[16]{};
  uint8_t color[16]{};
  uint32_t loaded = 0;
};

// The process's settings.
extern TerminalConfig gTerminalConfig;

// Gives the screen the recorded colour of each VT100 attribute v in the
// table entries v, v + 16, ... v + 240.
void ApplyColorTranslation(const TerminalConfig* config, TerminalScreen* screen);

// Frees the maps' rows (the record itself belongs to the caller).
void TerminalConfigFree(TerminalConfig* config);
