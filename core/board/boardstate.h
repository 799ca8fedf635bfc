// State and call helpers shared by the board library's own files.
#pragma once
#include <cstdint>

#include <windows.h>

// Written during start-up on the main thread before other threads run, and
// cleared only by CloseBoard.
struct BoardState {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE mutex = nullptr;
  uint8_t* windowA = nullptr;  // J11 memory
  uint8_t* windowB = nullptr;  // x86 memory
};

extern BoardState gBoard;

// One call with a fixed record on the main handle: 1 with last error 0, or 0
// with the driver's error (6 without a handle).
bool BoardCall(uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize);

// A data-moving call on the main handle: *count gets bits 0-21 of the byte
// count. 1 when the call succeeded with status 0 (last error 0); 0 otherwise,
// with *status the driver's status code (last error 0xC0000000 OR it) or 0
// when the call itself failed (last error the driver's, or 6).
bool BoardTransfer(uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                   uint32_t* count, uint32_t* status);
