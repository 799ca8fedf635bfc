// The simulated firmware's side of the DOS-device file service and of the
// flat PROM.
//
// Flat PROM: a FLATPROM line's register part is "FLATPROM [words]", the
// window's size in 16-bit words (octal, as every number of this firmware's
// grammar; 10000, that is 4096 words, when left out). The window is zeroed
// x86 memory; the device block holds its far pointer at offset 0 and the
// size at offset 6.
//
// DOS device: the PDP-11's driver puts a 14-byte request block in PDP-11
// memory, and the x86 asks the host with DOSDEVICE_CALL, whose argument is
// the block's PDP-11 address; the host writes the block back and posts
// DOSDEVICE_DONE. A test plays the driver and the x86 with SimDosCall.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/board/simboard.h"

struct SimX86;
struct SimX86Device;

constexpr uint16_t SIM_FLATPROM_DEFAULT_WORDS = 4096;
constexpr uint32_t SIM_DOS_BLOCK_SIZE = 14;

// Lays out a FLATPROM device block and its window; false when x86 memory
// runs out.
bool SimBuildFlatPromBlock(SimX86* x86, SimX86Device* device);

// Places the block at the PDP-11 address (in J11 memory), raises
// DOSDEVICE_CALL for the unit and waits for DOSDEVICE_DONE; then reads the
// block back into block. Every event taken meanwhile goes to *events (when
// given). False when no DOSDEVICE_DONE came within timeoutMs.
bool SimDosCall(SimBoard* board, uint16_t physicalUnit, uint32_t pdpAddress, uint8_t block[SIM_DOS_BLOCK_SIZE],
                uint32_t timeoutMs, std::vector<BoardEvent>* events = nullptr);
