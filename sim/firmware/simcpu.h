// The CPU side of the simulated x86 program: the CPU control block it lays
// out for the CPU line (PROM and EEPROM space, the front-panel registers,
// the debugger's command words), and the J11's run state as the x86 keeps
// and reports it: halts and releases asked for by the host's events, the
// start at a boot, debugger commands served through the control block.
// The J11 itself executes nothing here (simj11.h); its run state is a flag
// the x86 reports to the CPU unit with CPU_RUNSTATE requests. The host's
// CPU_HALT sets the halt switch: with 1 a running J11 halts and a halted
// one stays in console mode (a proceed then runs one instruction); with 0
// the switch is released, and the J11 runs at the next continue, start or
// boot.
#pragma once
#include <cstdint>
#include <string>

#include "core/board/boardaddress.h"
#include "sim/firmware/simj11.h"

struct SimX86;
struct SimX86Device;
struct BoardEvent;

struct SimCpuOptions {
  uint16_t promKb = 0;            // PROM size (0: none)
  uint16_t promWritable = 1;      // the control block's PROM-writable word
  uint16_t eepromKb = 0;          // EEPROM size (0: none)
  uint16_t panelFeatures = 0;     // bit 0 switches and lights, bit 1 LEDs
  uint16_t lights = 0;
  uint16_t leds = 0;
  bool confirmHalts = true;       // false: the x86 never reports a halt
  bool runToHalt = false;         // a run stops after the first HALT in address order
};

// The J11's console ODT on the ODT line of a board of kind 1 (consoleodt.cpp).
struct SimConsoleOdt {
  std::string typed;      // since the last command
  bool open = false;      // a location or register is open
  int openRegister = -1;  // 0-7, 8 the PSW; -1: a location
  uint32_t openAddress = 0;
};

// The x86's record of the J11 (in SimX86, under its lock where noted).
struct SimCpuState {
  bool present = false;           // a CPU line was accepted
  FarPointer block = 0;           // its control block
  uint16_t physicalUnit = 0;      // the CPU unit's index in the host's table
  bool halted = false;            // the J11 runs from the start of the devices
  SimJ11 j11;                     // what the host's debugger reaches
  SimConsoleOdt odt;
};

// Lays out the CPU control block at device->block; false when x86 memory
// runs out.
bool SimBuildCpuBlock(SimX86* x86, SimX86Device* device);

// The J11 runs from its PC (reported running); true when the run model
// halted it again (reported halted).
bool SimCpuRun(SimX86* x86);

// The host posted an event (the firmware table's EventPosted).
void SimCpuEvent(SimX86* x86, const BoardEvent* event);
