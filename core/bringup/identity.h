// What the board is: the values the driver reports at identification and
// what bring-up finds, kept for the whole run.
#pragma once
#include <cstdint>

#include "core/board/boardaddress.h"

struct BoardIdentity {
  uint16_t kind;           // 1 to 8 (9 is refused)
  uint16_t ioAddress;      // ISA kinds: I/O address; PCI kinds: slot
  uint16_t interrupt;      // IRQ
  uint16_t umrAddress;     // ISA kinds: Unibus map address; PCI kinds: bus
  uint32_t boardType;      // PCI kinds: hardware type (high 16) and firmware revision (low 16)
  uint32_t serialNumber;   // PCI kinds: from the driver; others: from the x86
  uint16_t x86MemoryKb;    // found by sizing; the limit until then
  uint16_t j11MemoryKb;    // likewise
  FarPointer mailbox;      // the X86Mailbox, once the x86 is ready
  FarPointer indirectBlock;  // PCI kinds: the IndirectAccessBlock
};

constexpr uint16_t X86_MEMORY_LIMIT_KB = 512;
constexpr uint16_t J11_MEMORY_LIMIT_KB = 4096;

// Written on the main thread during start-up, read afterwards.
extern BoardIdentity gBoardIdentity;

constexpr uint16_t FirmwareRevision(uint32_t boardType) { return static_cast<uint16_t>(boardType); }
constexpr uint16_t HardwareType(uint32_t boardType) { return static_cast<uint16_t>(boardType >> 16); }

// Identification, right after configuration pass 1: opens the board named
// by the BoardName setting, records and shows what the driver reports, and
// sets the clock defaults and ranges of its kind for pass 2. Returns only on
// success; every failure ends the program with its message.
void IdentifyBoard();
