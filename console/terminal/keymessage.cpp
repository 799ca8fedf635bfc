/*
 * Turns one key-down message into a 16-bit key code by trying a fixed chain: function keys, the
 * cursor-block table, the keypad table, a few single keys, and last the caller's KEY map. The
 * first step that knows the key decides, even when it decides to leave the key to Windows, so a
 * KEYDOWN definition takes effect just for keys the earlier steps pass on. Inside the chain 0
 * means "not ours", which TranslateKeyMessage turns into its return value. Nothing is remembered
 * between messages.
 */
#include "console/terminal/keymessage.h"

#include "core/keys/keycodes.h"

namespace {

// Keys of the cursor block and the keypad without NumLock: the code of the
// grey key (extended) and of the keypad key, each plain and with Ctrl.
struct EditKey {
  uint32_t virtualKey;
  uint16_t grey, ctrlGrey, pad, ctrlPad;
};
// Shift has no column, so Shift+Left gives the same code as Left.
const EditKey kEditKeys[] = {
    {VKEY_PRIOR, KEY_PGUP, KEY_CPGUP, KEY_KPDNINE, KEY_CKPDNINE},
    {VKEY_NEXT, KEY_PGDN, KEY_CPGDN, KEY_KPDTHREE, KEY_CKPDTHREE},
    {VKEY_END, KEY_END, KEY_CEND, KEY_KPDONE, KEY_CKPDONE},
    {VKEY_HOME, KEY_HOME, KEY_CHOME, KEY_KPDSEVEN, KEY_CKPDSEVEN},
    {VKEY_LEFT, KEY_LEFT, KEY_CLEFT, KEY_KPDFOUR, KEY_CKPDFOUR},
    {VKEY_UP, KEY_UP, KEY_CUP, KEY_KPDEIGHT, KEY_CKPDEIGHT},
    {VKEY_RIGHT, KEY_RIGHT, KEY_CRIGHT, KEY_KPDSIX, KEY_CKPDSIX},
    {VKEY_DOWN, KEY_DOWN, KEY_CDOWN, KEY_KPDTWO, KEY_CKPDTWO},
    {VKEY_INSERT, KEY_INS, KEY_CINS, KEY_KPDZERO, KEY_CKPDZERO},
    {VKEY_DELETE, KEY_DEL, KEY_CDEL, KEY_KPDPERIOD, KEY_CKPDPERIOD},
};

// Keypad keys with NumLock on, and the operator keys: plain and with Ctrl.
struct PadKey {
  uint32_t virtualKey;
  uint16_t plain, ctrl;
};
// VKEY_CLEAR shares the codes of VKEY_NUMPAD5 because the keypad 5 sends it while NumLock is off.
const PadKey kPadKeys[] = {
    {VKEY_NUMPAD0, KEY_KPDZERO, KEY_CKPDZERO},     {VKEY_NUMPAD0 + 1, KEY_KPDONE, KEY_CKPDONE},
    {VKEY_NUMPAD0 + 2, KEY_KPDTWO, KEY_CKPDTWO},   {VKEY_NUMPAD0 + 3, KEY_KPDTHREE, KEY_CKPDTHREE},
    {VKEY_NUMPAD0 + 4, KEY_KPDFOUR, KEY_CKPDFOUR}, {VKEY_NUMPAD5, KEY_KPDFIVE, KEY_CKPDFIVE},
    {VKEY_CLEAR, KEY_KPDFIVE, KEY_CKPDFIVE},       {VKEY_NUMPAD0 + 6, KEY_KPDSIX, KEY_CKPDSIX},
    {VKEY_NUMPAD0 + 7, KEY_KPDSEVEN, KEY_CKPDSEVEN}, {VKEY_NUMPAD0 + 8, KEY_KPDEIGHT, KEY_CKPDEIGHT},
    {VKEY_NUMPAD9, KEY_KPDNINE, KEY_CKPDNINE},     {VKEY_MULTIPLY, KEY_KPDSTAR, KEY_CKPDSTAR},
    {VKEY_ADD, KEY_KPDPLUS, KEY_CKPDPLUS},         {VKEY_SUBTRACT, KEY_KPDDASH, KEY_CKPDDASH},
    {VKEY_DECIMAL, KEY_KPDPERIOD, KEY_CKPDPERIOD}, {VKEY_DIVIDE, KEY_KPDSLASH, KEY_CKPDSLASH},
};

// Function keys: Ctrl leaves them to Windows (Ctrl+F6 moves between MDI
// windows, Ctrl+F4 closes).
int FunctionKey(uint32_t virtualKey, bool shift) {
  if (virtualKey >= VKEY_F1 && virtualKey <= VKEY_F10) {
    // Needs the codes after KEY_F1 and KEY_SF1 to be consecutive: F3 is 114 - 112 = 2 past the
    // first.
    return (shift ? KEY_SF1 : KEY_F1) + static_cast<int>(virtualKey - VKEY_F1);
  }
  if (virtualKey == VKEY_F11) return shift ? KEY_SF11 : KEY_F11;
  if (virtualKey == VKEY_F12) return shift ? KEY_SF12 : KEY_F12;
  return -1;
}

const EditKey* FindEditKey(uint32_t virtualKey) {
  for (const EditKey& key : kEditKeys) {
    if (key.virtualKey == virtualKey) return &key;
  }
  return nullptr;
}

const PadKey* FindPadKey(uint32_t virtualKey) {
  for (const PadKey& key : kPadKeys) {
    if (key.virtualKey == virtualKey) return &key;
  }
  return nullptr;
}

// The code of a key message, 0 when Windows keeps the key.
uint32_t Translate(const KeyMessage* m, int reducedTable, const KeyMap* keys) {
  bool extended = m->lParam & KM_EXTENDED;
  bool alt = m->lParam & KM_ALT;
  bool shift = m->shiftDown != 0, ctrl = m->ctrlDown != 0;
  bool plain = !extended && !shift && !ctrl && !alt;
  uint32_t vk = m->virtualKey;

  if (m->message == KM_SYSKEYDOWN) {
    // Windows delivers a bare F10 as a system key; other system keys, Alt combinations among them,
    // stay with Windows.
    if (vk != VKEY_F10 || alt) return 0;
  } else if (m->message != KM_KEYDOWN) {
    return 0;
  }

  int function = FunctionKey(vk, shift);
  if (function >= 0) return ctrl ? 0 : static_cast<uint32_t>(function);
  if (const EditKey* key = FindEditKey(vk)) {
    // The reduced table does not tell the two blocks apart and gives the grey code for both.
    if (extended || reducedTable) return ctrl ? key->ctrlGrey : key->grey;
    return ctrl ? key->ctrlPad : key->pad;
  }
  if (reducedTable) return 0;
  if (const PadKey* key = FindPadKey(vk)) return ctrl ? key->ctrl : key->plain;

  switch (vk) {
    case VKEY_CANCEL:
      return extended && ctrl ? KEY_BREAKCHAR : 0;
    case VKEY_BACK:
      // With a modifier held, Backspace ends here with 0 and is not looked up in the KEY map.
      return plain ? KEY_RUBOUT : 0;
    case VKEY_TAB:
      // Ctrl wins over Shift when both are down.
      return ctrl ? KEY_CTAB : shift ? KEY_BTAB : KEY_TAB;
    case VKEY_RETURN:
      // The extended bit marks the keypad Enter; the main one is left to Windows.
      if (!extended) return 0;
      return ctrl ? KEY_CKPDENTER : KEY_KPDENTER;
    case VKEY_NUMLOCK:
      return KEY_NUMLOCK;
    case VKEY_SCROLL:
      return KEY_SCROLLLOCK;
    default:
      break;
  }
  if (m->message != KM_KEYDOWN) return 0;
  int32_t mapped = MapKeyDownCode(keys, RawKeyDownCode(m));
  return mapped == -1 ? 0 : static_cast<uint32_t>(mapped);
}

}  // namespace

uint32_t RawKeyDownCode(const KeyMessage* m) {
  // The scan code already sits in bits 16-23, while Alt moves from bit 29 to 27. The repeat count
  // is dropped, so a held key keeps one code. Shift with virtual key 0x41 and scan code 0x1E gives
  // 0x821E0041.
  uint32_t code = (m->virtualKey & 0xFFFF) | (m->lParam & 0x00FF0000u) | RAW_KEYDOWN_FLAG;
  if (m->lParam & KM_EXTENDED) code |= 1u << 24;
  if (m->shiftDown) code |= 1u << 25;
  if (m->ctrlDown) code |= 1u << 26;
  if (m->lParam & KM_ALT) code |= 1u << 27;
  return code;
}

int TranslateKeyMessage(const KeyMessage* message, int reducedTable, const KeyMap* keys, uint16_t* code) {
  uint32_t result = Translate(message, reducedTable, keys);
  // *code is left untouched here, so it may be read only after a return of 1.
  if (result == 0) return 0;
  *code = static_cast<uint16_t>(result);
  return 1;
}
