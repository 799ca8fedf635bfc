#include <gtest/gtest.h>

#include "core/keys/keycodes.h"
#include "console/terminal/keymessage.h"

namespace {

enum : uint32_t { EXT = 1, SHIFT = 2, CTRL = 4, ALT = 8, SYS = 16, REDUCED = 32, CHARMSG = 64 };

struct Case {
  uint32_t virtualKey;
  uint32_t flags;
  uint32_t code;  // 0: left to Windows
};

KeyMessage Message(const Case& c, uint32_t scanCode = 0x1E) {
  KeyMessage m{};
  m.message = c.flags & SYS ? KM_SYSKEYDOWN : c.flags & CHARMSG ? 0x0102u : KM_KEYDOWN;
  m.virtualKey = c.virtualKey;
  m.lParam = 1 | scanCode << 16 | (c.flags & EXT ? KM_EXTENDED : 0) | (c.flags & ALT ? KM_ALT : 0);
  m.shiftDown = c.flags & SHIFT;
  m.ctrlDown = c.flags & CTRL;
  return m;
}

void Check(const Case* cases, size_t count, const KeyMap* keys) {
  for (size_t i = 0; i < count; i++) {
    const Case& c = cases[i];
    KeyMessage m = Message(c);
    uint16_t code = 0xEEEE;
    int taken = TranslateKeyMessage(&m, c.flags & REDUCED, keys, &code);
    EXPECT_EQ(taken, c.code != 0) << "vk " << c.virtualKey << " flags " << c.flags;
    if (taken && c.code) {
      EXPECT_EQ(code, c.code) << "vk " << c.virtualKey << " flags " << c.flags;
    }
  }
}

TEST(TranslateKeyMessage, NormalTable) {
  const Case cases[] = {
      // Function keys: Shift gives SF codes, Ctrl leaves them to Windows.
      {VKEY_F1, 0, KEY_F1}, {VKEY_F1 + 5, CTRL, 0}, {VKEY_F10, SHIFT, 0x15D}, {VKEY_F11, 0, KEY_F11},
      {VKEY_F12, SHIFT, KEY_SF12}, {VKEY_F12, CTRL, 0}, {VKEY_F1 + 4, SHIFT, 0x158},
      // F10 arrives as a system key; with Alt it stays with the menu.
      {VKEY_F10, SYS, KEY_F10}, {VKEY_F10, SYS | SHIFT, 0x15D}, {VKEY_F10, SYS | ALT, 0}, {(VKEY_F1 + 8), SYS, 0},
      // Cursor block (extended) and keypad without NumLock.
      {VKEY_UP, EXT, KEY_UP}, {VKEY_UP, EXT | CTRL, KEY_CUP}, {VKEY_UP, 0, KEY_KPDEIGHT},
      {VKEY_UP, CTRL, KEY_CKPDEIGHT}, {VKEY_PRIOR, EXT, KEY_PGUP}, {VKEY_NEXT, CTRL, KEY_CKPDTHREE},
      {VKEY_END, EXT | CTRL, KEY_CEND}, {VKEY_HOME, 0, KEY_KPDSEVEN}, {VKEY_LEFT, EXT, KEY_LEFT},
      {VKEY_RIGHT, CTRL, KEY_CKPDSIX}, {VKEY_DOWN, EXT | CTRL, KEY_CDOWN}, {VKEY_INSERT, EXT, KEY_INS},
      {VKEY_INSERT, 0, KEY_KPDZERO}, {VKEY_DELETE, EXT | CTRL, KEY_CDEL}, {VKEY_DELETE, CTRL, KEY_CKPDPERIOD},
      // Keypad with NumLock, keypad 5 both ways, operator keys and Enter.
      {VKEY_NUMPAD0, 0, KEY_KPDZERO}, {VKEY_NUMPAD0 + 1, CTRL, KEY_CKPDONE}, {VKEY_NUMPAD9, 0, KEY_KPDNINE},
      {VKEY_CLEAR, 0, KEY_KPDFIVE}, {VKEY_NUMPAD5, 0, KEY_KPDFIVE}, {VKEY_NUMPAD5, CTRL, KEY_CKPDFIVE},
      {VKEY_MULTIPLY, 0, KEY_KPDSTAR}, {VKEY_ADD, CTRL, KEY_CKPDPLUS}, {VKEY_SUBTRACT, 0, KEY_KPDDASH},
      {VKEY_DECIMAL, 0, KEY_KPDPERIOD}, {VKEY_DIVIDE, CTRL, KEY_CKPDSLASH}, {VKEY_RETURN, EXT, KEY_KPDENTER},
      {VKEY_RETURN, EXT | CTRL, KEY_CKPDENTER}, {VKEY_RETURN, 0, 0},
      // Keys with characters: Backspace alone, Tab forms, Ctrl+Break.
      {VKEY_BACK, 0, 0x7F}, {VKEY_BACK, SHIFT, 0}, {VKEY_BACK, CTRL, 0}, {VKEY_TAB, 0, KEY_TAB},
      {VKEY_TAB, SHIFT, KEY_BTAB}, {VKEY_TAB, CTRL | SHIFT, KEY_CTAB}, {VKEY_CANCEL, EXT | CTRL, KEY_BREAKCHAR},
      {VKEY_CANCEL, CTRL, 0}, {VKEY_NUMLOCK, 0, KEY_NUMLOCK}, {VKEY_SCROLL, 0, KEY_SCROLLLOCK},
      // Letters reach the terminal through WM_CHAR; other messages are never taken.
      {'A', 0, 0}, {VKEY_F1, CHARMSG, 0}, {'A', SYS, 0},
  };
  KeyMap empty{};
  Check(cases, std::size(cases), &empty);
}

TEST(TranslateKeyMessage, ReducedTableForTheDebuggerConsole) {
  const Case cases[] = {
      {VKEY_UP, REDUCED, KEY_UP},         {VKEY_UP, REDUCED | EXT, KEY_UP}, {VKEY_PRIOR, REDUCED, KEY_PGUP},
      {VKEY_DELETE, REDUCED, KEY_DEL},    {VKEY_LEFT, REDUCED | CTRL, KEY_CLEFT},
      {(VKEY_F1 + 4), REDUCED, KEY_F5},         {(VKEY_F1 + 4), REDUCED | CTRL, 0},     {VKEY_F10, REDUCED | SYS, KEY_F10},
      {VKEY_NUMPAD5, REDUCED, 0},         {VKEY_TAB, REDUCED, 0},           {VKEY_BACK, REDUCED, 0},
      {VKEY_NUMLOCK, REDUCED, 0},         {VKEY_RETURN, REDUCED | EXT, 0},
  };
  KeyMap empty{};
  Check(cases, std::size(cases), &empty);
}

TEST(TranslateKeyMessage, KeyDownLinesClaimRawStrokes) {
  // The letter a (scan code 0x1E) with Ctrl and Alt claimed by a KEYDOWN definition.
  Case claimed{'A', CTRL | ALT, 0x8000};
  KeyMessage m = Message(claimed);
  EXPECT_EQ(RawKeyDownCode(&m), 0x8C1E0041u);
  KeyMap keys{};
  const uint8_t code[] = {0x00, 0x80};
  KeyMapSet(&keys, static_cast<int32_t>(RawKeyDownCode(&m)), code, 2);
  uint16_t out = 0;
  EXPECT_EQ(TranslateKeyMessage(&m, 0, &keys, &out), 1);
  EXPECT_EQ(out, 0x8000);
  // The same key without Alt, in the reduced table, or as a system key is not claimed.
  const Case others[] = {{'A', CTRL, 0}, {'A', CTRL | ALT | REDUCED, 0}, {'A', CTRL | ALT | SYS, 0}};
  Check(others, std::size(others), &keys);
  KeyMapFree(&keys);
}

}  // namespace
