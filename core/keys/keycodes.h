// The 16-bit key-code space that consoles, VT100.CNF, the NumlockKey setting,
// the debugger and strokeview share, and the table of key names.
//
//   0x000-0x0FF  a character: the byte the key sends unless a map says otherwise
//   0x100        Ctrl+Break
//   0x101-0x1FF  a grey key without a character: 0x100 + its BIOS extended code
//   0x200-0x2FF  a keypad key: 0x200 + its BIOS code (character or extended code)
//   0x8000 up    codes handed out to KEYDOWN definitions, in line order
#pragma once
#include <cstdint>

enum KeyCode : uint16_t {
  KEY_BS = 0x008,
  KEY_TAB = 0x009,
  KEY_LF = 0x00A,
  KEY_CR = 0x00D,
  KEY_ESC = 0x01B,
  KEY_RUBOUT = 0x07F,  // what Backspace sends
  KEY_BREAKCHAR = 0x100,
  KEY_BTAB = 0x10F,
  KEY_F1 = 0x13B,  // F1-F10 are consecutive
  KEY_F5 = 0x13F,
  KEY_F10 = 0x144,
  KEY_NUMLOCK = 0x145,
  KEY_SCROLLLOCK = 0x146,
  KEY_HOME = 0x147,
  KEY_UP = 0x148,
  KEY_PGUP = 0x149,
  KEY_LEFT = 0x14B,
  KEY_RIGHT = 0x14D,
  KEY_END = 0x14F,
  KEY_DOWN = 0x150,
  KEY_PGDN = 0x151,
  KEY_INS = 0x152,
  KEY_DEL = 0x153,
  KEY_SF1 = 0x154,  // SF1-SF10 are consecutive
  KEY_CF1 = 0x15E,
  KEY_CLEFT = 0x173,
  KEY_CRIGHT = 0x174,
  KEY_CEND = 0x175,
  KEY_CPGDN = 0x176,
  KEY_CHOME = 0x177,
  KEY_CPGUP = 0x184,
  KEY_F11 = 0x185,
  KEY_F12 = 0x186,
  KEY_SF11 = 0x187,
  KEY_SF12 = 0x188,
  KEY_CUP = 0x18D,
  KEY_CDOWN = 0x191,
  KEY_CINS = 0x192,
  KEY_CDEL = 0x193,
  KEY_CTAB = 0x194,
  KEY_CKPDENTER = 0x20A,
  KEY_KPDENTER = 0x20D,
  KEY_KPDSTAR = 0x22A,
  KEY_KPDPLUS = 0x22B,
  KEY_KPDDASH = 0x22D,
  KEY_KPDSLASH = 0x22F,
  KEY_KPDSEVEN = 0x247,  // KPDHOME
  KEY_KPDEIGHT = 0x248,  // KPDUP
  KEY_KPDNINE = 0x249,   // KPDPGUP
  KEY_KPDFOUR = 0x24B,   // KPDLEFT
  KEY_KPDFIVE = 0x24C,
  KEY_KPDSIX = 0x24D,    // KPDRIGHT
  KEY_KPDONE = 0x24F,    // KPDEND
  KEY_KPDTWO = 0x250,    // KPDDOWN
  KEY_KPDTHREE = 0x251,  // KPDPGDN
  KEY_KPDZERO = 0x252,   // KPDINS
  KEY_KPDPERIOD = 0x253, // KPDDEL
  KEY_CKPDFOUR = 0x273,
  KEY_CKPDSIX = 0x274,
  KEY_CKPDONE = 0x275,
  KEY_CKPDTHREE = 0x276,
  KEY_CKPDSEVEN = 0x277,
  KEY_CKPDNINE = 0x284,
  KEY_CKPDEIGHT = 0x28D,
  KEY_CKPDDASH = 0x28E,
  KEY_CKPDFIVE = 0x28F,
  KEY_CKPDPLUS = 0x290,
  KEY_CKPDTWO = 0x291,
  KEY_CKPDZERO = 0x292,
  KEY_CKPDPERIOD = 0x293,
  KEY_CKPDSLASH = 0x295,
  KEY_CKPDSTAR = 0x296,
  KEY_FIRST_KEYDOWN = 0x8000,
};

// Highest code a KEY, AKEY, 52KEY or 52AKEY line may name.
constexpr uint32_t KEY_LINE_MAX = 0x2FF;

// One row of the key-name table.
struct NamedKey {
  const char* name;
  uint32_t code;
};

// The table, in its fixed order: a reverse look-up returns the first row
// with a code, so the order decides which name a code shows.
extern const NamedKey kNamedKeys[];
extern const int kNamedKeyCount;

// The key code of a key text, or -1: a number (octal unless it says
// otherwise), a quoted character ("a", as a signed byte), or a name of the
// table without regard to case.
int32_t KeyCodeFromName(const char* text);

// The first name of the code; else 'c for a printable character; else
// 0x%04X. The text lives in one buffer that the next call overwrites.
const char* KeyTextFromCode(uint32_t code);
