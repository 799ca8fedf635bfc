// The generic settings handlers: they write through the row's variable, so
// that the pipe terminal's table uses them too.
#include <cstring>

#include "core/config/options.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/util/memory.h"
#include "core/util/strings.h"

namespace {

struct PriorityName {
  const char* name;
  ProcessPriority priority;
};
// SettingPriorityClass searches these without regard to case; LOW and IDLE are two spellings that
// store the same value.
const PriorityName PRIORITIES[] = {{"IDLE", PRIORITY_IDLE},
                                   {"LOW", PRIORITY_IDLE},
                                   {"NORMAL", PRIORITY_NORMAL},
                                   {"HIGH", PRIORITY_HIGH},
                                   {"REALTIME", PRIORITY_REALTIME}};

}  // namespace

void SettingBool(const SettingRow* row) {
  // The pass loop has already taken the first token after "=", so the handler works on the current
  // token instead of reading one.
  int on = OnOffValue(ConfigRunningReader()->token);
  if (on < 0) ConfigError("Option value must be ON, OFF, YES or NO");
  *static_cast<uint32_t*>(row->variable) = static_cast<uint32_t>(on);
}

void SettingString(const SettingRow* row) {
  char value[CONFIG_LINE_SIZE];
  // The join starts from the current token and reads to the end of the line, so the pass loop's
  // check for leftover tokens finds none.
  ConfigJoinRestOfLine(ConfigRunningReader(), value, sizeof value);
  char** variable = static_cast<char**>(row->variable);
  FreeMemory(*variable);
  *variable = DuplicateString(value);
}

void SettingPriorityClass(const SettingRow* row) {
  const char* token = ConfigRunningReader()->token;
  for (const PriorityName& p : PRIORITIES) {
    if (CompareNoCase(token, p.name) == 0) {
      *static_cast<uint32_t*>(row->variable) = p.priority;
      return;
    }
  }
  InvalidOption();
}

void SettingPasteDelays(const SettingRow* row) {
  ConfigReader* reader = ConfigRunningReader();
  uint32_t* delays = static_cast<uint32_t*>(row->variable);
  delays[0] = ParseOptionValue("Intercharacter delay", reader->token, 10, 0, 1000);
  // The return delay is optional: with one number on the line, delays[1] keeps its earlier value.
  // A third token is left for the pass loop, which rejects it.
  if (ConfigNextToken(reader)) delays[1] = ParseOptionValue("Return delay", reader->token, 10, 0, 10000);
}
