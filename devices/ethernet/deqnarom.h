// The DEQNA's boot ROM image, shared by the units of a card family.
#pragma once
#include <cstdint>

constexpr uint32_t BOOT_ROM_SIZE = 4096;

// Reads at most 4096 bytes of the file (found by the program's file search)
// into image, zeros after them. With forceChecksum, the image's length word
// at bytes 6-7 and its checksum after the last whole word are stored. A file
// that cannot be opened ends the program.
void LoadBootRom(const char* fileName, uint8_t image[BOOT_ROM_SIZE], bool forceChecksum);
