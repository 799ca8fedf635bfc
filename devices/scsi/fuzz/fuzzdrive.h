// What the SCSI tape fuzz targets share: a drive that lies, a board that
// watches where it is written, and the checks made after every request.
// A failed check is a trap.
//
// The input is read front to back by one cursor: the requests of the
// PDP-11 and, as each command is sent, the drive's answer to it. Once the
// input is used up the drive answers every command with a failed request,
// as a lost device does, so every loop of the unit must end.
//
// A request: function (1 byte), flags (2), count (4), done (4), buffer (1:
// below 0x80 a J11 address in steps of 1 KB, else 4 bytes of BoardAddress
// follow).
// An answer: a mode byte: 0x80 the port refuses the call; else bits 0-1 the
// status (0 GOOD, 1 CHECK CONDITION, 2 BUSY, 3 a failed request), 0x04
// data follow for a command that reads (a kind byte: 0 raw bytes, a u16
// count of them first; 1 a QIC header of a u16 length, a discard byte and a
// 24-bit block number; 2 an AspiTape header of a u32 length and a u32 count
// of blocks before it; 3 a mode parameter byte 2), then with CHECK
// CONDITION sense byte 2 (flags and key) and four bytes of information.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/board/x86records.h"
#include "devices/disk/storageboard.h"
#include "devices/scsi/scsicommands.h"

// Starts a run on the input: the drive, its target and an empty board.
ScsiTarget* FuzzDriveOpen(const uint8_t* data, size_t size);
void FuzzDriveClose();

uint8_t FuzzTake8();
// The board the unit moves data with.
const StorageBoardOps* FuzzBoard();

// The next request's packet; false when the input is used up.
bool FuzzNextPacket(BlockPacket* packet);

// Around one request. Board writes are allowed only into the buffer of a
// read, allowance bytes of it. After it: no command was sent while another
// was outstanding, no more than a few once the drive only fails, and done
// and the space counts are within what was asked.
void FuzzBegin(const BlockPacket& packet, uint32_t allowance);
void FuzzEnd(const BlockPacket& asked, const BlockPacket& answered);
