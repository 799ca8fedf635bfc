// The board-memory operations the disk and tape units move data with. The
// units take the table as an argument: the device types pass the board
// access library's operations, tests a plain memory.
#pragma once
#include <cstdint>

struct StorageBoardOps {
  // Move count bytes at a BoardAddress; false when the board refused.
  bool (*ReadMemory)(uint32_t address, void* buffer, uint32_t count);
  bool (*WriteMemory)(uint32_t address, const void* data, uint32_t count);
  // 0 when equal, -1 when a read failed, else 0x10000 + the first differing index.
  int32_t (*CompareMemory)(uint32_t address, const uint8_t* data, uint32_t count);
  // The host address of a byte of J11 memory mapped into the process, or false.
  bool (*MemoryPointer)(uint32_t address, void** out);
};

// The host address of the whole range [address, address + count) when every
// byte of it lies in one mapped J11 window, else null. count > 0.
uint8_t* MappedRange(const StorageBoardOps* board, uint32_t address, uint32_t count);

// True when [address, address + count) stays within one board-memory space
// (bits 22-23 alike at both ends, no wrap past 4 GiB); a buffer that runs
// out of its space is a bad request. count 0 always fits.
bool BoardRangeFits(uint32_t address, uint32_t count);
