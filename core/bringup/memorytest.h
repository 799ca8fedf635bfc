// Sizing, testing and clearing of board memory: x86 memory at bring-up, J11
// memory at its own step.
#pragma once
#include <cstdint>

#include "core/board/boardaddress.h"

// The size in KB of the memory at base, up to limit: a word 0 at base, then
// n at base + n KB for n = 1, 2, ...; the first n that does not read back,
// or that changes the word at base (the memory wraps), is the size.
uint16_t SizeBoardMemory(BoardAddress base, uint16_t limitKb);

// Pattern test of the first KB of every 16 KB block from base: each block
// at address A gets the 256 u32 values A + 0 ... A + 255, and is compared
// only after every block was written. Any difference or failed read ends
// the program with "%s Memory test failure", "X86" when base is 0, else
// "J11".
void TestBoardMemory(BoardAddress base, uint16_t kilobytes);

// Writes 1,024 zero bytes at every KB.
void ClearBoardMemory(BoardAddress base, uint16_t kilobytes);
