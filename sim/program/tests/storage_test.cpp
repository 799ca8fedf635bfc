// CORVANSIM.exe with a file disk, a memory disk, an RX50 disk and a tape
// container: BLOCK_IO requests raised through the simulated board's control
// pipe, as the firmware raises them, and the image files they leave.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "devices/disk/blockstatus.h"
#include "sim/board/simclient.h"
#include "sim/program/tests/blockfirmware.h"
#include "sim/program/tests/simprogram.h"

namespace {

// Units take the physical table's slots in the order of their lines; the
// CPU's is 0.
constexpr uint16_t FILE_UNIT = 1, MEM_UNIT = 2, RX50_UNIT = 3, TAPE_UNIT = 4;
constexpr BoardAddress OUT_BUFFER = J11_MEMORY_BASE + 0x100000;  // what the PDP-11 writes
constexpr BoardAddress IN_BUFFER = J11_MEMORY_BASE + 0x120000;   // where reads land

std::string Pattern(size_t size, uint8_t seed) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

// An image whose blocks all differ: each starts with its number.
std::string Image(uint32_t blocks, uint8_t seed) {
  std::string bytes;
  for (uint32_t b = 0; b < blocks; b++) {
    std::string block = Pattern(512, static_cast<uint8_t>(seed + b));
    block[0] = static_cast<char>(b & 0xFF);
    block[1] = static_cast<char>(b >> 8);
    bytes += block;
  }
  return bytes;
}

std::string Index(std::initializer_list<uint16_t> lengths) {
  std::string out;
  for (uint16_t n : lengths) {
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
  }
  return out;
}

// One run: reads and writes on each disk checked against its image file,
// a tape session checked against TAP and TIX, the memory disk written back
// at exit.
TEST(Storage, RequestsThroughTheBoardReadAndWriteTheImageFiles) {
  SimProgram program;
  const std::string fileImage = Image(64, 1), rx50Image = Image(800, 2), memImage = Image(16, 3);
  const std::string file = program.dir().Write("FILE.DSK", fileImage);
  const std::string rx50 = program.dir().Write("RX50.DSK", rx50Image);
  const std::string mem = program.dir().Write("MEM.DSK", memImage);
  const std::string tape = program.File("T");
  ASSERT_TRUE(program.Start("CPU = J11\n"
                            "File /Name:'" + file + "' = RL02 174400 160\n"
                            "MEM /Name:'" + mem + "' /WriteBack:ON = RQDX3 172150 154\n"
                            "File /Name:'" + rx50 + "' /RX50:ON = RX50 177170 264\n"
                            "FileTape /Name:'" + tape + "' = TS11 172520 224\n",
                            "Kind = 1\n"));
  PipeClient control;
  ASSERT_TRUE(program.OpenControlPipe(&control)) << program.ReadText("CORVANSIM.DMP");
  SimControlClient board;
  ASSERT_TRUE(board.Open(program.controlPipe()));
  BlockFirmware x86(&board);

  // Disks: a write of 1000 bytes filled to its block with zeros, read back
  // whole; the file and RX50 images change at once, the memory disk's at exit.
  const std::string data = Pattern(1000, 9), written = data + std::string(24, 0);
  x86.Put(OUT_BUFFER, data);
  struct Disk {
    uint16_t unit;
    uint32_t blocks;
    uint32_t inFile[3];    // the file's blocks holding logical blocks 2, 3 and 4
    std::string expected;  // the image file's bytes afterwards
  } disks[] = {{FILE_UNIT, 64, {2, 3, 4}, fileImage},
               {RX50_UNIT, 800, {14, 16, 18}, rx50Image},  // the interleave of the second track
               {MEM_UNIT, 16, {2, 3, 4}, memImage}};
  for (Disk& disk : disks) {
    SCOPED_TRACE(disk.unit);
    BlockPacket w = x86.Raise(disk.unit, BlockRequest(9, 3 * 512, OUT_BUFFER, 1000, 128));
    EXPECT_EQ(w.status, BLOCK_STATUS_OK);
    EXPECT_EQ(w.done, 1000u);
    BlockPacket r = x86.Raise(disk.unit, BlockRequest(2, 2 * 512, IN_BUFFER, 3 * 512));
    EXPECT_EQ(r.status, BLOCK_STATUS_OK);
    EXPECT_EQ(r.done, 3u * 512);
    std::string read = x86.Get(IN_BUFFER, 3 * 512);
    EXPECT_TRUE(read.substr(0, 512) == disk.expected.substr(disk.inFile[0] * 512, 512));
    EXPECT_TRUE(read.substr(512) == written);
    disk.expected.replace(disk.inFile[1] * 512, 512, written.substr(0, 512));
    disk.expected.replace(disk.inFile[2] * 512, 512, written.substr(512));
    // One byte past the medium: refused, nothing moved.
    BlockPacket past = x86.Raise(disk.unit, BlockRequest(2, (disk.blocks - 1) * 512ull, IN_BUFFER, 513));
    EXPECT_EQ(past.status, BLOCK_STATUS_BAD_REQUEST);
    EXPECT_EQ(past.done, 0u);
  }
  EXPECT_TRUE(TempDir::Read(file) == disks[0].expected);
  EXPECT_TRUE(TempDir::Read(rx50) == disks[1].expected);
  EXPECT_TRUE(TempDir::Read(mem) == memImage);

  // Tape: two records and a mark, rewind, then read them back.
  const std::string a = Pattern(100, 4), b = Pattern(300, 5);
  for (const std::string* record : {&a, &b}) {
    x86.Put(OUT_BUFFER, *record);
    BlockPacket w = x86.Raise(TAPE_UNIT, BlockRequest(9, 0, OUT_BUFFER, static_cast<uint32_t>(record->size())));
    EXPECT_EQ(w.status, BLOCK_STATUS_OK);
  }
  EXPECT_EQ(x86.Raise(TAPE_UNIT, BlockRequest(13, 0)).status, BLOCK_STATUS_OK);
  BlockPacket rewind = x86.Raise(TAPE_UNIT, BlockRequest(1, 0));
  EXPECT_EQ(rewind.status, BLOCK_STATUS_OK);
  EXPECT_EQ(rewind.offset & 0xFFFFFFFF, 0u);
  EXPECT_TRUE(TempDir::Read(tape + ".TAP") == a + b);
  EXPECT_EQ(TempDir::Read(tape + ".TIX"), Index({100, 300, 0}));
  for (const std::string* record : {&a, &b}) {
    BlockPacket r = x86.Raise(TAPE_UNIT, BlockRequest(2, 0, IN_BUFFER, 1000));
    EXPECT_EQ(r.status, BLOCK_STATUS_OK);
    EXPECT_EQ(r.done, record->size());
    EXPECT_TRUE(x86.Get(IN_BUFFER, static_cast<uint32_t>(record->size())) == *record);
  }
  EXPECT_EQ(x86.Raise(TAPE_UNIT, BlockRequest(2, 0, IN_BUFFER, 1000)).status, BLOCK_STATUS_TAPEMARK);

  // At exit the memory disk goes back to its file.
  board.Close();
  ASSERT_TRUE(control.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
  EXPECT_TRUE(TempDir::Read(mem) == disks[2].expected);
  EXPECT_TRUE(TempDir::Read(file) == disks[0].expected);
  EXPECT_TRUE(TempDir::Read(tape + ".TAP") == a + b);
}

}  // namespace
