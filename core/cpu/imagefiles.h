// Board memory written back into the image file it was loaded from, never
// leaving the file cut short.
#pragma once
#include <cstdint>

#include "core/board/boardaddress.h"

// Writes count bytes of board memory at the address into a new file in
// the folder of file, then puts it in the place of file. False when any
// step fails; file is then as it was.
bool SaveBoardImage(const char* file, BoardAddress address, uint32_t count);
