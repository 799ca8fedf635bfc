// The PDP-11's side of CORVANSIM's character lines, played through the
// simulated board's control pipe: bytes into a line's output ring with
// LINE_OUTPUT, bytes taken from its input ring with LINE_INPUT.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/board/boardaddress.h"
#include "sim/board/simclient.h"
#include "testsupport/waits.h"

constexpr uint16_t SIM_LINE_RING_SIZE = 256;

// One line as the PDP-11 sees it: its unit and its two rings.
struct SimLine {
  uint16_t unit;
  FarPointer output = 0, input = 0;
};

// The line-th character line (from 1), which is physical unit line, of a
// configuration of the CPU and character lines only: the simulated x86
// lays their records out one after another on its heap.
SimLine SimLineAt(SimControlClient& board, uint32_t line);

// As the PDP-11 writes: as much as the ring takes, each piece announced.
// A test failure when the board cannot be reached.
void SimLineOutput(SimControlClient& board, const SimLine& line, const std::string& bytes);

// As the PDP-11 reads, until count bytes came (or the hang limit passed).
std::string SimLineInput(SimControlClient& board, const SimLine& line, size_t count);

// Waits until the condition holds, looking every 10 ms; false after waitMs.
bool SimWaitUntil(const std::function<bool()>& condition, uint32_t waitMs = HANG_WAIT_MS);
