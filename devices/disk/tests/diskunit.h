// Disk media for the tests: mounted on real files of a temporary folder.
#pragma once
#include <string>

#include "core/util/memory.h"
#include "devices/disk/blockstatus.h"
#include "devices/disk/diskmedium.h"
#include "devices/disk/tests/storagetest.h"
#include "testsupport/testing.h"

// Turns a few options into an opened disk medium and runs single transfers between it and a
// FakeBoard's memory. The options reach the medium before it is opened, and the outcome stays in
// opened for the test to check before it calls Do.
struct DiskSetup {
  enum Kind { FILE_DISK, MEMORY_DISK } kind = FILE_DISK;
  uint32_t sizeBlocks = 0;
  // Tests fill these by position: {kind, 800, 0, 1, 1} sets writeBack and rx50, so a new order
  // would silently change their meaning.
  uint32_t writeProtect = 0, writeBack = 0, rx50 = 0, flush = 0;
};

// Owns a medium; frees it at the end of the test.
class TestDisk {
 public:
  TestDisk(const std::string& path, DiskSetup setup) : m(NewDiskMedium()) {
    m->name = path.empty() ? nullptr : DuplicateString(path.c_str());
    m->isMemory = setup.kind == DiskSetup::MEMORY_DISK;
    m->sizeOption = setup.sizeBlocks;
    m->writeProtect = m->operatorWriteProtect = setup.writeProtect;
    m->writeBack = setup.writeBack;
    m->rx50 = setup.rx50;
    m->flush = setup.flush;
    opened = m->isMemory ? OpenMemoryDisk(m) : OpenFileDisk(m);
  }
  ~TestDisk() { FreeDiskMedium(m); }
  // A copy would free the same medium twice.
  TestDisk(const TestDisk&) = delete;
  TestDisk& operator=(const TestDisk&) = delete;

  struct Result {
    uint16_t status;
    uint32_t done;
    bool flagsChanged;
  };
  // The preset done comes back unchanged if DiskPerform never stores a count, which tells that
  // apart from a count of 0.
  Result Do(FakeBoard& board, uint16_t function, uint64_t offset, uint32_t address, uint32_t count,
            uint16_t fill = 0, uint32_t done = 0xD0D0D0D0) {
    bool flagsChanged = false, sizeChanged = false;
    uint16_t status = DiskPerform(m, board.ops(), function, offset, address, count, fill, &done, &flagsChanged,
                                  &sizeChanged);
    return {status, done, flagsChanged};
  }
  std::string Error() const { return m->errorText ? m->errorText : ""; }

  DiskMedium* m;
  bool opened;
};
