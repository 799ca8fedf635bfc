// The PDP-11 memory of the descriptor-list tests: the 22-bit space, read
// and written through DeqnaMemoryOps; addresses past it fail as the
// board's do. The I/O page is memory to the board too, so an access that
// reaches it succeeds but is counted; and after a bound that no walk of the
// tests comes near, every access fails, so that a walk going round for
// ever ends as non-existent memory instead of hanging the test.
#pragma once
#include <cstdint>
#include <vector>

#include "devices/ethernet/deqnalist.h"

extern std::vector<uint8_t> gDeqnaMemory;
extern const DeqnaMemoryOps DEQNA_TEST_MEMORY;
extern uint32_t gDeqnaIoPageAccesses;

// All zeros again, as each test starts; the counts start again too.
void ClearDeqnaMemory();
uint16_t PeekWord(uint32_t address);
void PokeWord(uint32_t address, uint16_t value);
// A descriptor: flag word 0x8000 (not taken), the bits and address, the
// word count, status word 1 of an unused descriptor.
void PokeDescriptor(uint32_t at, uint16_t bits, uint32_t address, int words);
