// The bus log's copy of board memory (the CPU unit's log requests).
#pragma once
#include <cstdint>

#include "core/board/boardaddress.h"

// Copies length bytes of board memory into the bus log, in pieces of at most
// 2048 bytes, each written whole. Stops at a piece that cannot be read.
void BusLogBoardMemory(BoardAddress address, uint32_t length);
