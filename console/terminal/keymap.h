// Sorted maps of VT100.CNF definitions: key maps (a key code to the bytes
// the key sends) and character maps (a received character to the character
// shown). Rows stay in ascending order of their key, compared as signed
// 32-bit numbers, so raw key-down codes (bit 31 set) sort first. An all-zero
// map is empty.
#pragma once
#include <cstdint>

// Output of up to KEY_INLINE_OUTPUT bytes is kept in the row itself; longer
// output is a copy that the map owns.
constexpr uint32_t KEY_INLINE_OUTPUT = 4;

struct KeyRow {
  int32_t key;
  union {
    uint8_t inlineBytes[KEY_INLINE_OUTPUT];
    uint8_t* heapBytes;
  } output;
  uint32_t length;
};

struct KeyMap {
  int32_t count;
  int32_t capacity;
  KeyRow* rows;
};

struct CharRow {
  int32_t character;
  uint32_t replacement;
};

struct CharMap {
  int32_t count;
  int32_t capacity;
  CharRow* rows;
};

// A map's first rows; from there its room doubles whenever it is full.
constexpr int32_t MAP_GROWTH = 16;

void KeyMapInit(KeyMap* map);
void CharMapInit(CharMap* map);
// Frees the rows (and the output copies) and leaves the map empty.
void KeyMapFree(KeyMap* map);
void CharMapFree(CharMap* map);

// Inserts a row, or replaces the output of the row with the same key.
void KeyMapSet(KeyMap* map, int32_t key, const uint8_t* bytes, uint32_t length);
const KeyRow* KeyMapFind(const KeyMap* map, int32_t key);
// For a map filled in one go: adds a row with a key the map does not hold
// yet at the end, out of order; KeyMapSort puts the rows in order before the
// map is searched again.
void KeyMapAppend(KeyMap* map, int32_t key, const uint8_t* bytes, uint32_t length);
void KeyMapSort(KeyMap* map);
const uint8_t* KeyRowBytes(const KeyRow* row);

void CharMapSet(CharMap* map, int32_t character, uint32_t replacement);
const CharRow* CharMapFind(const CharMap* map, int32_t character);

// A raw key stroke as KEYDOWN lines name it: bits 0-15 the virtual key,
// 16-23 the scan-code byte, 24 extended, 25 Shift, 26 Ctrl, 27 Alt, and
// bit 31 set.
constexpr uint32_t RAW_KEYDOWN_FLAG = 0x80000000u;

// Looks a key code up in the KEY map: -1 when it has no row; a plain code
// gives itself; a raw key-down code gives the code that its KEYDOWN line was
// handed (0x8000 up).
int32_t MapKeyDownCode(const KeyMap* keys, uint32_t code);
