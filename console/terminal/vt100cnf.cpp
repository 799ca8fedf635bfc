#include "console/terminal/vt100cnf.h"

#include <cstring>
#include <unordered_set>

#include "console/terminal/attributes.h"
#include "core/keys/keycodes.h"
#include "core/config/reader.h"
#include "core/util/numbers.h"
#include "core/util/strings.h"

namespace {

// A key's output: text may bring it to 127 bytes, a byte number to 128.
constexpr uint32_t KEY_OUTPUT_SIZE = 128;
constexpr uint32_t FKEY_OFFSET = 256;
constexpr uint32_t COLUMN_MODE_MAX = 127;
constexpr uint32_t KEYDOWN_RESERVED_BITS = 0xF0000000u;
// The codes handed to KEYDOWN lines are 16 bits wide, from KEY_FIRST_KEYDOWN.
constexpr uint32_t KEYDOWN_LAST_CODE = 0xFFFF;
constexpr uint32_t KEYDOWN_MAX_LINES = KEYDOWN_LAST_CODE - KEY_FIRST_KEYDOWN + 1;

// Appends a token to a byte string: an octal number is one byte, its low 8
// bits however many digits it has (allowed while the string stays within
// numberLimit bytes), anything else its characters (within textLimit).
// False when the token does not fit.
bool AppendToken(const char* token, uint8_t* bytes, uint32_t* length, uint32_t numberLimit, uint32_t textLimit) {
  uint16_t value;
  if (ParseNumber16(token, &value, 8)) {
    if (*length + 1 > numberLimit) return false;
    bytes[(*length)++] = static_cast<uint8_t>(value);
    return true;
  }
  size_t n = strlen(token);
  if (*length + n > textLimit) return false;
  memcpy(bytes + *length, token, n);
  *length += static_cast<uint32_t>(n);
  return true;
}

// Frees the reader also when an error report unwinds (the test hooks throw).
struct ReaderHolder {
  ConfigReader* reader = nullptr;
  ~ReaderHolder() {
    if (reader) ConfigReaderFree(&reader);
  }
};

// One reading of the file (the reader's user data). Key rows are added in
// file order and each map is put in key order once at the end, so loading
// stays linear however many lines there are; the codes each map holds are
// kept aside meanwhile, so that a duplicate is still refused at its line.
struct KeyMapsLoad {
  struct Loaded {
    KeyMap* map;
    std::unordered_set<int32_t> codes;
  };
  Loaded maps[4];
  int used = 0;

