// Board memory: the windows, the indirect space through the x86, the
// driver's memory calls, and the far-pointer accessors of x86 memory.
#include "core/board/boardmemory.h"

#include <cstring>
#include <mutex>

#include "core/board/boardstate.h"
#include "core/board/driverrecords.h"
#include "core/board/x86records.h"
#include "core/util/timing.h"

namespace {

// The windows are device memory: every access is a plain 8-, 16- or 32-bit
// access of its own, at any alignment.
typedef uint16_t __attribute__((aligned(1), may_alias)) Unaligned16;
typedef uint32_t __attribute__((aligned(1), may_alias)) Unaligned32;

// Whole 32-bit accesses come first, then single bytes for the tail: a count of 7 makes one 32-bit
// write at offset 0 and byte writes at 4, 5 and 6. The volatile casts keep the compiler from
// merging or dropping accesses.
void CopyToWindow(uint8_t* window, const uint8_t* data, uint32_t count) {
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    *reinterpret_cast<volatile Unaligned32*>(window + i) = *reinterpret_cast<const Unaligned32*>(data + i);
  }
  for (; i < count; i++) *reinterpret_cast<volatile uint8_t*>(window + i) = data[i];
}

void CopyFromWindow(uint8_t* buffer, const uint8_t* window, uint32_t count) {
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    *reinterpret_cast<Unaligned32*>(buffer + i) = *reinterpret_cast<const volatile Unaligned32*>(window + i);
  }
  for (; i < count; i++) buffer[i] = *reinterpret_cast<const volatile uint8_t*>(window + i);
}

// The indirect space and space 3 yield null here, as does a space whose window is not mapped; the
// callers take null as the sign to try their next path.
uint8_t* WindowOf(BoardAddress address) {
  switch (BoardSpaceOf(address)) {
    case BOARD_SPACE_X86: return gBoard.windowB;
    case BOARD_SPACE_J11: return gBoard.windowA;
    default: return nullptr;
  }
}

// The x86's indirect access block serves one word at a time for the whole
// process: a transfer holds the lock from its first word to its last.
struct IndirectState {
  std::mutex lock;
  FarPointer block = 0;
  uint32_t timeoutMs = 100;
};
IndirectState gIndirect;

// False when the x86 does not clear the command within the time-out.
bool IndirectWord(uint16_t command, uint32_t address, uint16_t* data) {
  // The caller holds the lock. The accessors used here work on x86 memory, through window B or the
  // driver, so they do not come back to IndirectTransfer and its held lock.
  FarPointer block = gIndirect.block;
  BoardWriteLong(FarAdd(block, offsetof(IndirectAccessBlock, address)), address);
  if (command == INDIRECT_WRITE) BoardWriteWord(FarAdd(block, offsetof(IndirectAccessBlock, data)), *data);
  // The command goes last because it is the word the x86 answers by clearing; address and data
  // must already be in place when it appears.
  BoardWriteWord(block, command);
  uint32_t start = ElapsedMs();
  while (BoardReadWord(block) != INDIRECT_IDLE) {
    if (ElapsedMs() - start > gIndirect.timeoutMs) return false;
  }
  // The data word is fetched only after the command has gone idle; before that it need not hold
  // the answer.
  if (command == INDIRECT_READ) *data = BoardReadWord(FarAdd(block, offsetof(IndirectAccessBlock, data)));
  return true;
}

