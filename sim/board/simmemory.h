// One memory of the simulated board: size bytes repeated over a 4 MB space
// below 4 GB, so that a window over it aliases as the board's memory does.
// The host's window is a second such space over the same memory, so that
// the board can watch a page of the host's accesses (simwatch.cpp) without
// watching its own.
#pragma once
#include <cstdint>
#include <string>

struct SimMemory {
  uint8_t* base = nullptr;    // the 4 MB space as the board reaches it
  uint8_t* window = nullptr;  // the same memory as the host's window shows it
  uint32_t size = 0;
  void* section = nullptr;
};

// size: a multiple of 64 KB up to 4 MB. False with *error when it cannot
// be placed.
bool SimMemoryMap(SimMemory* memory, uint32_t size, std::string* error);
void SimMemoryUnmap(SimMemory* memory);
