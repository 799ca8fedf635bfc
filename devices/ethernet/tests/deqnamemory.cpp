/*
 * Backs the walks under test with a byte array. Reads and writes made through DEQNA_TEST_MEMORY
 * share one check, which tests the range, spends one access of the budget and counts I/O page
 * accesses before any byte is copied. The peek and poke helpers index the array directly, so a
 * test's own setup and checks change neither count.
 */
#include "devices/ethernet/tests/deqnamemory.h"

#include <algorithm>
#include <cstring>

std::vector<uint8_t> gDeqnaMemory(0x400000);
uint32_t gDeqnaIoPageAccesses;

namespace {

constexpr uint32_t ACCESS_BOUND = 1000000;
uint32_t gAccessesLeft = ACCESS_BOUND;

bool Allowed(uint32_t address, uint32_t count) {
  // Comparing the address first keeps the subtraction from wrapping.
  if (address > gDeqnaMemory.size() || count > gDeqnaMemory.size() - address) return false;
  if (gAccessesLeft == 0) return false;
  gAccessesLeft--;
  if (count > 0 && address + count > DEQNA_NXM_LIMIT) gDeqnaIoPageAccesses++;
  return true;
}

bool TestRead(uint32_t address, void* buffer, uint32_t count) {
  if (!Allowed(address, count)) return false;
  memcpy(buffer, gDeqnaMemory.data() + address, count);
  return true;
}

bool TestWrite(uint32_t address, const void* data, uint32_t count) {
  if (!Allowed(address, count)) return false;
  memcpy(gDeqnaMemory.data() + address, data, count);
  return true;
}

}  // namespace

const DeqnaMemoryOps DEQNA_TEST_MEMORY = {TestRead, TestWrite};

void ClearDeqnaMemory() {
  std::fill(gDeqnaMemory.begin(), gDeqnaMemory.end(), 0);
  gDeqnaIoPageAccesses = 0;
  gAccessesLeft = ACCESS_BOUND;
}

uint16_t PeekWord(uint32_t address) {
  return static_cast<uint16_t>(gDeqnaMemory[address] | gDeqnaMemory[address + 1] << 8);
}

void PokeWord(uint32_t address, uint16_t value) {
  gDeqnaMemory[address] = static_cast<uint8_t>(value);
  gDeqnaMemory[address + 1] = static_cast<uint8_t>(value >> 8);
}

// Address 0x204FF puts 0x02 in the low six bits of the second word and 0x04FF in the third.
void PokeDescriptor(uint32_t at, uint16_t bits, uint32_t address, int words) {
  PokeWord(at, 0x8000);
  PokeWord(at + 2, static_cast<uint16_t>(bits | (address >> 16 & 0x3F)));
  PokeWord(at + 4, static_cast<uint16_t>(address));
  PokeWord(at + 6, static_cast<uint16_t>(-words));
  PokeWord(at + 8, 0x8000);
  PokeWord(at + 10, 0);
}
