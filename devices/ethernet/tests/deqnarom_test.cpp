// Boot ROM images read from files, with and without the forced checksum.
#include <gtest/gtest.h>

#include <string>

#include "devices/ethernet/deqnarom.h"
#include "testsupport/testing.h"

namespace {

// Loads small ROM files into a BOOT_ROM_SIZE buffer and checks the bytes LoadBootRom leaves there.
// With the checksum forced, a length word must stand at offset 6 and a sum word just past the
// bytes counted; unforced, the file must come through unchanged with zeros after it. Words are
// read low byte first.
uint16_t WordAt(const uint8_t* image, uint32_t at) { return static_cast<uint16_t>(image[at] | image[at + 1] << 8); }

TEST(BootRom, ShortFileWithForcedChecksum) {
  TempDir dir;
  std::string path = dir.Write("short.rom", std::string("\1\2\3\4\5\6\7\10\11\12", 10));
  uint8_t image[BOOT_ROM_SIZE];
  // The 0x55 fill gives the zero checks below their meaning: a tail the loader left alone would
  // still read 0x55.
  memset(image, 0x55, sizeof image);
  LoadBootRom(path.c_str(), image, true);
  EXPECT_EQ(WordAt(image, 6), 10);  // the length replaces bytes 7 and 8 of the file
  // 1+2+3+4+5+6 + 10+0 + 9+10, the zeros after them adding nothing.
  EXPECT_EQ(WordAt(image, 10), 50);
  EXPECT_EQ(image[12], 0);
  EXPECT_EQ(image[BOOT_ROM_SIZE - 1], 0);
}

TEST(BootRom, FullFileGetsTheSumInItsLastWord) {
  TempDir dir;
  std::string path = dir.Write("full.rom", std::string(5000, '\xFF'));  // only 4096 bytes count
  uint8_t image[BOOT_ROM_SIZE];
  LoadBootRom(path.c_str(), image, true);
  EXPECT_EQ(WordAt(image, 6), 4094);
  // The 4094 bytes summed include the length word 0x0FFE, hence the 0xFE and 0x0F; the total
  // 1043729 keeps its low 16 bits.
  EXPECT_EQ(WordAt(image, 4094), 0xED11);  // 4092 x 0xFF + 0xFE + 0x0F
  EXPECT_EQ(image[4093], 0xFF);
}

TEST(BootRom, WithoutForcingTheImageIsTheFile) {
  TempDir dir;
  std::string path = dir.Write("plain.rom", "ABCDEFGHI");
  uint8_t image[BOOT_ROM_SIZE];
  memset(image, 0x55, sizeof image);
  LoadBootRom(path.c_str(), image, false);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 9), "ABCDEFGHI");
  for (uint32_t i = 9; i < BOOT_ROM_SIZE; i++) ASSERT_EQ(image[i], 0) << i;
}

TEST(BootRom, MissingFileEndsTheProgram) {
  TempDir dir;
  std::string path = dir.File("none.rom");
  uint8_t image[BOOT_ROM_SIZE];
  HookCall call = ExpectHook([&] { LoadBootRom(path.c_str(), image, true); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, "DEQNA: cannot open DEQNA ROM file: " + path);
}

}  // namespace
