// Dated file names: '*' fields of a setting are date and time fields of the
// program's start time (*Y year, *m month, *d day, ...).
#include <cstring>

#include "core/config/settings.h"
#include "core/hooks.h"
#include "core/util/datedname.h"
#include "core/util/memory.h"

void SettingDatedString(const SettingRow* row) {
  SettingString(row);
  char** variable = static_cast<char**>(row->variable);
  if (!strchr(*variable, '*')) return;
  char error[1024];  // the messages quote the value up to three times
  char* expanded = ExpandDatedName(*variable, gSettings.startTime, error, sizeof error);
  if (!expanded) ConfigError("%s", error);
  FreeMemory(*variable);
  *variable = expanded;
}
