/*
 * Sizes, tests and clears board memory from a given base address through the board access calls.
 * Sizing and testing both destroy contents, so they belong before anything is loaded, with
 * clearing after them.
 */
#include "core/bringup/memorytest.h"

#include <cstring>

#include "core/board/boardmemory.h"
#include "core/hooks.h"

namespace {

constexpr uint32_t KB = 1024;
constexpr uint32_t TEST_BLOCK = 16 * KB;

void FillPatternBlock(BoardAddress block, uint32_t* words) {
  // The block address is part of the values, so two blocks that share memory differ: the block at
  // 0 holds 0 to 255, the one at 0x4000 holds 0x4000 to 0x40FF.
  for (uint32_t i = 0; i < KB / 4; i++) words[i] = block + i;
}

}  // namespace

uint16_t SizeBoardMemory(BoardAddress base, uint16_t limitKb) {
  uint16_t zero = 0;
  BoardWriteMemory(base, &zero, sizeof zero);
  uint16_t n = 1;
  for (; n < limitKb; n++) {
    BoardWriteMemory(base + n * KB, &n, sizeof n);
    // Both start values fail the check below, so a read that leaves them untouched ends the
    // sizing.
    uint16_t probe = 0, first = 0xFFFF;
    BoardReadMemory(base + n * KB, &probe, sizeof probe);
    BoardReadMemory(base, &first, sizeof first);
    if (probe != n || first != 0) break;
  }
  return n;
}

void TestBoardMemory(BoardAddress base, uint16_t kilobytes) {
  // Rounds up, so 20 KB gives two blocks.
  uint32_t blocks = (kilobytes + 15u) / 16u;
  uint32_t words[KB / 4];
  for (uint32_t b = 0; b < blocks; b++) {
    BoardAddress block = base + b * TEST_BLOCK;
    FillPatternBlock(block, words);
    BoardWriteMemory(block, words, KB);
  }
  for (uint32_t b = 0; b < blocks; b++) {
    BoardAddress block = base + b * TEST_BLOCK;
    FillPatternBlock(block, words);
    if (BoardCompareMemory(block, reinterpret_cast<const uint8_t*>(words), KB) != 0) {
      FatalExit("%s Memory test failure", base == 0 ? "X86" : "J11");
    }
  }
}

void ClearBoardMemory(BoardAddress base, uint16_t kilobytes) {
  static const uint8_t zeros[KB] = {};
  for (uint32_t k = 0; k < kilobytes; k++) BoardWriteMemory(base + k * KB, zeros, KB);
}
