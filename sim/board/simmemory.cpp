// Board memory of the simulated board: one section mapped over and over
// across a 4 MB space, placed below 4 GB; twice, for the board and for the
// host's window.
#include "sim/board/simmemory.h"

#include <windows.h>

namespace {

constexpr uint32_t SPACE = 0x400000;
constexpr uint64_t LOWEST = 0x10000000;
constexpr uint64_t LIMIT = 0x100000000ull;

void UnmapViews(uintptr_t base, uint32_t size, uint32_t mapped) {
  for (uint32_t at = 0; at < mapped; at += size) UnmapViewOfFile(reinterpret_cast<void*>(base + at));
}

// 4 MB of views of the section, or null when no place below 4 GB takes them.
uint8_t* MapSpace(HANDLE section, uint32_t size) {
  // Find 4 MB of free address space, then fill it with views; another
  // thread may take the place in between, so try again further up.
  for (uint64_t place = LOWEST; place + SPACE <= LIMIT; place += SPACE) {
    uintptr_t base = static_cast<uintptr_t>(place);
    void* probe = VirtualAlloc(reinterpret_cast<void*>(base), SPACE, MEM_RESERVE, PAGE_NOACCESS);
    if (!probe) continue;
    VirtualFree(probe, 0, MEM_RELEASE);
    uint32_t mapped = 0;
    while (mapped < SPACE) {
      uint32_t n = SPACE - mapped < size ? SPACE - mapped : size;
      void* at = reinterpret_cast<void*>(base + mapped);
      if (MapViewOfFileEx(section, FILE_MAP_ALL_ACCESS, 0, 0, n, at) != at) break;
      mapped += n;
    }
    if (mapped == SPACE) return reinterpret_cast<uint8_t*>(base);
    UnmapViews(base, size, mapped);
  }
  return nullptr;
}

}  // namespace

bool SimMemoryMap(SimMemory* memory, uint32_t size, std::string* error) {
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr);
  if (!section) {
    *error = "cannot create a memory section of " + std::to_string(size) + " bytes";
    return false;
  }
  uint8_t* base = MapSpace(section, size);
  uint8_t* window = base ? MapSpace(section, size) : nullptr;
  if (!window) {
    if (base) UnmapViews(reinterpret_cast<uintptr_t>(base), size, SPACE);
    CloseHandle(section);
    *error = "no room for board memory below 4 GB";
    return false;
  }
  memory->base = base;
  memory->window = window;
  memory->size = size;
  memory->section = section;
  return true;
}

void SimMemoryUnmap(SimMemory* memory) {
  if (!memory->base) return;
  UnmapViews(reinterpret_cast<uintptr_t>(memory->base), memory->size, SPACE);
  UnmapViews(reinterpret_cast<uintptr_t>(memory->window), memory->size, SPACE);
  CloseHandle(memory->section);
  memory->base = nullptr;
  memory->window = nullptr;
  memory->section = nullptr;
}
