/*
 * Lets a test act as the PDP-11 on character lines over the simulator's control client. SimLineAt
 * computes where a line's device block lies and reads the two channel pointers from it; the
 * SimLine it returns is what SimLineOutput and SimLineInput need to reach the rings and raise
 * requests for the right unit.
 */
#include "devices/serial/tests/simlines.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "sim/firmware/x86state.h"

namespace {

// The CPU's control block (48 bytes), then for each character line its
// block (16), its output header (32) and ring (256), its input header (32),
// ring and status ring (256 each).
constexpr uint32_t CPU_BLOCK = 48, LINE_RECORDS = 16 + 32 + 256 + 32 + 256 + 256;

}  // namespace

SimLine SimLineAt(SimControlClient& board, uint32_t line) {
  SimLine l{static_cast<uint16_t>(line)};
  BoardAddress at = X86_HEAP_START + CPU_BLOCK + LINE_RECORDS * (line - 1);
  std::vector<uint8_t> block;
  EXPECT_TRUE(board.ReadMemory(at, 8, &block));
  if (block.size() == 8) {
    memcpy(&l.output, &block[DEVICE_BLOCK_OUTPUT_CHANNEL], 4);
    memcpy(&l.input, &block[DEVICE_BLOCK_INPUT_CHANNEL], 4);
  }
  return l;
}

void SimLineOutput(SimControlClient& board, const SimLine& line, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    uint32_t accepted = 0;
    // Offers at most 200 bytes at a time and advances by what was accepted, so a partly accepted
    // piece resumes at its first unsent byte.
    ASSERT_TRUE(board.RingPut(line.output, bytes.substr(sent, 200), &accepted));
    if (accepted == 0) {
      Sleep(1);
      continue;
    }
    sent += accepted;
    ASSERT_TRUE(board.RaiseRequest({line.unit, REQUEST_LINE_OUTPUT, 0}));
  }
}

// Each take asks for a whole ring, so the result can be longer than count; after a timeout it
// holds whatever came.
std::string SimLineInput(SimControlClient& board, const SimLine& line, size_t count) {
  std::string data;
  EXPECT_TRUE(SimWaitUntil([&] {
    std::string piece;
    EXPECT_TRUE(board.RingTake(line.input, SIM_LINE_RING_SIZE, &piece));
    if (!piece.empty()) {
      EXPECT_TRUE(board.RaiseRequest({line.unit, REQUEST_LINE_INPUT, 0}));
    }
    data += piece;
    return data.size() >= count;
  })) << "the PDP-11 received " << data.size() << " of " << count << " bytes";
  return data;
}

bool SimWaitUntil(const std::function<bool()>& condition, uint32_t waitMs) {
  return WaitForCondition(condition, waitMs, 10);
}
