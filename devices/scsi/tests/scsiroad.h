// The request road of the SCSI types' tests: the storage road fixture with
// the SCSI target simulator in place of the port driver.
#pragma once
#include <string>
#include <vector>

#include "core/framework/timer.h"
#include "devices/disk/blockstatus.h"
#include "devices/disk/tests/roadtest.h"
#include "sim/scsi/simscsiport.h"
#include "testsupport/heapreuse.h"

constexpr uint32_t BUF_OUT = J11_MEMORY_BASE + 0x10000, BUF_IN = J11_MEMORY_BASE + 0x40000;

inline BlockPacket Packet(uint16_t function, uint64_t offset = 0, uint32_t buffer = 0, uint32_t count = 0,
                          uint16_t word = 0, uint32_t done = 0) {
  BlockPacket p{};
  p.function = function;
  p.offset = offset;
  p.buffer = buffer;
  p.count = count;
  p.functionWord = word;
  p.done = done;
  return p;
}

inline std::string Pattern(size_t size, uint8_t seed) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>((i * 13 + seed) & 0xFF);
  return bytes;
}

struct ScsiRoad : RoadTest {
  // Types whose refused lines of an earlier test left units behind.
  explicit ScsiRoad(std::vector<DeviceType*> types) {
    SimScsiInstall();
    for (DeviceType* type : types) type->controllers = nullptr;
    ResumeTimerThread();
  }
  // No poll runs while the units are deleted.
  void TearDown() override {
    SuspendTimerThread();
    RoadTest::TearDown();
  }

  SimScsiTarget* Tape(const std::string& name, SimTapeMode mode, uint64_t earlyWarning = 63u << 20) {
    SimScsiSetup setup;
    setup.kind = SIM_SCSI_TAPE;
    setup.mode = mode;
    setup.file = dir.File(name + ".SIM");
    setup.earlyWarning = earlyWarning;
    return SimScsiAttach(name, -1, 0, setup);
  }
  SimScsiTarget* Disk(const std::string& name, uint32_t blocks) {
    SimScsiSetup setup;
    setup.file = dir.File(name + ".IMG");
    setup.blocks = blocks;
    return SimScsiAttach(name, -1, 0, setup);
  }
  std::string Put(const std::string& bytes) {
    PutJ11(BUF_OUT - J11_MEMORY_BASE, bytes);
    return bytes;
  }
  std::string Got(uint32_t count) { return GetJ11(BUF_IN - J11_MEMORY_BASE, count); }
  BlockPacket Write(Unit* unit, const std::string& record, uint16_t flags = 0) {
    Put(record);
    return Raise(unit, Packet(9, 0, BUF_OUT, static_cast<uint32_t>(record.size()), flags));
  }
  BlockPacket Read(Unit* unit, uint32_t count) { return Raise(unit, Packet(2, 0, BUF_IN, count)); }
  // Deletes a tape unit, which keeps its record, then serves a write that a
  // request thread took up before the exit: answered not ready once the
  // exit's rewind is done (by the exit, or by the request thread when the
  // last request had not quite let go of the unit), and nothing but that
  // rewind reaches the drive.
  void ExpectLateWriteRefused(Unit* unit, SimScsiTarget* t) {
    const uint32_t sent = SimScsiSent(t);
    EXPECT_FALSE(ReleaseFreesBlock(unit->privateRecord, [&] { Delete(unit); })) << "the record was freed";
    Put(Pattern(100, 3));
    EXPECT_EQ(Late(unit, Packet(9, 0, BUF_OUT, 100)).status, BLOCK_STATUS_NOT_READY);
    EXPECT_EQ(t->TapePosition(), 0u) << "the exit rewinds";
    EXPECT_EQ(SimScsiSent(t), sent + 1) << "the rewind alone";
  }
  BlockPacket Space(Unit* unit, uint16_t flags, uint32_t records, uint32_t files) {
    return Raise(unit, Packet(7, 0, records, files, flags));
  }
};
