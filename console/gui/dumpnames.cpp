/*
 * Checks, splits and rebuilds the file names of a memory dump and reads its block count.
 * SplitDumpName leaves the base name ending in a dot, so DumpFileName can append an extension
 * without one.
 */
#include "console/gui/dumpnames.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/util/strings.h"

namespace {

// Points into the given name, after the last separator or drive colon: "C:A.m11" gives "A.m11".
const char* FilePart(const char* name) {
  const char* part = name;
  for (const char* p = name; *p; p++) {
    if (*p == '\\' || *p == '/' || *p == ':') part = p + 1;
  }
  return part;
}

}  // namespace

bool IsInvalidDumpName(const char* name) {
  // ".OLD.m11" has the base name ".OLD"; only a leading dot with no other
  // leaves none.
  const char* file = FilePart(name);
  return strchr(name, '?') || (file[0] == '.' && !strchr(file + 1, '.'));
}

bool ParseBlockCount(const char* text, uint32_t* count) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  uint64_t value = 0;
  while (isdigit(static_cast<unsigned char>(*p))) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is:
    // 4294967295 passes, 4294967296 does not. *count is untouched on failure.
    if (value > 0xFFFFFFFFu) return false;
    p++;
  }
  while (*p == ' ' || *p == '\t') p++;
  if (*p) return false;
  *count = static_cast<uint32_t>(value);
  return true;
}

// "C:\DIR\MEM.OLD.m11" gives "C:\DIR" and "MEM.OLD.".
void SplitDumpName(const char* chosen, char folder[DUMP_PATH_SIZE], char baseName[DUMP_PATH_SIZE]) {
  const char* file = FilePart(chosen);
  size_t folderLength = static_cast<size_t>(file - chosen);
  // "C:\" keeps its separator; "C:\DIR\" loses it.
  if (folderLength > 1 && (chosen[folderLength - 1] == '\\' || chosen[folderLength - 1] == '/') &&
      chosen[folderLength - 2] != ':')
    folderLength--;
  if (folderLength > DUMP_PATH_SIZE - 1) folderLength = DUMP_PATH_SIZE - 1;
  memcpy(folder, chosen, folderLength);
  folder[folderLength] = 0;
  const char* dot = strrchr(file, '.');
  if (dot) {
    size_t length = static_cast<size_t>(dot - file) + 1;
    if (length > DUMP_PATH_SIZE - 1) length = DUMP_PATH_SIZE - 1;
    memcpy(baseName, file, length);
    baseName[length] = 0;
  } else {
    // Two characters less than the buffer leave room for the added dot and the terminator.
    snprintf(baseName, DUMP_PATH_SIZE, "%.*s.", static_cast<int>(DUMP_PATH_SIZE - 2), file);
  }
}

bool DumpFileName(const char* folder, const char* baseName, const char* extension, char* out, size_t size) {
  size_t length = strlen(folder);
  // An empty folder gets no separator, which would turn the name into one in the root directory.
  bool separator = length > 0 && !strchr("\\/:", folder[length - 1]);
  int n = snprintf(out, size, "%s%s%s%s", folder, separator ? "\\" : "", baseName, extension);
  // snprintf returns the length the whole name needs, so a cut name is noticed here.
  return n > 0 && static_cast<size_t>(n) < DUMP_PATH_SIZE && static_cast<size_t>(n) < size;
}
