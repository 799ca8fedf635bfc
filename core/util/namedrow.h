// Look-up in keyword tables: arrays of fixed-size rows whose first field is
// the row's name, ended by a row whose name is null (settings, open modes,
// the device types' keyword tables).
#pragma once
#include <cstddef>

// The first row whose name equals name without regard to case, else the
// terminating row (never null for a well-formed table).
const void* FindNamedRow(const char* name, const void* table, size_t rowSize);

template <typename Row>
Row* FindNamedRow(const char* name, Row* table) {
  return static_cast<Row*>(const_cast<void*>(FindNamedRow(name, static_cast<const void*>(table), sizeof(Row))));
}
