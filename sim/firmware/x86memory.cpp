// x86 memory as the simulated program reaches it: directly, as the board's
// x86 does, beside the host's accesses (through the window or the driver).
#include <cstring>
#include <vector>

#include "sim/firmware/x86state.h"

namespace {

// Before the host first starts the x86 the model knows no board: nothing
// is read or written then.
volatile uint8_t* At(SimX86* x86, FarPointer at, uint32_t count) {
  BoardAddress linear = FarToLinear(at);
  if (!x86->memory || linear + static_cast<uint64_t>(count) > BOARD_SPACE_SIZE) return nullptr;
  return x86->memory + linear;
}

void CopyOut(volatile const uint8_t* from, void* to, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) static_cast<uint8_t*>(to)[i] = from[i];
}

void CopyIn(volatile uint8_t* to, const void* from, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) to[i] = static_cast<const uint8_t*>(from)[i];
}

}  // namespace

// Words and longs as single accesses, so the host never sees half of one.
uint16_t X86ReadWord(SimX86* x86, FarPointer at) {
  volatile uint8_t* p = At(x86, at, 2);
  return p ? *reinterpret_cast<volatile uint16_t*>(p) : 0;
}

uint32_t X86ReadLong(SimX86* x86, FarPointer at) {
  volatile uint8_t* p = At(x86, at, 4);
  return p ? *reinterpret_cast<volatile uint32_t*>(p) : 0;
}

void X86WriteWord(SimX86* x86, FarPointer at, uint16_t value) {
  if (volatile uint8_t* p = At(x86, at, 2)) *reinterpret_cast<volatile uint16_t*>(p) = value;
}

void X86WriteLong(SimX86* x86, FarPointer at, uint32_t value) {
  if (volatile uint8_t* p = At(x86, at, 4)) *reinterpret_cast<volatile uint32_t*>(p) = value;
}

void X86ReadBytes(SimX86* x86, FarPointer at, void* data, uint32_t count) {
  if (volatile uint8_t* p = At(x86, at, count)) CopyOut(p, data, count);
  else memset(data, 0, count);
}

void X86WriteBytes(SimX86* x86, FarPointer at, const void* data, uint32_t count) {
  if (volatile uint8_t* p = At(x86, at, count)) CopyIn(p, data, count);
}

std::string X86ReadText(SimX86* x86, FarPointer at, uint32_t size) {
  std::vector<char> text(size + 1, 0);
  X86ReadBytes(x86, at, text.data(), size);
  return std::string(text.data());
}

void X86WriteText(SimX86* x86, FarPointer at, const std::string& text, uint32_t size) {
  uint32_t n = text.size() < size ? static_cast<uint32_t>(text.size()) + 1 : size;
  X86WriteBytes(x86, at, text.c_str(), n);
}

FarPointer X86Allocate(SimX86* x86, uint32_t bytes) {
  BoardAddress end = x86->board.x86MemoryKb * 1024u;
  if (end > X86_HEAP_LIMIT) end = X86_HEAP_LIMIT;
  BoardAddress at = x86->heapNext;
  uint32_t rounded = (bytes + 15u) & ~15u;
  if (at + rounded > end) return 0;
  x86->heapNext = at + rounded;
  FarPointer pointer = MakeFarPointer(static_cast<uint16_t>(at >> 4), static_cast<uint16_t>(at & 15));
  std::vector<uint8_t> zeros(rounded, 0);
  X86WriteBytes(x86, pointer, zeros.data(), rounded);
  return pointer;
}

FarPointer MailboxAt(size_t offset) { return FarAdd(X86_MAILBOX_AT, static_cast<uint16_t>(offset)); }
