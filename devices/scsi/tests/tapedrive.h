// Benches of the SCSI tape types' drive logic for the portable tests: a
// unit's drive record on a simulated tape (through the stand-in of the
// pass-through layer) and a plain board memory.
#pragma once
#include <cstring>
#include <functional>
#include <string>

#include "core/util/memory.h"
#include "devices/disk/tests/storagetest.h"
#include "devices/disk/blockstatus.h"
#include "devices/scsi/aspitapedrive.h"
#include "devices/scsi/qictapedrive.h"
#include "devices/tape/tapeprotocol.h"
#include "sim/scsi/scsisim.h"
#include "sim/scsi/simscsidrive.h"
#include "testsupport/testing.h"

constexpr uint32_t DRIVE_BUF = FakeBoard::J11 + 0x1000;

inline BlockPacket DrivePacket(uint16_t function, uint32_t buffer = 0, uint32_t count = 0, uint16_t word = 0,
                               uint32_t done = 0) {
  BlockPacket p{};
  p.function = function;
  p.buffer = buffer;
  p.count = count;
  p.functionWord = word;
  p.done = done;
  return p;
}

// What a request answered, unpacked: gtest's checks take references,
// which the packed packet's fields cannot give.
struct DriveResult {
  uint16_t status;
  uint32_t records, files;  // a space's counts (the packet's buffer and count)
  uint32_t done;
};

inline DriveResult Unpacked(const BlockPacket& p) { return {p.status, p.buffer, p.count, p.done}; }

// A simulated tape drive behind the stand-in; a test may put answers of
// its own in place of the simulator's (lie), which may pass commands on to
// the simulator (Pass).
struct DriveBench {
  using Lie = std::function<void(const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer)>;
  TempDir dir;
  FakeBoard board;
  SimScsiTarget device;
  ScsiTarget* scsi;
  Lie lie;

  explicit DriveBench(SimTapeMode mode) : device(Setup(dir, mode)) { scsi = SimDriveOpen(Answer, this); }
  virtual ~DriveBench() { SimDriveClose(scsi); }
  DriveBench(const DriveBench&) = delete;
  DriveBench& operator=(const DriveBench&) = delete;

  // The simulator's answer to a command, for answer functions that change it.
  void Pass(const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer) {
    SimDriveSimulatorAnswer(&device, command, data, answer);
  }
  std::string Got(uint32_t count) { return board.Get(DRIVE_BUF, count); }

  // One request to the unit's drive logic.
  virtual DriveResult Do(BlockPacket p) = 0;
  DriveResult Write(const std::string& record) {
    board.Put(DRIVE_BUF, record);
    return Do(DrivePacket(TAPE_FN_WRITE, DRIVE_BUF, static_cast<uint32_t>(record.size())));
  }
  DriveResult Read(uint32_t count) { return Do(DrivePacket(TAPE_FN_READ, DRIVE_BUF, count)); }
  DriveResult Space(uint16_t flags, uint32_t records, uint32_t files) {
    return Do(DrivePacket(TAPE_FN_SPACE, records, files, flags));
  }

 private:
  static SimScsiSetup Setup(const TempDir& dir, SimTapeMode mode) {
    SimScsiSetup setup;
    setup.kind = SIM_SCSI_TAPE;
    setup.mode = mode;
    setup.file = dir.File("TAPE.SIM");
    return setup;
  }
  static void Answer(void* context, const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer) {
    DriveBench* bench = static_cast<DriveBench*>(context);
    if (bench->lie) {
      bench->lie(command, data, answer);
    } else {
      bench->Pass(command, data, answer);
    }
  }
};

// An AspiTape unit's drive, in variable mode (block size 0) or fixed.
struct AspiBench : DriveBench {
  AspiTapeDrive drive{};

  explicit AspiBench(uint32_t blockSize = 0) : DriveBench(SIM_TAPE_GENERIC) { NewUnit(blockSize); }
  ~AspiBench() { FreeMemory(drive.buffer); }

  // A unit as new on this drive, whose medium stays as it is.
  void NewUnit(uint32_t blockSize) {
    FreeMemory(drive.buffer);
    memset(static_cast<void*>(&drive), 0, sizeof drive);
    device.SetFault(SimScsiFault{});
    lie = nullptr;
    AspiTapeDriveInit(&drive, scsi);
    SimDriveSetContext(scsi, &drive);
    uint8_t mode[MODE_PARAMETERS_LENGTH];
    const ModeParameters parameters{1, 0, 0, 0, blockSize};
    BuildModeParameters(mode, &parameters, MODE_PARAMETERS_LENGTH);
    EXPECT_EQ(ScsiModeSelect(scsi, mode, MODE_PARAMETERS_LENGTH), SCSI_OUTCOME_GOOD);
    drive.blockSize = blockSize;
    ScsiSetCompletion(scsi, AspiTapeCompletion);
  }

  DriveResult Do(BlockPacket p) override {
    AspiTapePerform(&drive, board.ops(), &p);
    return Unpacked(p);
  }
};

// A QICTAPE unit's drive, online.
struct QicBench : DriveBench {
  QicTapeDrive drive{};

  QicBench() : DriveBench(SIM_TAPE_QIC) {
    QicTapeDriveInit(&drive, scsi);
    SimDriveSetContext(scsi, &drive);
    ScsiSetCompletion(scsi, QicTapeCompletion);
    EXPECT_EQ(Do(DrivePacket(TAPE_FN_ONLINE)).status, BLOCK_STATUS_OK);
  }
  ~QicBench() { FreeMemory(drive.ring); }

  DriveResult Do(BlockPacket p) override {
    QicTapePerform(&drive, board.ops(), &p);
    return Unpacked(p);
  }
};
