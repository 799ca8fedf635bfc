// One memory of the simulated board: size bytes repeated over a 4 MB space
// below 4 GB, so that a window over it aliases as the board's memory does.
#pragma once
#include <cstdint>
#include <string>

struct SimMemory {
  uint8_t* base = nullptr;  // the 4 MB space
  uint32_t size = 0;
  void* section = nullptr;
};

// size: a multiple of 64 KB up to 4 MB. False with *error when it cannot
// be placed.
bool SimMemoryMap(SimMemory* memory, uint32_t size, std::string* error);
void SimMemoryUnmap(SimMemory* memory);
