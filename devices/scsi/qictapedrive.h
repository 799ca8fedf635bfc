// What a QICTAPE unit does with its drive: the ring of read-ahead blocks,
// header blocks, voided read-ahead, and the BLOCK_IO functions on them.
// Portable: the drive through devices/scsi/scsicommands.h, board memory
// through the StorageBoardOps the caller passes; the device type
// (devices/scsi/qictape.cpp) reads and answers the packets.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/board/x86records.h"
#include "devices/disk/storageboard.h"
#include "devices/scsi/scsicommands.h"

constexpr uint32_t QIC_RING_SLOTS = 40;
constexpr uint32_t QIC_READ_AHEAD_TARGET = 20;

struct QicTapeDrive {
  ScsiTarget* scsi;  // its context is this record
  uint32_t logging;
  uint8_t logUnit;   // the bus log's unit byte
  std::atomic<uint32_t> online;  // also read by the unit dialogs
  std::atomic<uint32_t> writeProtected;
  // Where the tape stands is not known (a rewind, load or write the drive
  // failed): reads, spaces and writes answer 7 until a good rewind.
  uint32_t lost;
  uint32_t deferred;  // 0, 1 the next command completes at once, 2 one is outstanding
  SenseSummary sense;
  uint8_t* ring;      // QIC_RING_SLOTS blocks
  uint32_t slotState[QIC_RING_SLOTS];
  // Where on tape (blocks from the beginning) a record written in place of
  // each slot's block starts: the block itself, or for a header that voided
  // blocks before it, the first of them.
  uint32_t slotPlace[QIC_RING_SLOTS];
  uint32_t nextPlace;  // the same for a record after the ring's last block
  uint32_t expectHeader;   // the drive stands where a header is due (at a record's end)
  uint32_t dataBlocksLeft;
  uint32_t stopReadAhead;  // 0 reading ahead, else why it stopped (qictapedrive.cpp)
  uint32_t readIndex;
  uint32_t writeIndex;
  uint32_t blockCounter;
  uint32_t closePending;  // blocks were written since the last filemark
};

// The ring (zeroed) and the first block expected a header.
void QicTapeDriveInit(QicTapeDrive* drive, ScsiTarget* scsi);

// The target's completion: a command marked deferred completes at once and
// runs on; any other is waited for, its sense parsed and logged.
uint32_t QicTapeCompletion(ScsiTarget* target);

// One BLOCK_IO request on the packet's fields; the status and the fields
// the function answers are set in it.
void QicTapePerform(QicTapeDrive* drive, const StorageBoardOps* board, BlockPacket* packet);
