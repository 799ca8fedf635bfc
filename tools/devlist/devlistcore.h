// devlist's listing: every DOS device name with the first target it maps
// to. The system's query is reached through a table, so that the listing
// runs (and is tested) anywhere.
#pragma once
#include <cstdint>
#include <cstdio>

// The system's query of DOS device names, with QueryDosDevice's contract:
// name null asks for the list of all names (each ended by a NUL, the list
// by an empty name), else for the targets of that name. Returns the
// characters stored, or 0 with *error set.
struct DosDeviceQuery {
  uint32_t (*Query)(void* context, const char* name, char* buffer, uint32_t size, uint32_t* error);
  void* context;
};

// The errors by which the system says the buffer is too small.
constexpr uint32_t DEVLIST_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t DEVLIST_MORE_DATA = 234;

// First sizes of the two buffers, and the size beyond which they stop
// growing.
constexpr uint32_t DEVLIST_LIST_SIZE = 4096;
constexpr uint32_t DEVLIST_TARGET_SIZE = 256;
constexpr uint32_t DEVLIST_MAX_SIZE = 16u << 20;

// The whole answer to a query, in a buffer that doubles from initialSize
// until it holds it (FreeMemory it); null with *error set when the query
// fails otherwise or the answer outgrows DEVLIST_MAX_SIZE.
char* QueryDosDeviceWhole(const DosDeviceQuery* query, const char* name, uint32_t initialSize, uint32_t* error);

// Prints "%-17s%s\n" per name with its first target (empty when its targets
// cannot be read). False with *error set, and nothing printed, when the list
// of names cannot be read.
bool ListDosDevices(const DosDeviceQuery* query, FILE* out, uint32_t* error);
