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
#include "sim/program/tests/simprogram.h"

namespace {

// Units take the physical table's slots in the order of their lines; the
// CPU's is 0.
constexpr uint16_t FILE_UNIT = 1, MEM_UNIT = 2, RX50_UNIT = 3, TAPE_UNIT = 4;
// Packets go where the simulated x86's heap never reaches on a 512 KB board.
constexpr FarPointer PACKET_AT = MakeFarPointer(0x7000, 0);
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

BlockPacket Packet(uint16_t function, uint64_t offset, uint32_t buffer = 0, uint32_t count = 0,
                   uint16_t functionWord = 0) {
  BlockPacket p{};
  p.function = function;
  p.offset = offset;
  p.buffer = buffer;
  p.count = count;
  p.functionWord = functionWord;
  p.done = 0xD0D0D0D0;
  return p;
}

// The firmware's side of the road, through the control pipe.
class Firmware {
 public:
  explicit Firmware(SimControlClient* board) : board_(board) {}

  void Put(BoardAddress at, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size(); done += CHUNK) {
      std::string part = bytes.substr(done, CHUNK);
      ASSERT_TRUE(board_->WriteMemory(at + static_cast<uint32_t>(done), {part.begin(), part.end()}));
    }
  }
  std::string Get(BoardAddress at, uint32_t count) {
    std::string bytes;
    for (uint32_t done = 0; done < count; done += CHUNK) {
      std::vector<uint8_t> part;
      EXPECT_TRUE(board_->ReadMemory(at + done, std::min(CHUNK, count - done), &part));
      bytes.append(part.begin(), part.end());
    }
    return bytes;
  }

  // Raises BLOCK_IO for the unit and waits for the BLOCK_DONE naming the
  // packet (other units' events may come between); the packet as the host
  // left it.
  BlockPacket Raise(uint16_t unit, const BlockPacket& packet) {
    const auto* raw = reinterpret_cast<const char*>(&packet);
    Put(FarToLinear(PACKET_AT), std::string(raw, sizeof packet));
    EXPECT_TRUE(board_->RaiseRequest(UnitRequest{unit, REQUEST_BLOCK_IO, PACKET_AT}));
    bool done = false;
    for (DWORD start = GetTickCount(); !done && GetTickCount() - start < 20000;) {
      std::vector<BoardEvent> events;
      if (!board_->WaitEvents(1, 2000) || !board_->TakeEvents(&events)) continue;
      for (const BoardEvent& event : events) done |= event.code == EVENT_BLOCK_DONE && event.value == PACKET_AT;
    }
    EXPECT_TRUE(done) << "no BLOCK_DONE for unit " << unit << " function " << packet.function;
    BlockPacket back{};
    std::string bytes = Get(FarToLinear(PACKET_AT), sizeof back);
    memcpy(&back, bytes.data(), std::min(bytes.size(), sizeof back));
    return back;
  }

 private:
  static constexpr uint32_t CHUNK = 4096;
  SimControlClient* board_;
};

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
  ASSERT_TRUE(program.Start("FatalX86Timeout = 3000\n"
                            "CPU = J11\n"
                            "File /Name:'" + file + "' = RL02 174400 160\n"
                            "MEM /Name:'" + mem + "' /WriteBack:ON = RQDX3 172150 154\n"
                            "File /Name:'" + rx50 + "' /RX50:ON = RX50 177170 264\n"
                            "FileTape /Name:'" + tape + "' = TS11 172520 224\n",
                            "Kind = 1\n"));
  PipeClient control;
  ASSERT_TRUE(program.OpenControlPipe(&control)) << program.ReadText("CORVANSIM.DMP");
  SimControlClient board;
  ASSERT_TRUE(board.Open(program.controlPipe()));
  Firmware x86(&board);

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
    BlockPacket w = x86.Raise(disk.unit, Packet(9, 3 * 512, OUT_BUFFER, 1000, 128));
    EXPECT_EQ(w.status, BLOCK_STATUS_OK);
    EXPECT_EQ(w.done, 1000u);
    BlockPacket r = x86.Raise(disk.unit, Packet(2, 2 * 512, IN_BUFFER, 3 * 512));
    EXPECT_EQ(r.status, BLOCK_STATUS_OK);
    EXPECT_EQ(r.done, 3u * 512);
    std::string read = x86.Get(IN_BUFFER, 3 * 512);
    EXPECT_TRUE(read.substr(0, 512) == disk.expected.substr(disk.inFile[0] * 512, 512));
    EXPECT_TRUE(read.substr(512) == written);
    disk.expected.replace(disk.inFile[1] * 512, 512, written.substr(0, 512));
    disk.expected.replace(disk.inFile[2] * 512, 512, written.substr(512));
    // One byte past the medium: refused, nothing moved.
    BlockPacket past = x86.Raise(disk.unit, Packet(2, (disk.blocks - 1) * 512ull, IN_BUFFER, 513));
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
    BlockPacket w = x86.Raise(TAPE_UNIT, Packet(9, 0, OUT_BUFFER, static_cast<uint32_t>(record->size())));
    EXPECT_EQ(w.status, BLOCK_STATUS_OK);
  }
  EXPECT_EQ(x86.Raise(TAPE_UNIT, Packet(13, 0)).status, BLOCK_STATUS_OK);
  BlockPacket rewind = x86.Raise(TAPE_UNIT, Packet(1, 0));
  EXPECT_EQ(rewind.status, BLOCK_STATUS_OK);
  EXPECT_EQ(rewind.offset & 0xFFFFFFFF, 0u);
  EXPECT_TRUE(TempDir::Read(tape + ".TAP") == a + b);
  EXPECT_EQ(TempDir::Read(tape + ".TIX"), Index({100, 300, 0}));
  for (const std::string* record : {&a, &b}) {
    BlockPacket r = x86.Raise(TAPE_UNIT, Packet(2, 0, IN_BUFFER, 1000));
    EXPECT_EQ(r.status, BLOCK_STATUS_OK);
    EXPECT_EQ(r.done, record->size());
    EXPECT_TRUE(x86.Get(IN_BUFFER, static_cast<uint32_t>(record->size())) == *record);
  }
  EXPECT_EQ(x86.Raise(TAPE_UNIT, Packet(2, 0, IN_BUFFER, 1000)).status, BLOCK_STATUS_TAPEMARK);

  // At exit the memory disk goes back to its file.
  board.Close();
  ASSERT_TRUE(control.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
  EXPECT_TRUE(TempDir::Read(mem) == disks[2].expected);
  EXPECT_TRUE(TempDir::Read(file) == disks[0].expected);
  EXPECT_TRUE(TempDir::Read(tape + ".TAP") == a + b);
}

}  // namespace
