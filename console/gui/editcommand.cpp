#include "console/gui/editcommand.h"

#include <cstdio>
#include <cstring>

#include "core/util/memory.h"

namespace {

// Walks the conversions; false at the first one not allowed. *quoted tells
// whether the "%s" stands between double quotes.
bool WalkConversions(const char* format, bool* quoted) {
  int taken = 0;  // 0: next is the file name, 1 and 2: integers
  *quoted = false;
  for (const char* p = format; *p; p++) {
    if (*p != '%') continue;
    const char* start = p;
    p++;
    if (*p == '%') continue;
    if (taken == 0 && *p == 's') {
      *quoted = start > format && start[-1] == '"' && p[1] == '"';
      taken = 1;
      continue;
    }
    if (taken == 0 || taken > 2) return false;
    while (*p && strchr("-+ 0#", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p != 'd' && *p != 'i' && *p != 'u') return false;
    taken++;
  }
  return true;
}

}  // namespace

bool CheckEditCommand(const char* format) {
  bool quoted;
  return WalkConversions(format, &quoted);
}

char* FormatEditCommand(const char* format, const char* file, uint32_t line, uint32_t column) {
  bool quoted;
  if (!WalkConversions(format, &quoted)) return nullptr;
  size_t fileLength = strlen(file);
  char* name = static_cast<char*>(Allocate(fileLength + 3));
  if (!quoted && strchr(file, ' '))
    snprintf(name, fileLength + 3, "\"%s\"", file);
  else
    memcpy(name, file, fileLength + 1);
  // The file name once, two integers and the format's own text.
  size_t size = (strlen(name) + 1) + strlen(format) + 127;
  char* command = static_cast<char*>(Allocate(size));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(command, size, format, name, static_cast<int>(line), static_cast<int>(column));
#pragma GCC diagnostic pop
  FreeMemory(name);
  return command;
}
