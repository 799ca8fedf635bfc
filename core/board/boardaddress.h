// Addresses of the board: the x86 firmware's segment:offset pointers and the
// linear board addresses whose top bits select a memory space.
#pragma once
#include <cstdint>

// An x86 real-mode pointer as the firmware stores it: segment in bits 16-31,
// offset in bits 0-15.
using FarPointer = uint32_t;

// A linear board address: bits 22-23 the space, bits 0-21 the byte within it.
using BoardAddress = uint32_t;

constexpr uint32_t BOARD_SPACE_SHIFT = 22;
constexpr uint32_t BOARD_SPACE_SIZE = 0x400000;  // 4 MB per space
constexpr uint32_t BOARD_OFFSET_MASK = 0x3FFFFF;

enum BoardSpace : uint32_t {
  BOARD_SPACE_X86 = 0,       // x86 memory, window B
  BOARD_SPACE_J11 = 1,       // PDP-11 memory, window A
  BOARD_SPACE_INDIRECT = 2,  // reached through the x86, a word at a time
  BOARD_SPACE_INVALID = 3,   // every access fails
};

constexpr BoardAddress J11_MEMORY_BASE = BOARD_SPACE_J11 << BOARD_SPACE_SHIFT;       // 0x400000
constexpr BoardAddress INDIRECT_BASE = BOARD_SPACE_INDIRECT << BOARD_SPACE_SHIFT;    // 0x800000

constexpr uint32_t BoardSpaceOf(BoardAddress address) { return (address >> BOARD_SPACE_SHIFT) & 3; }

// The linear x86 address: segment x 16 + offset.
constexpr BoardAddress FarToLinear(FarPointer pointer) {
  return (pointer >> 16) * 16 + (pointer & 0xFFFF);
}

constexpr FarPointer MakeFarPointer(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 16) | offset;
}

// A field of a record at a far pointer: the field's offset is added to the
// offset part, which wraps within its segment as on the x86.
constexpr FarPointer FarAdd(FarPointer pointer, uint16_t offset) {
  return (pointer & 0xFFFF0000u) | ((pointer + offset) & 0xFFFFu);
}

static_assert(FarToLinear(MakeFarPointer(0x1234, 0x0010)) == 0x12350);
static_assert(FarAdd(MakeFarPointer(0x1000, 0xFFFE), 4) == MakeFarPointer(0x1000, 0x0002));
