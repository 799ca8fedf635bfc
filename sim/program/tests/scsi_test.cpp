// CORVANSIM.exe with SCSI disks and tapes on the SCSI target simulator: BLOCK_IO
// requests raised through the simulated board's control pipe, as the
// firmware raises them, read and write the simulated media.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "devices/disk/blockstatus.h"
#include "sim/board/simclient.h"
#include "sim/program/tests/blockfirmware.h"
#include "sim/program/tests/simprogram.h"
#include "sim/scsi/scsisim.h"

namespace {

// Units take the physical table's slots in the order of their lines; the CPU's is 0.
constexpr uint16_t PORT_DISK = 1, NAMED_DISK = 2;
// The buffers lie 0x20000 bytes apart, far more than the largest transfer of 1536, so a read
// cannot pass by finding the data left from a write. The memory base is already included.
constexpr BoardAddress OUT_BUFFER = J11_MEMORY_BASE + 0x100000;
constexpr BoardAddress IN_BUFFER = J11_MEMORY_BASE + 0x120000;

// Seed 1 gives 1, 8, 15 and so on, wrapping at 256. Patterns with different seeds below 256 differ
// at every index, so old and new contents can be told apart at the same place.
std::string Pattern(size_t size, uint8_t seed) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

TEST(ScsiProgram, SimulatedDisksServeTheBoardsRequests) {
  SimProgram program;
  const std::string portImage = program.dir().Write("PORT.IMG", Pattern(64 * 512, 1));
  const std::string namedImage = program.File("NAMED.IMG");  // made by the simulator
  // The two targets are matched in different ways: Scsi0:5 answers the line with adapter 0 and
  // unit 5, SimDisk the line with that name.
  const std::string targets = program.dir().Write("TARGETS.SCS", "Scsi0:5 DISK " + portImage + "\n" +
                                                                    "SimDisk DISK " + namedImage + " /BLOCKS:32\n");
  ASSERT_TRUE(program.Start("CPU = J11\n"
                            "AspiDisk /Adapter:0 /Unit:5 = RL02 174400 160\n"
                            "AspiDisk /Name:SimDisk /Poll:0 = RQDX3 172150 154\n",
                            "Kind = 1\n", "", {{"CORVANSIM_SCSI", targets}}));
  PipeClient control;
  ASSERT_TRUE(program.OpenControlPipe(&control)) << program.ReadText("CORVANSIM.DMP");
  SimControlClient board;
  ASSERT_TRUE(board.Open(program.controlPipe()));
  BlockFirmware x86(&board);

  // A write of 1000 bytes fills two blocks of 512, and the last 24 bytes are expected to be zero.
  const std::string data = Pattern(1000, 9), written = data + std::string(24, 0);
  x86.Put(OUT_BUFFER, data);
  struct Disk {
    uint16_t unit;
    std::string image;
    uint32_t blocks;
  } disks[] = {{PORT_DISK, portImage, 64}, {NAMED_DISK, namedImage, 32}};
  for (const Disk& disk : disks) {
    SCOPED_TRACE(disk.unit);
    // Read only now, because the program has to be running before the named image exists; at 32
    // blocks it must be 16384 bytes long.
    std::string expected = TempDir::Read(disk.image);
    ASSERT_EQ(expected.size(), disk.blocks * 512u);
    // The write starts at block 3, byte 1536. The count done is the 1000 bytes asked for, without
    // the padding.
    BlockPacket w = x86.Raise(disk.unit, BlockRequest(9, 3 * 512, OUT_BUFFER, 1000, 128));
    EXPECT_EQ(w.status, BLOCK_STATUS_OK);
    EXPECT_EQ(w.done, 1000u);
    expected.replace(3 * 512, 1024, written);
    EXPECT_TRUE(TempDir::Read(disk.image) == expected);
    // Blocks 2 to 4 are read: one the write must have left alone, then the two it changed.
    BlockPacket r = x86.Raise(disk.unit, BlockRequest(2, 2 * 512, IN_BUFFER, 3 * 512));
    EXPECT_EQ(r.status, BLOCK_STATUS_OK);
    EXPECT_TRUE(x86.Get(IN_BUFFER, 3 * 512) == expected.substr(2 * 512, 3 * 512));
    // Starts in the last block and runs 512 bytes past the end. With 64 blocks that is bytes 32256
    // to 33280 of a disk of 32768, and the whole request is refused.
    EXPECT_EQ(x86.Raise(disk.unit, BlockRequest(2, (disk.blocks - 1) * 512ull, IN_BUFFER, 1024)).status,
              BLOCK_STATUS_BAD_REQUEST);
  }

  board.Close();
  ASSERT_TRUE(control.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
}

// Both SCSI tape types write their media, which a second run reads back.
TEST(ScsiProgram, SimulatedTapesServeTheBoardsRequestsAndKeepTheirMedia) {
  // These follow the order of the tape lines in the configuration below, after the CPU in slot 0.
  constexpr uint16_t QIC_UNIT = 1, ASPI_TAPE = 2;
  // Declared outside the loop so that the tape files outlast each run's program and its own
  // folder.
  TempDir media;
  const std::string qic = media.File("QIC.SIM"), tape = media.File("TAPE.SIM");
  const std::string a = Pattern(700, 1), b = Pattern(100, 2);
  const std::string config = "CPU = J11\n"
                             "QICTAPE /Adapter:0 /Unit:6 = TS11 172520 224\n"
                             "AspiTape /Name:SimTape /Poll:0 = TQK50 174500 260\n";
  // The first run writes and reads back; the second skips the writing, so its reads can only be
  // met from the saved files.
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    SimProgram program;
    const std::string targets =
        program.dir().Write("TARGETS.SCS", "Scsi0:6 TAPE " + qic + " /MODE:QIC\nSimTape TAPE " + tape + "\n");
    ASSERT_TRUE(program.Start(config, "Kind = 1\n", "", {{"CORVANSIM_SCSI", targets}}));
    PipeClient control;
    ASSERT_TRUE(program.OpenControlPipe(&control)) << program.ReadText("CORVANSIM.DMP");
    SimControlClient board;
    ASSERT_TRUE(board.Open(program.controlPipe()));
    BlockFirmware x86(&board);
    EXPECT_EQ(x86.Raise(QIC_UNIT, BlockRequest(0, 0)).status, BLOCK_STATUS_OK);
    if (run == 0) {
      for (uint16_t unit : {QIC_UNIT, ASPI_TAPE}) {
        for (const std::string* record : {&a, &b}) {
          x86.Put(OUT_BUFFER, *record);
          BlockPacket w = x86.Raise(unit, BlockRequest(9, 0, OUT_BUFFER, static_cast<uint32_t>(record->size())));
          EXPECT_EQ(w.status, BLOCK_STATUS_OK) << unit;
        }
        // After this request and the next, the reads below start again at the first record and
        // meet a tapemark behind the second.
        EXPECT_EQ(x86.Raise(unit, BlockRequest(13, 0)).status, BLOCK_STATUS_OK) << unit;
        EXPECT_EQ(x86.Raise(unit, BlockRequest(1, 0)).status, BLOCK_STATUS_OK) << unit;
      }
    }
    for (uint16_t unit : {QIC_UNIT, ASPI_TAPE}) {
      for (const std::string* record : {&a, &b}) {
        // Asking for 1000 bytes, more than either record holds, shows that a read stops at the
        // record's end: 700 bytes are done, then 100, both with an OK status.
        BlockPacket r = x86.Raise(unit, BlockRequest(2, 0, IN_BUFFER, 1000));
        EXPECT_EQ(r.status, BLOCK_STATUS_OK) << unit;
        EXPECT_EQ(r.done, record->size()) << unit;
        EXPECT_TRUE(x86.Get(IN_BUFFER, static_cast<uint32_t>(record->size())) == *record) << unit;
      }
      EXPECT_EQ(x86.Raise(unit, BlockRequest(2, 0, IN_BUFFER, 1000)).status, BLOCK_STATUS_TAPEMARK) << unit;
    }
    board.Close();
    ASSERT_TRUE(control.Write("X"));
    // The program must have ended before the next turn opens the same media, or before the file is
    // examined after the loop.
    EXPECT_EQ(program.ExitCode(), 0u);
  }
  // The generic drive holds one record per PDP-11 record and a filemark.
  std::vector<SimTapeEntry> entries;
  ASSERT_TRUE(SimTapeFromBytes(TempDir::Read(tape), &entries));
  // Stops the test here on a wrong count, since the next line indexes three entries.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].data == a && entries[1].data == b && entries[2].mark);
}

}  // namespace