// Whole words only: an odd last byte is not moved.
bool IndirectTransfer(BoardAddress address, uint8_t* bytes, uint32_t count, uint16_t command) {
  uint32_t words = count / 2;
  if (words == 0) return true;
  // SetIndirectAccessBlock takes the same lock, so the block and the time-out cannot change
  // between two words of a transfer.
  std::lock_guard<std::mutex> hold(gIndirect.lock);
  // Leaves the offset within the space with bit 0 cleared: offset 0x1235 starts at word 0x1234.
  uint32_t a = address & 0x3FFFFE;
  for (uint32_t i = 0; i < words; i++, a += 2) {
    uint16_t word = 0;
    // Low byte first: bytes 0x34, 0x12 become the word 0x1234, and the read branch below splits it
    // the same way.
    if (command == INDIRECT_WRITE) word = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // A time-out ends the transfer at once; the words before it have already been moved.
    if (!IndirectWord(command, a, &word)) return false;
    if (command == INDIRECT_READ) {
      bytes[2 * i] = static_cast<uint8_t>(word);
      bytes[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
  return true;
}

// The board address itself travels as the input pointer, with input size 0, since these control
// codes pass pointers through unchanged. The host buffer takes the output place for reads and
// writes alike.
bool DriverMemory(uint32_t code, BoardAddress address, void* buffer, uint32_t count) {
  uint32_t moved, status;
  return BoardTransfer(code, reinterpret_cast<void*>(static_cast<uintptr_t>(address)), 0, buffer, count, &moved,
                       &status);
}

// Space 3 fails without a reason; a range past the end of its space fails
// with error 87 before any path is tried, so no window is overrun.
bool CheckRange(BoardAddress address, uint32_t count) {
  if (BoardSpaceOf(address) == BOARD_SPACE_INVALID) return false;
  // The sum is 64-bit so that a huge count cannot wrap past the test. With a 4 MB space, offset
  // 0x3FFFFE with count 2 just fits and count 3 is refused.
  if ((address & BOARD_OFFSET_MASK) + static_cast<uint64_t>(count) > BOARD_SPACE_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

bool BoardReadMemory(BoardAddress address, void* buffer, uint32_t count) {
  if (!CheckRange(address, count)) return false;
  if (uint8_t* window = WindowOf(address)) {
    CopyFromWindow(static_cast<uint8_t*>(buffer), window + (address & BOARD_OFFSET_MASK), count);
    return true;
  }
  // Until a block has been set, the indirect space falls through to the driver call below.
  if (BoardSpaceOf(address) == BOARD_SPACE_INDIRECT && gIndirect.block) {
    return IndirectTransfer(address, static_cast<uint8_t*>(buffer), count, INDIRECT_READ);
  }
  return DriverMemory(IOCTL_READMEMORY, address, buffer, count);
}

bool BoardWriteMemory(BoardAddress address, const void* data, uint32_t count) {
  if (!CheckRange(address, count)) return false;
  if (uint8_t* window = WindowOf(address)) {
    CopyToWindow(window + (address & BOARD_OFFSET_MASK), static_cast<const uint8_t*>(data), count);
    return true;
  }
  if (BoardSpaceOf(address) == BOARD_SPACE_INDIRECT && gIndirect.block) {
    // The cast only fits the signature shared with reading; under INDIRECT_WRITE the bytes are
    // read and not changed.
    return IndirectTransfer(address, static_cast<uint8_t*>(const_cast<void*>(data)), count, INDIRECT_WRITE);
  }
  return DriverMemory(IOCTL_WRITEMEMORY, address, const_cast<void*>(data), count);
}

// Works in pieces of up to 512 bytes, so 1300 bytes are read as 512, 512 and 276. A first
// difference at index 600 turns up in the second piece and returns 0x10258.
int32_t BoardCompareMemory(BoardAddress address, const uint8_t* data, uint32_t count) {
  uint8_t piece[512];
  for (uint32_t done = 0; done < count;) {
    uint32_t n = count - done < sizeof piece ? count - done : sizeof piece;
    if (!BoardReadMemory(address + done, piece, n)) return -1;
    for (uint32_t i = 0; i < n; i++) {
      // The added 0x10000 keeps a difference at index 0 apart from the result 0 for equal.
      if (piece[i] != data[done + i]) return static_cast<int32_t>(0x10000 + done + i);
    }
    done += n;
  }
  return 0;
}

// Checks the address only, not a length: the caller must keep its own access inside the window. On
// failure *out is left as it was.
bool BoardMemoryPointer(BoardAddress address, void** out) {
  if (!gBoard.windowA || BoardSpaceOf(address) != BOARD_SPACE_J11) return false;
  *out = gBoard.windowA + (address & BOARD_OFFSET_MASK);
  return true;
}

// Waits for a running indirect transfer to finish before it changes the block.
void SetIndirectAccessBlock(FarPointer block, uint32_t timeoutMs) {
  std::lock_guard<std::mutex> hold(gIndirect.lock);
  gIndirect.block = block;
  gIndirect.timeoutMs = timeoutMs;
}

namespace {

// The x86 address of a far pointer in window B, or null without the window.
volatile uint8_t* InWindowB(FarPointer pointer) {
  return gBoard.windowB ? gBoard.windowB + FarToLinear(pointer) : nullptr;
}

}  // namespace

uint8_t BoardReadByte(FarPointer pointer) {
  if (volatile uint8_t* p = InWindowB(pointer)) return *p;
  uint8_t value = 0;
  if (!BoardReadMemory(FarToLinear(pointer), &value, sizeof value)) return 0;
  return value;
}

// Reading straight from the window makes this one 16-bit access; CopyFromWindow would fetch a
// two-byte count as two single bytes.
uint16_t BoardReadWord(FarPointer pointer) {
  if (volatile uint8_t* p = InWindowB(pointer)) return *reinterpret_cast<volatile Unaligned16*>(p);
  uint16_t value = 0;
  if (!BoardReadMemory(FarToLinear(pointer), &value, sizeof value)) return 0;
  return value;
}

uint32_t BoardReadLong(FarPointer pointer) {
  if (volatile uint8_t* p = InWindowB(pointer)) return *reinterpret_cast<volatile Unaligned32*>(p);
  uint32_t value = 0;
  if (!BoardReadMemory(FarToLinear(pointer), &value, sizeof value)) return 0;
  return value;
}

BoardAddress BoardReadFarPointer(FarPointer pointer) { return FarToLinear(BoardReadLong(pointer)); }

void BoardWriteByte(FarPointer pointer, uint8_t value) {
  if (volatile uint8_t* p = InWindowB(pointer)) {
    *p = value;
    return;
  }
  BoardWriteMemory(FarToLinear(pointer), &value, sizeof value);
}

// As with BoardReadWord, the window path stores both bytes in one access, which matters for the
// command word that IndirectWord hands to the x86.
void BoardWriteWord(FarPointer pointer, uint16_t value) {
  if (volatile uint8_t* p = InWindowB(pointer)) {
    *reinterpret_cast<volatile Unaligned16*>(p) = value;
    return;
  }
  BoardWriteMemory(FarToLinear(pointer), &value, sizeof value);
}

void BoardWriteLong(FarPointer pointer, uint32_t value) {
  if (volatile uint8_t* p = InWindowB(pointer)) {
    *reinterpret_cast<volatile Unaligned32*>(p) = value;
    return;
  }
  // The result is dropped, so a caller that must know whether the write succeeded has to use
  // BoardWriteMemory itself.
  BoardWriteMemory(FarToLinear(pointer), &value, sizeof value);
}
