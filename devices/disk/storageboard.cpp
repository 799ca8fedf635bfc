#include "devices/disk/storageboard.h"

#include "devices/disk/blockstatus.h"

uint8_t* MappedRange(const StorageBoardOps* board, uint32_t address, uint32_t count) {
  // Both ends in J11 memory (space 1), the sum computed without overflow.
  const uint64_t last = static_cast<uint64_t>(address) + count - 1;
  if (count == 0 || (address >> 22) != 1 || (last >> 22) != 1) return nullptr;
  void* first = nullptr;
  void* end = nullptr;
  if (!board->MemoryPointer(address, &first) || !board->MemoryPointer(static_cast<uint32_t>(last), &end)) {
    return nullptr;
  }
  // One window: the last byte sits exactly count - 1 bytes after the first.
  uint8_t* start = static_cast<uint8_t*>(first);
  if (static_cast<uint8_t*>(end) != start + (count - 1)) return nullptr;
  return start;
}

bool BoardRangeFits(uint32_t address, uint32_t count) {
  if (count == 0) return true;
  const uint64_t last = static_cast<uint64_t>(address) + count - 1;
  return (last >> 32) == 0 && (last >> 22) == (address >> 22);
}

uint16_t HostErrorStatus(uint32_t error) {
  if (error == 19) return BLOCK_STATUS_WRITE_PROTECTED;
  if (error == 21) return BLOCK_STATUS_NOT_READY;
  return BLOCK_STATUS_ERROR;
}
