#include "core/util/datedname.h"

#include <cstdio>
#include <cstring>

#include "core/util/memory.h"

namespace {

// The fields of the C90 runtime that every Windows C runtime takes.
constexpr char DATE_FIELDS[] = "aAbBcdHIjmMpSUwWxXyYzZ%";

// Room past the name that a result may use.
constexpr size_t DATED_NAME_GROWTH = 255;

}  // namespace

char* ExpandDatedName(const char* name, const struct tm& time, char* error, size_t errorSize) {
  if (!strchr(name, '*')) return DuplicateString(name);
  size_t length = strlen(name);
  char* format = DuplicateString(name);
  for (char* p = format; *p; p++) {
    if (*p == '*') *p = '%';
  }
  // A '%' that was in the name is a field too: strftime cannot tell them apart.
  for (size_t i = 0; format[i]; i++) {
    if (format[i] != '%') continue;
    char field = format[i + 1];
    if (!field || !strchr(DATE_FIELDS, field)) {
      snprintf(error, errorSize, "Invalid date field %c%.1s in %s", name[i], name + i + 1, name);
      FreeMemory(format);
      return nullptr;
    }
    i++;
  }
  // Any field gives at most a few dozen characters, so this never cuts the
  // result: a 0 from strftime then means an empty name.
  size_t room = length * 32 + DATED_NAME_GROWTH + 1;
  char* result = static_cast<char*>(Allocate(room));
  size_t made = strftime(result, room, format, &time);
  FreeMemory(format);
  if (made == 0) {
    snprintf(error, errorSize, "The date fields of %s give an empty name", name);
  } else if (made > length + DATED_NAME_GROWTH) {
    snprintf(error, errorSize, "The date fields of %s give a name longer than %u characters", name,
             static_cast<unsigned>(length + DATED_NAME_GROWTH));
  } else {
    return result;
  }
  FreeMemory(result);
  return nullptr;
}
