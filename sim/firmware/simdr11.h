// The simulated firmware's side of the DR11 interfaces on host cards.
//
// DR11-C (DCI1300, DIO48): the register part is "DR11C csr vector [mode]";
// mode (octal, 0 when left out) is the done-word mode the x86 puts in byte
// 6 of the device block.
// DR11K (DCI1400): "DR11K csr vector [word]"; word (octal, 0 when left out)
// is the register-0 word the x86 puts at offset 12, which the host ORs into
// every write of register 0.
// DR11W (the DCI1100 family): "DR11W csr vector [flags]"; flags (octal, 0
// when left out): bit 0 sets bit 0 of block byte 0x22 (configuration 0x4000
// when the line gives none), bit 1 makes byte 0x28 nonzero (the write side
// is set up with 2).
#pragma once

struct SimX86;
struct SimX86Device;

constexpr unsigned SIM_DR11C_BLOCK_SIZE = 8;
constexpr unsigned SIM_DCI1400_BLOCK_SIZE = 14;

bool SimBuildDr11cBlock(SimX86* x86, SimX86Device* device);
bool SimBuildDci1400Block(SimX86* x86, SimX86Device* device);

constexpr unsigned SIM_DR11W_BLOCK_SIZE = 0x2A;
bool SimBuildDr11wBlock(SimX86* x86, SimX86Device* device);
