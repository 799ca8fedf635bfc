// Translation of a window's key-down message into a key code. The Win32
// front end fills a KeyMessage from the message and the keyboard state
// (GetKeyState of VK_SHIFT and VK_CONTROL at the time of the message), so
// the translation itself runs anywhere.
#pragma once
#include <cstdint>

#include "console/terminal/keymap.h"

// The Win32 message numbers and virtual keys that the translation knows.
enum : uint32_t {
  KM_KEYDOWN = 0x0100,
  KM_SYSKEYDOWN = 0x0104,
};

enum : uint32_t {
  VKEY_CANCEL = 3,
  VKEY_BACK = 8,
  VKEY_TAB = 9,
  VKEY_CLEAR = 12,
  VKEY_RETURN = 13,
  VKEY_PRIOR = 33,
  VKEY_NEXT = 34,
  VKEY_END = 35,
  VKEY_HOME = 36,
  VKEY_LEFT = 37,
  VKEY_UP = 38,
  VKEY_RIGHT = 39,
  VKEY_DOWN = 40,
  VKEY_INSERT = 45,
  VKEY_DELETE = 46,
  VKEY_NUMPAD0 = 96,
  VKEY_NUMPAD5 = 101,
  VKEY_NUMPAD9 = 105,
  VKEY_MULTIPLY = 106,
  VKEY_ADD = 107,
  VKEY_SUBTRACT = 109,
  VKEY_DECIMAL = 110,
  VKEY_DIVIDE = 111,
  VKEY_F1 = 112,
  VKEY_F10 = 121,
  VKEY_F11 = 122,
  VKEY_F12 = 123,
  VKEY_NUMLOCK = 144,
  VKEY_SCROLL = 145,
};

// lParam bits of a key message.
constexpr uint32_t KM_EXTENDED = 1u << 24;
constexpr uint32_t KM_ALT = 1u << 29;

struct KeyMessage {
  uint32_t message;     // KM_KEYDOWN, KM_SYSKEYDOWN or any other message number
  uint32_t virtualKey;  // wParam
  uint32_t lParam;      // repeat count, scan code, extended bit, Alt bit
  uint32_t shiftDown;   // nonzero while Shift is down
  uint32_t ctrlDown;    // nonzero while Ctrl is down
};

// The raw key-down code of a key stroke (RAW_KEYDOWN_FLAG included).
uint32_t RawKeyDownCode(const KeyMessage* message);

// Turns a key message into a key code: 1 when *code was stored (the caller
// sends it to the terminal and drops the message), 0 when the key is left to
// Windows. reducedTable selects the debugger console's smaller table; keys
// is the KEY map, whose KEYDOWN definitions claim raw key strokes.
int TranslateKeyMessage(const KeyMessage* message, int reducedTable, const KeyMap* keys, uint16_t* code);
