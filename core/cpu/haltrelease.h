// The few requests with which the host halts and releases the J11 through
// the x86, and one debugger command through the CPU control block.
#pragma once
#include <cstdint>

// CPU_HALT with 1 to the CPU unit.
void RequestHalt();
// CPU_HALT with 0.
void ReleaseHalt();
// CPU_HALT with 0, then ends the debugger's hold on the J11: on board kind
// 1 CPU_DEBUG with 0, on the other kinds the continue command.
void ReleaseHaltAndSyncOdt();

// One debugger command through the control block: the argument and result
// words, then the command word, then CPU_DEBUG with 1; waits for the done
// bit. The final command word. More than 100 ms without it ends the
// program ("Timeout waiting for ODT output: %lu cycles in %lu msec").
uint16_t CpuDebugCommand(uint16_t command, uint16_t argument, uint16_t result);
