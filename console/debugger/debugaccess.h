// How the console debugger reaches the halted J11: its registers, the I/O
// page, and starting or resuming it. Two back-ends behind one set of five
// operations: on board kind 1 a dialogue with the J11's own console ODT
// over the ODT line; on the other kinds the debug command words of the CPU
// control block, served by the x86 firmware.
#pragma once
#include <cstdint>

// What the back-ends need of the host; the program's glue fills it, tests
// put fakes here.
struct DebugAccessHost {
  // Control-block set: one command (argument and result words, then the
  // command word, CPU_DEBUG, and the wait for the done bit, fatal after
  // 100 ms); returns the final command word. controlResult reads the
  // result word.
  uint16_t (*controlCommand)(uint16_t command, uint16_t argument, uint16_t result);
  uint16_t (*controlResult)();
  // Console-ODT set: text into the J11's console input (waiting output is
  // discarded first); the next output byte (fatal after 100 ms of silence).
  void (*odtSend)(const char* text);
  uint8_t (*odtReadByte)();
  // The halted event that the CPU unit sets when the J11 reports a halt.
  void (*resetHalted)();
  void (*waitHalted)();
};

struct DebugAccess {
  uint16_t (*readRegister)(uint32_t index);                 // 0-7 R0-R7, 8 PSW
  void (*writeRegister)(uint32_t index, uint16_t value);
  uint32_t (*readMemory)(uint32_t address, uint16_t* value);  // 0 read; nonzero: no such location
  // The final command word: DEBUG_FAILED (cpublock.h) when the location
  // does not answer (the console ODT's '?').
  uint16_t (*writeMemory)(uint32_t address, uint16_t value);
  // Starts (proceed false) or resumes the J11, at the address when given;
  // returns once it has halted again.
  void (*run)(bool proceed, bool addressGiven, uint32_t address);
};

// Register index of the PSW.
constexpr uint32_t DEBUG_PSW_INDEX = 8;

// Chooses the set by the board kind (1: console ODT, else the control
// block) over the host's table; the host outlives the debugger.
void DebugAccessSelect(const DebugAccessHost* host, uint16_t boardKind);

// The chosen set's operations (the debugger thread only, the J11 halted).
// Memory addresses are 22-bit physical addresses in the I/O page.
uint16_t DebugReadRegister(uint32_t index);
void DebugWriteRegister(uint32_t index, uint16_t value);
uint32_t DebugReadMemory(uint32_t address, uint16_t* value);
uint16_t DebugWriteMemory(uint32_t address, uint16_t value);
void DebugRun(bool proceed, bool addressGiven, uint32_t address);