  ~KeyMapsLoad() {
    for (int i = 0; i < used; i++) KeyMapSort(maps[i].map);
  }
  // The codes of the map, starting with the rows it already holds.
  std::unordered_set<int32_t>& CodesOf(KeyMap* map) {
    for (int i = 0; i < used; i++) {
      if (maps[i].map == map) return maps[i].codes;
    }
    Loaded& added = maps[used++];
    added.map = map;
    for (int32_t row = 0; row < map->count; row++) added.codes.insert(map->rows[row].key);
    return added.codes;
  }
};

// Whether the map holds the code: through the reading's record when there
// is one (the rows are not in order yet), else by search.
bool KeyDefined(ConfigReader* reader, KeyMap* map, int32_t code) {
  auto* load = static_cast<KeyMapsLoad*>(reader->userData);
  return load ? load->CodesOf(map).count(code) != 0 : KeyMapFind(map, code) != nullptr;
}

void AddKey(ConfigReader* reader, KeyMap* map, int32_t code, const uint8_t* bytes, uint32_t length) {
  auto* load = static_cast<KeyMapsLoad*>(reader->userData);
  if (!load) {
    KeyMapSet(map, code, bytes, length);
    return;
  }
  load->CodesOf(map).insert(code);
  KeyMapAppend(map, code, bytes, length);
}

void ParseIdString(TerminalConfig* config, ConfigReader* reader) {
  ConfigExpectEquals(reader);
  uint8_t bytes[ID_STRING_SIZE];
  uint32_t length = 0;
  bool any = false;
  while (ConfigNextToken(reader)) {
    any = true;
    if (!AppendToken(reader->token, bytes, &length, ID_STRING_SIZE - 1, ID_STRING_SIZE - 1)) {
      ConfigReportError(reader, "I.D. string too long");
    }
  }
  if (!any) ConfigReportError(reader, "Expected I.D. bytes");
  memcpy(config->idString, bytes, length);
  config->idString[length] = 0;
}

void ParseColumnMode(uint32_t* isSet, uint32_t* value, ConfigReader* reader) {
  ConfigExpectEquals(reader);
  uint32_t number = ConfigExpectNumberUpTo(reader, 10, COLUMN_MODE_MAX, "Must be less than 128 or 0x80");
  *isSet = 1;
  *value = number;
}

void ParseType(TerminalConfig* config, ConfigReader* reader) {
  ConfigExpectEquals(reader);
  if (!ConfigNextToken(reader)) ConfigReportError(reader, "Expected terminal type");
  if (CompareNoCase(reader->token, "VT52") == 0) {
    config->vt52 = 1;
  } else if (CompareNoCase(reader->token, "GENRAD") == 0) {
    config->genrad = 1;
  } else if (CompareNoCase(reader->token, "VT100") == 0) {
    config->vt52 = 0;
  } else {
    ConfigReportError(reader, "Invalid terminal type");
  }
}

// Joins the line's further tokens with single blanks, up to "=" when
// toEquals; returns whether "=" was met.
bool JoinTokens(ConfigReader* reader, char* out, size_t size, bool toEquals) {
  size_t used = 0;
  out[0] = 0;
  while (ConfigNextTokenUpper(reader)) {
    if (toEquals && strcmp(reader->token, "=") == 0) return true;
    size_t n = strlen(reader->token);
    if (used + (used ? 1 : 0) + n >= size) continue;  // the line is shorter than the buffer
    if (used) out[used++] = ' ';
    memcpy(out + used, reader->token, n + 1);
    used += n;
  }
  return false;
}

void ParseColor(TerminalConfig* config, ConfigReader* reader) {
  char text[CONFIG_LINE_SIZE];
  if (!JoinTokens(reader, text, sizeof text, true)) ConfigReportError(reader, "Missing =");
  int32_t vt100 = Vt100AttributeFromText(text);
  if (vt100 < 0 || vt100 > 15) ConfigReportError(reader, "Invalid VT100 attribute");
  JoinTokens(reader, text, sizeof text, false);
  int32_t screen = ScreenAttributeFromText(text);
  if (screen < 0) ConfigReportError(reader, "Invalid screen attribute");
  config->colorSet[vt100] = 1;
  config->color[vt100] = static_cast<uint8_t>(screen);
}

enum LineKind { KEY_LINE, CHAR_LINE, IDSTRING_LINE, COLUMNS80_LINE, COLUMNS132_LINE, TYPE_LINE, COLOR_LINE };

struct KeywordRow {
  const char* keyword;
  LineKind kind;
  KeyMap TerminalConfig::*keyMap;
  CharMap TerminalConfig::*charMap;
  uint32_t offset;
};

const KeywordRow kKeywords[] = {
    {"KEY", KEY_LINE, &TerminalConfig::keys, nullptr, 0},
    {"KEYDOWN", KEY_LINE, &TerminalConfig::keys, nullptr, RAW_KEYDOWN_FLAG},
    {"AKEY", KEY_LINE, &TerminalConfig::appKeys, nullptr, 0},
    {"52KEY", KEY_LINE, &TerminalConfig::vt52Keys, nullptr, 0},
    {"52AKEY", KEY_LINE, &TerminalConfig::vt52AppKeys, nullptr, 0},
    {"FKEY", KEY_LINE, &TerminalConfig::keys, nullptr, FKEY_OFFSET},
    {"CHAR", CHAR_LINE, nullptr, &TerminalConfig::chars, 0},
    {"GRAPHIC", CHAR_LINE, nullptr, &TerminalConfig::graphics, 0},
    {"IDSTRING", IDSTRING_LINE, nullptr, nullptr, 0},
    {"80COLUMNMODE", COLUMNS80_LINE, nullptr, nullptr, 0},
    {"132COLUMNMODE", COLUMNS132_LINE, nullptr, nullptr, 0},
    {"TYPE", TYPE_LINE, nullptr, nullptr, 0},
    {"COLOR", COLOR_LINE, nullptr, nullptr, 0},
};

void ParseLine(TerminalConfig* config, ConfigReader* reader) {
  for (const KeywordRow& row : kKeywords) {
    if (strcmp(reader->token, row.keyword) != 0) continue;
    switch (row.kind) {
      case KEY_LINE: ParseKeyLine(config, &(config->*row.keyMap), reader, row.offset); return;
      case CHAR_LINE: ParseCharLine(&(config->*row.charMap), reader); return;
      case IDSTRING_LINE: ParseIdString(config, reader); return;
      case COLUMNS80_LINE: ParseColumnMode(&config->columns80Set, &config->columns80, reader); return;
      case COLUMNS132_LINE: ParseColumnMode(&config->columns132Set, &config->columns132, reader); return;
      case TYPE_LINE: ParseType(config, reader); return;
      case COLOR_LINE: ParseColor(config, reader); return;
    }
  }
  ConfigReportError(reader, "Invalid token");
}

}  // namespace

