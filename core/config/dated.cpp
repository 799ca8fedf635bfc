// Dated file names: '*' fields of a setting are date and time fields of the
// program's start time (*Y year, *m month, *d day, ...).
#include <cstring>
#include <ctime>

#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/hooks.h"
#include "core/util/memory.h"

namespace {

// The fields every C runtime the program runs on knows; any other would end
// the program inside the runtime (or give an unknown text) rather than a
// configuration error.
constexpr char DATE_FIELDS[] = "aAbBcdHIjmMpSUwWxXyYzZ%";

// Big enough for any value of a line: only an empty result gives 0.
char gFormatted[16384];

}  // namespace

void SettingDatedString(const SettingRow* row) {
  SettingString(row);
  char** variable = static_cast<char**>(row->variable);
  const char* value = *variable;
  if (!strchr(value, '*')) return;
  size_t length = strlen(value);
  char format[CONFIG_LINE_SIZE];
  memcpy(format, value, length + 1);
  for (char* p = format; *p; p++) {
    if (*p == '*') *p = '%';
  }
  for (size_t i = 0; format[i]; i++) {
    if (format[i] != '%') continue;
    char field = format[i + 1];
    if (!field || !strchr(DATE_FIELDS, field)) {
      ConfigError("Invalid date field %c%.1s in %s", value[i], value + i + 1, value);
    }
    i++;
  }
  size_t made = strftime(gFormatted, sizeof gFormatted, format, &gSettings.startTime);
  if (made == 0) ConfigError("The date fields of %s give an empty name", value);
  if (made > length + 255) {
    ConfigError("The date fields of %s give a name longer than %u characters", value,
                static_cast<unsigned>(length + 255));
  }
  FreeMemory(*variable);
  *variable = DuplicateString(gFormatted);
}
