// The CPU unit's device block in x86 memory, the CPU control block: where
// the PDP-11's PROM and EEPROM live, the front-panel registers and the
// debugger's command words. Written by the x86 firmware except where noted.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/board/boardaddress.h"

#pragma pack(push, 1)
struct CpuControlBlock {
  uint16_t promSizeKb;        // 0: no PROM
  uint16_t promWritable;      // the PROM file is opened for reading and writing
  uint16_t promChanged;       // the PDP-11 wrote the PROM
  FarPointer promContents;
  uint16_t eepromSizeKb;      // 0: no EEPROM
  uint16_t eepromWritable;    // the host clears it when the file cannot be written
  uint16_t eepromChanged;
  FarPointer eepromContents;
  uint16_t reserved20;
  uint16_t leds;
  uint16_t switches;          // written by the host
  uint16_t lights;
  uint16_t panelFeatures;     // PANEL_*
  uint16_t reserved30;
  uint16_t debugCommand;      // written last by the host; DEBUG_DONE and DEBUG_FAILED from the x86
  uint16_t debugArgument;
  uint16_t debugResult;
};
#pragma pack(pop)
static_assert(sizeof(CpuControlBlock) == 38);
static_assert(offsetof(CpuControlBlock, promWritable) == 2 && offsetof(CpuControlBlock, promChanged) == 4 &&
              offsetof(CpuControlBlock, promContents) == 6 && offsetof(CpuControlBlock, eepromSizeKb) == 10 &&
              offsetof(CpuControlBlock, eepromWritable) == 12 && offsetof(CpuControlBlock, eepromChanged) == 14 &&
              offsetof(CpuControlBlock, eepromContents) == 16 && offsetof(CpuControlBlock, leds) == 22 &&
              offsetof(CpuControlBlock, switches) == 24 && offsetof(CpuControlBlock, lights) == 26 &&
              offsetof(CpuControlBlock, panelFeatures) == 28 && offsetof(CpuControlBlock, debugCommand) == 32 &&
              offsetof(CpuControlBlock, debugArgument) == 34 && offsetof(CpuControlBlock, debugResult) == 36);

constexpr uint16_t PANEL_SWITCHES_LIGHTS = 1;  // switch and lights registers present
constexpr uint16_t PANEL_LEDS = 2;             // LED register present

// Debugger command word.
constexpr uint16_t DEBUG_DONE = 0x8000;
constexpr uint16_t DEBUG_FAILED = 0x4000;
constexpr uint16_t DEBUG_CONTINUE = 0;       // proceed from the halt
constexpr uint16_t DEBUG_START = 2;          // start at the argument address
constexpr uint16_t DEBUG_READ_MEMORY = 8;    // argument address; result the value
constexpr uint16_t DEBUG_WRITE_MEMORY = 9;   // argument address; result the value to write
constexpr uint16_t DEBUG_READ_REGISTER = 48;   // + register 0-7
constexpr uint16_t DEBUG_WRITE_REGISTER = 56;  // + register 0-7 (63: the PC)

// The field of the control block at cb, as a far pointer.
constexpr FarPointer CpuBlockField(FarPointer cb, size_t offset) { return FarAdd(cb, static_cast<uint16_t>(offset)); }

// The time record of the time requests: the done word at the request's
// argument (the host writes 0 when finished) and eight BCD bytes from +6.
constexpr uint16_t CPU_TIME_BYTES_OFFSET = 6;
