// Board memory written back into the image file it was loaded from, never
// leaving the file cut short.
#pragma once
#include <cstdint>

#include "core/board/boardaddress.h"

// Writes count bytes of board memory at the address into a new file in
// the folder of file, then puts it in the place of file, keeping its
// attributes; where no new file can be made there, or file cannot be
// replaced (another process holds it open), over file itself. False when
// that fails too, or board memory cannot be read; file is then as it was
// (unless writing over it failed part way).
bool SaveBoardImage(const char* file, BoardAddress address, uint32_t count);
