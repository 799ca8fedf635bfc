// What an AspiTape unit does with its drive: records in variable-block
// mode, header blocks in fixed-block mode, the drive's spaces, media polls,
// and the BLOCK_IO functions on them. Portable: the drive through
// devices/scsi/scsicommands.h, board memory through the StorageBoardOps the
// caller passes; the device type (devices/scsi/aspitape.cpp) reads and
// answers the packets and tells the board and the frame of media changes.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/board/x86records.h"
#include "devices/disk/storageboard.h"
#include "devices/scsi/scsicommands.h"

constexpr uint32_t ASPI_TAPE_BUFFER_SIZE = 64512;

enum AspiTapeDriveCode : uint32_t { ASPI_DRIVE_GENERIC = 0, ASPI_DRIVE_TZ30 = 1 };

constexpr uint32_t ASPI_MARK_UNKNOWN = 2;

struct AspiTapeDrive {
  ScsiTarget* scsi;  // its context is this record
  uint32_t logging;
  uint8_t logUnit;   // the bus log's unit byte
  uint32_t bufferSize;
  uint8_t* buffer;            // ASPI_TAPE_BUFFER_SIZE bytes
  uint32_t lastRecordBlocks;  // fixed mode: blocks of the record before the position
  uint32_t blockSize;         // 0 variable mode
  std::atomic<uint32_t> writeProtected;  // also read by the unit dialogs
  std::atomic<uint32_t> online;
  // Variable mode: whether the entry right before the drive's place is a
  // tape mark (ASPI_MARK_UNKNOWN after the drive spaced back). Fixed mode
  // reads it from lastRecordBlocks: a record of one block is a mark.
  uint32_t tapeMarkSeen;
  // A command failed where the drive cannot say where it left the tape:
  // reads, spaces, writes and marks answer 7 until a good rewind.
  uint32_t placeLost;
  std::atomic<uint32_t> deferred;  // 0, 1 the next command completes at once, 2 one is outstanding
  SenseSummary sense;
  uint32_t driveCode;
};

// Numbers header blocks, for all units.
extern uint32_t gAspiTapeHeaderCounter;

// The buffer (zeroed).
void AspiTapeDriveInit(AspiTapeDrive* drive, ScsiTarget* scsi);

// The sense data of the last command into drive->sense (with the drive's
// position for a TZ30).
void AspiTapeParseSense(AspiTapeDrive* drive);

// The target's completion: a command marked deferred completes at once and
// runs on; any other is waited for, its sense parsed and logged.
uint32_t AspiTapeCompletion(ScsiTarget* target);

// A media poll: whether the drive is ready, and its write protection when
// it is. True when online or writeProtected changed.
bool AspiTapePoll(AspiTapeDrive* drive);

// One BLOCK_IO request on the packet's fields; the status and the fields
// the function answers are set in it. True when online or writeProtected
// changed.
bool AspiTapePerform(AspiTapeDrive* drive, const StorageBoardOps* board, BlockPacket* packet);
