// The halted J11 as the simulated x86 shows it to the host's debugger:
// its registers, the part of the I/O page that the processor itself
// answers (PSW, memory management registers, the page registers of every
// mode), and a run model. The simulated J11 executes nothing: a single
// step moves the PC past one instruction, and a run (when the scenario asks
// for it) goes through the instructions in address order to the first
// HALT and stops after it. Anything else in the I/O page does not answer.
#pragma once
#include <cstdint>

struct SimJ11 {
  uint16_t registers[8] = {};  // R0-R7
  uint16_t psw = 0;
  uint16_t mmr0 = 0, mmr1 = 0, mmr2 = 0, mmr3 = 0;
  // Index (mode set 0 kernel, 1 supervisor, 2 user) x 16 + D x 8 + page.
  uint16_t pdr[48] = {};
  uint16_t par[48] = {};
  bool haltSwitch = false;  // the host holds the halt: a proceed runs one instruction
};

constexpr uint16_t SIM_J11_BOOT_ADDRESS = 0;  // a boot runs the loaded image from here

// An I/O-page word by its 16-bit address (the top 8 KB); false: no such register.
bool SimJ11ReadIo(const SimJ11& j11, uint16_t address, uint16_t* value);
bool SimJ11WriteIo(SimJ11& j11, uint16_t address, uint16_t value);

// Runs from the PC over J11 memory (memory, size bytes). With the halt switch
// held, one instruction; else, with toHalt, up to the first HALT word
// (the PC then past it). True when the J11 halted again; false: it runs on.
bool SimJ11Run(SimJ11& j11, const uint8_t* memory, uint32_t size, bool toHalt);
