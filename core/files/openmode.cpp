/*
 * Finds an output mode's row by name and opens files as the row says, and copies texts to the
 * local heap.
 */
#include "core/files/openmode.h"

#include <cstdio>
#include <cstring>

#include "core/hooks.h"
#include "core/log/syserror.h"
#include "core/util/strings.h"

// Rows are known by position: CREATE must stay at 0 and WRITE at 5 to match the header's
// constants.
const OpenMode kOpenModes[OPEN_MODE_COUNT] = {
    {"CREATE", CREATE_ALWAYS, false},  {"TRUNCATE", TRUNCATE_EXISTING, false}, {"NEW", CREATE_NEW, false},
    {"APPEND", OPEN_ALWAYS, true},     {"EXTEND", OPEN_EXISTING, true},        {"WRITE", OPEN_EXISTING, false},
    {"OVERWRITE", OPEN_ALWAYS, false},
};

int FindOpenMode(const char* name) {
  for (uint32_t i = 0; i < OPEN_MODE_COUNT; i++) {
    if (CompareNoCase(kOpenModes[i].name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

HANDLE OpenOutputFile(const char* name, uint32_t mode, DWORD* error) {
  // An index past the table means CREATE, which empties an existing file: FindOpenMode's -1,
  // passed on unchecked, becomes 4294967295 and ends up there.
  const OpenMode& row = kOpenModes[mode < OPEN_MODE_COUNT ? mode : OPEN_MODE_CREATE];
  HANDLE file = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, row.disposition, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return file;
  }
  // The result is the low half of the position, so 0xFFFFFFFF can be a real offset; the last error
  // tells it from a failure.
  if (row.seekToEnd && SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR) {
    *error = GetLastError();
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  *error = 0;
  return file;
}

char* LocalText(const char* text) {
  size_t size = strlen(text) + 1;
  char* copy = static_cast<char*>(LocalAlloc(LMEM_FIXED, size));
  if (!copy) OutOfMemory();
  memcpy(copy, text, size);
  return copy;
}

char* LocalErrorText(DWORD code) {
  char text[512];
  if (!*SystemErrorMessage(code, text, sizeof text)) snprintf(text, sizeof text, "System error %lu", code);
  return LocalText(text);
}
