/*
 * Wraps calloc and free so that blocks start zeroed; asking for one byte when size is 0 keeps a
 * null result meaning exhaustion.
 */
#include "core/util/memory.h"

#include <cstdlib>
#include <cstring>

#include "core/hooks.h"

void* Allocate(size_t size) {
  void* p = calloc(1, size ? size : 1);
  if (!p) OutOfMemory();
  return p;
}

void* TryAllocate(size_t size) { return calloc(1, size ? size : 1); }

void FreeMemory(void* pointer) { free(pointer); }

char* DuplicateString(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(Allocate(n));
  memcpy(copy, text, n);
  return copy;
}
