// Files into and out of board memory, in small pieces.
#pragma once
#include <cstdint>

#include "core/board/boardaddress.h"

// Loads the file at the address: at most limit bytes (0: the file's length),
// only the bytes the file has; with checkSize a file longer than limit is
// refused and nothing is written. Opened read-only, or for reading and
// writing with readWrite (a file that will be written back). Null on
// success; otherwise FatalExit with the message when fatal, else the message
// in memory the caller frees with FreeMemory.
char* LoadBoardMemory(const char* file, BoardAddress address, uint32_t limit, bool checkSize, bool fatal,
                      bool readWrite);

// Saves count bytes of board memory from the address into the file (created
// or truncated; count 0 leaves it empty). The same result convention.
char* SaveBoardMemory(const char* file, BoardAddress address, uint32_t count, bool fatal);
