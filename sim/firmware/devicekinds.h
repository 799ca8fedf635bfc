// What the simulated x86 lays out in its memory for each kind of device it
// accepts: the device block whose far pointer goes back to the host, and
// what hangs off it (the character kinds' channel headers and rings). One
// row per kind; a kind without a row gets a zeroed block of the default size.
#pragma once
#include <cstdint>

#include "core/board/boardaddress.h"

struct SimX86;
struct SimX86Device;

struct SimDeviceKindRow {
  uint16_t kind;        // DeviceKind
  uint16_t blockSize;   // bytes of the device block, zeroed
  // Fills in the block at device->block; false when x86 memory runs out.
  // May be null: the zeroed block is all.
  bool (*Build)(SimX86* x86, SimX86Device* device);
};

constexpr uint16_t SIM_DEFAULT_BLOCK_SIZE = 64;
constexpr uint16_t SIM_RING_SIZE = 256;

// Lays out the device's block for its kind; false when x86 memory runs out.
bool SimBuildDeviceBlock(SimX86* x86, SimX86Device* device);
