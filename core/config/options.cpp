/*
 * Walks the /Option:Value items of the running reader's line and turns their values into numbers,
 * flags or strings for the caller. NextOption splits one item into a shared buffer and hands out
 * pointers into it; the caller then tries the getters in turn until one returns true, and rejects
 * the item itself if none does. A getter compares the name before it looks at the value, so a
 * failed match has no effect. Bad values leave through ConfigError, which does not return.
 */
#include "core/config/options.h"

#include <cstring>

#include "core/config/reader.h"
#include "core/hooks.h"
#include "core/util/memory.h"
#include "core/util/numbers.h"
#include "core/util/strings.h"

namespace {

// The current item, split at its first ':'.
char gItem[CONFIG_TOKEN_SIZE];

struct ModemLine {
  const char* keyword;
  uint16_t bit;
};
const ModemLine MODEM_LINES[] = {{"CTS", 1}, {"DSR", 2}, {"CD", 4}, {"RI", 8}};

[[noreturn]] void OnOffError() { ConfigError("Option value must be ON, OFF, YES or NO"); }

}  // namespace

bool NextOption(const char** name, const char** value) {
  ConfigReader* reader = ConfigRunningReader();
  // The "=" is consumed here and stays the current token, so the caller goes on with the token
  // after it.
  if (!ConfigNextToken(reader) || strcmp(reader->token, "=") == 0) return false;
  char* colon = strchr(reader->token, ':');
  if (reader->token[0] != '/' || !colon) ConfigError("All options must be of the form /Option:Value");
  // The split is made in a copy, so the reader's token stays whole. The colon's offset carries
  // over: for /UNIT:3 it is 5, which puts "UNIT" at gItem + 1 and "3" at gItem + 6.
  CopyText(gItem, sizeof gItem, reader->token);
  char* split = gItem + (colon - reader->token);
  *split = 0;
  *name = gItem + 1;
  *value = split + 1;
  return true;
}

const char* CurrentOptionPosition() { return ConfigInnermost(ConfigRunningReader())->tokenStart; }

void SetErrorPosition(const char* position) { ConfigRunningReader()->errorPosition = position; }

void InvalidOption() { ConfigError("Invalid option"); }

int OnOffValue(const char* value) {
  if (CompareNoCase(value, "ON") == 0 || CompareNoCase(value, "YES") == 0) return 1;
  if (CompareNoCase(value, "OFF") == 0 || CompareNoCase(value, "NO") == 0) return 0;
  return -1;
}

uint32_t ParseOptionValue(const char* name, const char* value, int radix, uint32_t min, uint32_t max) {
  uint32_t number = 0;
  NumberRead read = ReadNumber32(value, &number, radix);
  if (read == NUMBER_MALFORMED) {
    if (radix == 8) ConfigError("Expected an octal number");
    if (radix == 16) ConfigError("Expected a hexadecimal number");
    ConfigError("Expected a decimal number");
  }
  // A too-large reading is tested on its own, since with max 0 no upper bound would catch it. The
  // lower bound applies in either case.
  if (read == NUMBER_TOO_LARGE || (max != 0 && number > max) || number < min) {
    // Without an upper bound of its own, a number past 32 bits is past
    // the largest value there is.
    unsigned long low = min, high = max == 0 && read == NUMBER_TOO_LARGE ? 0xFFFFFFFFul : max;
    if (radix == 8) ConfigError("%s must be from %06lo to %06lo, octal", name, low, high);
    if (radix == 16) ConfigError("%s must be from %04lX to %04lX, hex", name, low, high);
    ConfigError("%s must be from %lu to %lu", name, low, high);
  }
  return number;
}

bool GetOptionU16(const char* keyword, const char* name, const char* value, uint16_t* out, int radix,
                  uint32_t min, uint32_t max) {
  if (CompareNoCase(keyword, name) != 0) return false;
  *out = static_cast<uint16_t>(ParseOptionValue(name, value, radix, min, max));
  return true;
}

bool GetOptionU32(const char* keyword, const char* name, const char* value, uint32_t* out, int radix,
                  uint32_t min, uint32_t max) {
  if (CompareNoCase(keyword, name) != 0) return false;
  *out = ParseOptionValue(name, value, radix, min, max);
  return true;
}

bool GetUnitOption(const char* name, const char* value, uint16_t* out, uint16_t max) {
  if (CompareNoCase("UNIT", name) != 0) return false;
  uint32_t number = 0;
  NumberRead read = ReadNumber32(value, &number, 10);
  if (read == NUMBER_MALFORMED) ConfigError("Expected a decimal number");
  // With max 0, a number that fits 32 bits passes and is then cut to its low 16 bits: 65537 stores
  // 1.
  if (read == NUMBER_TOO_LARGE || (max != 0 && number > max)) {
    ConfigError("%s must be from %lu to %lu", name, 0ul, max ? static_cast<unsigned long>(max) : 0xFFFFFFFFul);
  }
  *out = static_cast<uint16_t>(number);
  return true;
}

bool GetUnitNameOption(const char* name, const char* value, char** out) {
  if (CompareNoCase("UNITNAME", name) != 0) return false;
  // *out must be null or a string that may be freed here. Of repeated UNITNAME items the last one
  // stays, and the caller has to free it.
  FreeMemory(*out);
  *out = DuplicateString(value);
  return true;
}

// Bits are added, not replaced: FLOW:CTS followed by FLOW:XON gives 3, so the caller sets *flags
// to its starting value first.
bool GetFlowOption(const char* name, const char* value, uint32_t* flags) {
  if (CompareNoCase("FLOW", name) != 0) return false;
  if (CompareNoCase(value, "CTS") == 0) {
    *flags |= 2;
  } else if (CompareNoCase(value, "XON") == 0) {
    *flags |= 1;
  } else {
    ConfigError("Flow must be CTS or XON");
  }
  return true;
}

bool GetModemLineOption(const char* name, const char* value, uint16_t* lines) {
  for (const ModemLine& line : MODEM_LINES) {
    if (CompareNoCase(line.keyword, name) != 0) continue;
    // The bits of the other lines stay as they were: from 5 (CTS and CD), CD:OFF leaves 1 and
    // DSR:ON gives 7.
    int on = OnOffValue(value);
    if (on < 0) OnOffError();
    *lines = static_cast<uint16_t>(on ? *lines | line.bit : *lines & ~line.bit);
    return true;
  }
  return false;
}

bool GetBoolOption(const char* keyword, const char* name, const char* value, uint32_t* out) {
  if (CompareNoCase(keyword, name) != 0) return false;
  int on = OnOffValue(value);
  if (on < 0) OnOffError();
  *out = static_cast<uint32_t>(on);
  return true;
}
