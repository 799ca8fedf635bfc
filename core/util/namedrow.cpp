#include "core/util/namedrow.h"

#include "core/util/strings.h"

const void* FindNamedRow(const char* name, const void* table, size_t rowSize) {
  const char* row = static_cast<const char*>(table);
  for (;; row += rowSize) {
    // The first field of every row is its name.
    const char* rowName = *reinterpret_cast<const char* const*>(row);
    if (!rowName || CompareNoCase(rowName, name) == 0) return row;
  }
}
