// The simulated firmware's side of the IEQ11 GPIB interface: a device block
// of 40 bytes (parameter words from offset 0, the error word at 20, the
// parallel-poll response at 22) whose last four bytes hold the linear
// address of a 4-byte status area, which the host keeps in the TMS9914A's
// register layout. Tests play the PDP-11's driver: they place parameter
// words and command blocks and raise GPIB_EXECUTE.
#pragma once
#include <cstdint>

struct SimX86;
struct SimX86Device;

constexpr uint16_t SIM_GPIB_BLOCK_SIZE = 40;
constexpr uint16_t SIM_GPIB_STATUS_AREA_AT = 36;
constexpr uint16_t SIM_GPIB_STATUS_AREA_SIZE = 4;

// Lays out the status area and stores its address; false when x86 memory
// runs out.
bool SimBuildGpibBlock(SimX86* x86, SimX86Device* device);
