#include "tools/devlist/devlistcore.h"

#include <cstring>

#include "core/util/memory.h"

char* QueryDosDeviceWhole(const DosDeviceQuery* query, const char* name, uint32_t initialSize, uint32_t* error) {
  for (uint32_t size = initialSize; size <= DEVLIST_MAX_SIZE; size *= 2) {
    // Two zero bytes beyond what the query may fill end any answer, even one
    // that breaks the contract.
    char* buffer = static_cast<char*>(Allocate(size + 2));
    *error = 0;
    uint32_t stored = query->Query(query->context, name, buffer, size, error);
    // A stored answer ends with a NUL inside the buffer; one that filled it
    // to the last character may have been cut.
    if (stored > 0 && stored < size) return buffer;
    FreeMemory(buffer);
    if (stored == 0 && *error != DEVLIST_INSUFFICIENT_BUFFER && *error != DEVLIST_MORE_DATA) return nullptr;
  }
  *error = DEVLIST_INSUFFICIENT_BUFFER;
  return nullptr;
}

bool ListDosDevices(const DosDeviceQuery* query, FILE* out, uint32_t* error) {
  char* names = QueryDosDeviceWhole(query, nullptr, DEVLIST_LIST_SIZE, error);
  if (!names) return false;
  for (const char* name = names; *name; name += strlen(name) + 1) {
    uint32_t ignored;
    char* targets = QueryDosDeviceWhole(query, name, DEVLIST_TARGET_SIZE, &ignored);
    fprintf(out, "%-17s%s\n", name, targets ? targets : "");
    FreeMemory(targets);
  }
  FreeMemory(names);
  return true;
}