void ParseKeyLine(TerminalConfig* config, KeyMap* map, ConfigReader* reader, uint32_t offset) {
  bool keyDown = offset == RAW_KEYDOWN_FLAG;
  if (!ConfigNextTokenUpper(reader)) ConfigReportError(reader, "Expected a key value");
  int32_t value = KeyCodeFromName(reader->token);
  bool valid = keyDown ? (static_cast<uint32_t>(value) & KEYDOWN_RESERVED_BITS) == 0
                       : value >= 0 && static_cast<uint32_t>(value) <= KEY_LINE_MAX;
  if (!valid) ConfigReportError(reader, "Invalid key value");
  uint32_t code = keyDown ? static_cast<uint32_t>(value) | RAW_KEYDOWN_FLAG : static_cast<uint32_t>(value) + offset;
  if (KeyDefined(reader, map, static_cast<int32_t>(code))) {
    ConfigReportError(reader, "Key code %04X (%s) already defined", code, KeyTextFromCode(code));
  }
  if (keyDown && config->nextKeyDownCode > KEYDOWN_LAST_CODE) {
    ConfigReportError(reader, "Too many KEYDOWN definitions (at most %u)", KEYDOWN_MAX_LINES);
  }
  ConfigExpectEquals(reader);
  uint8_t output[KEY_OUTPUT_SIZE];
  uint32_t length = 0;
  bool any = false;
  while (ConfigNextTokenUpper(reader)) {
    any = true;
    if (!AppendToken(reader->token, output, &length, KEY_OUTPUT_SIZE, KEY_OUTPUT_SIZE - 1)) {
      ConfigReportError(reader, "Output string too long");
    }
  }
  if (!any) ConfigReportError(reader, "Expected key codes");
  if (!keyDown) {
    AddKey(reader, map, static_cast<int32_t>(code), output, length);
    return;
  }
  uint32_t handed = config->nextKeyDownCode++;
  const uint8_t handedBytes[2] = {static_cast<uint8_t>(handed), static_cast<uint8_t>(handed >> 8)};
  AddKey(reader, map, static_cast<int32_t>(handed), output, length);
  AddKey(reader, map, static_cast<int32_t>(code), handedBytes, 2);
}

void ParseCharLine(CharMap* map, ConfigReader* reader) {
  uint32_t character = ConfigExpectNumberUpTo(reader, 8, 255, "Must be less than 256");
  if (CharMapFind(map, static_cast<int32_t>(character))) {
    ConfigReportError(reader, "Character code %02X(hex) already defined", character);
  }
  ConfigExpectEquals(reader);
  uint32_t replacement = ConfigExpectNumber(reader, 8);
  CharMapSet(map, static_cast<int32_t>(character), replacement);
}

void ReadTerminalConfig(TerminalConfig* config, const char* fileName) {
  // A re-read starts every map afresh, the VT52 ones too, and hands the
  // KEYDOWN codes from the first again (their rows went with KEY).
  KeyMapFree(&config->keys);
  KeyMapFree(&config->appKeys);
  KeyMapFree(&config->vt52Keys);
  KeyMapFree(&config->vt52AppKeys);
  config->nextKeyDownCode = KEY_FIRST_KEYDOWN;
  CharMapFree(&config->chars);
  CharMapFree(&config->graphics);
  KeyMapsLoad load;
  ReaderHolder holder;
  ConfigReaderAlloc(&holder.reader);
  ConfigReader* reader = holder.reader;
  reader->userData = &load;
  reader->commentChar = ';';
  reader->skipBlankLines = 1;
  reader->includeKeyword = "INCLUDE";
  if (!ConfigOpen(reader, fileName)) FatalExit("Can't open configuration file: %s", fileName);
  while (ConfigReadLine(reader)) {
    if (ConfigNextTokenUpper(reader)) ParseLine(config, reader);
  }
  for (int i = 0; i < load.used; i++) KeyMapSort(load.maps[i].map);
  load.used = 0;
  config->loaded = 1;
}

void LoadTerminalConfig(const char* fileName) {
  if (!gTerminalConfig.loaded) ReadTerminalConfig(&gTerminalConfig, fileName);
}
