// The PDP-11 memory of the descriptor-list tests: the 22-bit space, read
// and written through DeqnaMemoryOps; addresses past it fail as the
// board's do.
#pragma once
#include <cstdint>
#include <vector>

#include "devices/ethernet/deqnalist.h"

extern std::vector<uint8_t> gDeqnaMemory;
extern const DeqnaMemoryOps DEQNA_TEST_MEMORY;

// All zeros again, as each test starts.
void ClearDeqnaMemory();
uint16_t PeekWord(uint32_t address);
void PokeWord(uint32_t address, uint16_t value);
// A descriptor: flag word 0x8000 (not taken), the bits and address, the
// word count, status word 1 of an unused descriptor.
void PokeDescriptor(uint32_t at, uint16_t bits, uint32_t address, int words);
