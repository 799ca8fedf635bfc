// The J11's run state and the CPU unit, shared by the CPU unit's request
// thread (which writes the run state), the GUI thread (halt, continue,
// reboot, panel), the board monitor and the exit path. Plain words written
// by one side and read by the other, without a lock.
#pragma once
#include <windows.h>

#include <cstdint>

#include "core/board/boardaddress.h"

struct Unit;

struct RunState {
  volatile LONG halted;             // the J11 reported a halt (it starts running)
  volatile LONG haltCountdown;      // monitor ticks left for a halt to be confirmed; 0: none asked
  volatile LONG continueCountdown;  // likewise for a continue
  Unit* cpuUnit;                    // the CPU line's unit; null before the device pass
  FarPointer controlBlock;          // its device block; 0 until it starts
  uint16_t panelFeatures;           // read when the unit starts
  volatile LONG tracing;            // the debugger single-steps: passed with run-state messages
};

extern RunState gRun;
