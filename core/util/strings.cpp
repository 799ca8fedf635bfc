/*
 * Edits C strings in the caller's buffers and adds or strips the device path prefix. Copies with a
 * limit go through CopyText, so ReplaceExtension takes its cutting and termination from there,
 * while PrependString gets no size and relies on the caller's room.
 */
#include "core/util/strings.h"

#include <cctype>
#include <cstring>

#include "core/util/memory.h"

namespace {
const char kDevicePrefix[] = "\\\\.\\";
const size_t kDevicePrefixLength = sizeof kDevicePrefix - 1;
}  // namespace

char* PrependString(char* dest, const char* prefix) {
  size_t n = strlen(prefix);
  // The text moves first, terminator included, since the prefix would overwrite its start: with
  // "ab" before "xyz", four bytes shift up by two, then "ab" fills the gap.
  memmove(dest + n, dest, strlen(dest) + 1);
  memcpy(dest, prefix, n);
  return dest;
}

char* ReplaceExtension(char* dest, size_t destSize, const char* name, const char* ext) {
  CopyText(dest, destSize, name);
  char* dot = strrchr(dest, '.');
  char* separator = nullptr;
  for (char* p = dest; *p; p++) {
    if (*p == '\\' || *p == '/' || *p == ':') separator = p;
  }
  // In "C:\a.b\file" the dot at 4 lies before the separator at 6, so nothing is cut.
  if (dot && dot != dest && (!separator || dot > separator)) *dot = 0;
  size_t used = strlen(dest);
  if (ext[0] != '.' && used + 1 < destSize) {
    dest[used++] = '.';
    dest[used] = 0;
  }
  CopyText(dest + used, destSize - used, ext);
  return dest;
}

const char* FindCharOrEnd(const char* text, char c) {
  if (!text) return "";
  const char* p = strchr(text, c);
  return p ? p : text + strlen(text);
}

void StripTrailingChar(char* text, char c) {
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == c) text[--n] = 0;
}

char* MakeDevicePath(const char* name) {
  if (strncmp(name, kDevicePrefix, kDevicePrefixLength) == 0) return DuplicateString(name);
  size_t n = strlen(name);
  char* path = static_cast<char*>(Allocate(kDevicePrefixLength + n + 1));
  memcpy(path, kDevicePrefix, kDevicePrefixLength);
  memcpy(path + kDevicePrefixLength, name, n + 1);
  return path;
}

const char* SkipDevicePrefix(const char* name) {
  if (name && strncmp(name, kDevicePrefix, kDevicePrefixLength) == 0) return name + kDevicePrefixLength;
  return name;
}

void CopyText(char* dest, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = text ? strlen(text) : 0;
  if (n >= size) n = size - 1;
  // memmove allows text to overlap dest.
  memmove(dest, text ? text : "", n);
  dest[n] = 0;
}

void UpperCase(char* text) {
  for (; *text; text++) *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
}

int CompareNoCase(const char* a, const char* b) {
  for (;; a++, b++) {
    // The casts matter because toupper is undefined for negative char values other than EOF.
    int ca = toupper(static_cast<unsigned char>(*a)), cb = toupper(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}
