// Reading, writing and spacing records of a tape container.
#include <cstring>

#include "devices/tape/tapecontainer.h"
#include "devices/tape/tapeprotocol.h"

namespace {

// The most bytes a read of count stored bytes can hand to the board.
uint32_t BoardBytesOfRead(uint32_t count, uint16_t flags) {
  uint32_t n = flags & TAPE_FLAG_NIBBLES ? (count + 1) / 2 : count;
  if ((flags & TAPE_FLAG_SWAP) && n % 2) n++;
  return n;
}

// Walks the write loop without moving data: the record's stored length and
// the board bytes it reads.
void PlanWrite(uint32_t count, uint16_t flags, uint32_t* stored, uint32_t* boardBytes) {
  *stored = *boardBytes = 0;
  while (*stored < count) {
    uint32_t k = count - *stored < TAPE_BUFFER_SIZE ? count - *stored : TAPE_BUFFER_SIZE;
    if (flags & TAPE_FLAG_NIBBLES) k /= 2;
    uint32_t packed = k;
    if ((flags & TAPE_FLAG_SWAP) && packed % 2 && packed < TAPE_BUFFER_SIZE) packed++;
    if (flags & TAPE_FLAG_NIBBLES) packed *= 2;
    *boardBytes += k;
    *stored += packed;
  }
}

// A record that was not written whole is not on the tape: the TAP file
// ends where it began (the records it was written over were cut off before
// its first byte), so that file offset, position and index stay in step.
// Best effort: the write's own failure is what is reported.
void DropPartialRecord(FileTapeMedium* m, uint64_t recordStart) {
  m->tapOffset = recordStart;
  uint32_t error = 0;
  gImageFiles->SetLength(m->tapHandle, recordStart, &error);
}

// Writing at a position before the end cuts off the records from there on.
// The index is cut first, and the TAP file after it: a program killed part
// way then leaves no entry whose bytes are gone or are being written over.
uint16_t CutTape(FileTapeMedium* m) {
  if (m->position >= m->recordCount) return BLOCK_STATUS_OK;
  uint32_t error = 0;
  if (!gImageFiles->SetLength(m->tixHandle, 2ull * m->position, &error)) {
    return TapeFileStatus(m, false, 0, 0, error, true);
  }
  m->recordCount = m->position;
  if (!gImageFiles->SetLength(m->tapHandle, m->tapOffset, &error)) {
    return TapeFileStatus(m, false, 0, 0, error, true);
  }
  return BLOCK_STATUS_OK;
}

// Writes the record's bytes at the TAP offset, the records from there on
// cut off before the first byte goes over them; a record that fails before
// reaching the file leaves the tape as it was. *written tells whether any
// write reached the file.
uint16_t WriteRecordData(FileTapeMedium* m, const StorageBoardOps* board, uint16_t flags, uint32_t address,
                         uint32_t count, bool pad, uint32_t padLength, uint32_t* done, bool* written) {
  uint32_t from = address;
  uint64_t at = m->tapOffset;
  while (*done < count) {
    uint32_t k = count - *done < TAPE_BUFFER_SIZE ? count - *done : TAPE_BUFFER_SIZE;
    if (flags & TAPE_FLAG_NIBBLES) k /= 2;
    if (!board->ReadMemory(from, m->buffer, k)) return BLOCK_STATUS_ERROR;
    from += k;
    const uint32_t packed = PackTapeData(m->buffer, k, TAPE_BUFFER_SIZE, flags);
    if (!*written) {
      uint16_t status = CutTape(m);
      if (status != BLOCK_STATUS_OK) return status;
    }
    uint32_t moved = 0, error = 0;
    *written = true;
    bool ok = gImageFiles->WriteAt(m->tapHandle, at, m->buffer, packed, &moved, &error);
    at += moved;
    uint16_t status = TapeFileStatus(m, ok, moved, packed, error, true);
    if (status != BLOCK_STATUS_OK) return status;
    *done += packed;
  }
  if (pad) {
    memset(m->buffer, 0, TAPE_BUFFER_SIZE);
    while (*done < padLength) {
      const uint32_t piece = padLength - *done < TAPE_BUFFER_SIZE ? padLength - *done : TAPE_BUFFER_SIZE;
      uint32_t moved = 0, error = 0;
      *written = true;
      bool ok = gImageFiles->WriteAt(m->tapHandle, at, m->buffer, piece, &moved, &error);
      at += moved;
      uint16_t status = TapeFileStatus(m, ok, moved, piece, error, true);
      if (status != BLOCK_STATUS_OK) return status;
      *done += piece;
    }
  }
  m->tapOffset = at;
  return BLOCK_STATUS_OK;
}

// The TAP file's length. A container damaged outside the program may hold
// fewer bytes than its index lists (or more: bytes after the last record
// are no record's and are written over).
uint16_t TapLength(FileTapeMedium* m, uint64_t* length) {
  uint32_t error = 0;
  bool ok = gImageFiles->Length(m->tapHandle, length, &error);
  return TapeFileStatus(m, ok, 0, 0, error, false);
}

// A record whose bytes the TAP file does not hold whole cannot be read: a
// read fault.
uint16_t RecordMissing(FileTapeMedium* m) {
  m->lastError = 30;
  return BLOCK_STATUS_ERROR;
}

// A record or tape mark goes where the record before it ends. Where the
// TAP file ends before that, writing there would fill the gap with zeros
// that the index then lists as record bytes: refused, nothing changed.
uint16_t CheckWritePlace(FileTapeMedium* m) {
  uint64_t length = 0;
  uint16_t status = TapLength(m, &length);
  if (status != BLOCK_STATUS_OK) return status;
  return m->tapOffset > length ? RecordMissing(m) : BLOCK_STATUS_OK;
}

}  // namespace

uint16_t ReadTapeRecord(FileTapeMedium* m, const StorageBoardOps* board, uint16_t function, uint16_t flags,
                        uint32_t address, uint32_t count, uint32_t* done) {
  *done = 0;
  if (count == 0 || count > TAPE_MAX_RECORD) return BLOCK_STATUS_BAD_REQUEST;
  if (!BoardRangeFits(address, BoardBytesOfRead(count, flags))) return BLOCK_STATUS_BAD_REQUEST;
  if (m->position == m->recordCount) return BLOCK_STATUS_ERROR;
  uint64_t tapLength = 0;
  uint16_t status = TapLength(m, &tapLength);
  if (status != BLOCK_STATUS_OK) return status;
  uint16_t length = 0;
  status = TapeEntry(m, m->position, &length);
  if (status == BLOCK_STATUS_OK) status = TapeGoTo(m, m->position + 1);
  if (status != BLOCK_STATUS_OK) return status;
  if (length == 0) return BLOCK_STATUS_TAPEMARK;
  // The position has passed the record, and so has the offset, whatever
  // becomes of its data below: a failure part way, a file that lacks the
  // bytes, a long record or a difference leave the two in step.
  uint64_t at = m->tapOffset;
  m->tapOffset += length;
  // Nothing of a record the file does not hold whole is handed over, also
  // when the count would take only the bytes that are there.
  if (m->tapOffset > tapLength) return RecordMissing(m);
  const uint32_t n = length < count ? length : count;
  uint32_t to = address;
  while (*done < n) {
    const uint32_t piece = n - *done < TAPE_BUFFER_SIZE ? n - *done : TAPE_BUFFER_SIZE;
    uint32_t moved = 0, error = 0;
    bool ok = gImageFiles->ReadAt(m->tapHandle, at, m->buffer, piece, &moved, &error);
    at += moved;
    status = TapeFileStatus(m, ok, moved, piece, error, false);
    if (status != BLOCK_STATUS_OK) return status;
    const uint32_t unpacked = UnpackTapeData(m->buffer, piece, TAPE_BUFFER_SIZE, flags);
    if (function == TAPE_FN_COMPARE) {
      int32_t r = board->CompareMemory(to, m->buffer, unpacked);
      if (r != 0) {
        uint32_t differs = r > 0 ? static_cast<uint32_t>(r - 0x10000) : 0;
        if (flags & TAPE_FLAG_NIBBLES) differs *= 2;
        *done += differs;
        return BLOCK_STATUS_COMPARE;
      }
    } else if (function != TAPE_FN_CHECK && !board->WriteMemory(to, m->buffer, unpacked)) {
      return BLOCK_STATUS_ERROR;
    }
    to += unpacked;
    *done += piece;
  }
  if (length <= count) return BLOCK_STATUS_OK;
  *done = length;
  return function == TAPE_FN_COMPARE ? BLOCK_STATUS_COMPARE : BLOCK_STATUS_LONG_RECORD;
}

uint16_t WriteTapeRecord(FileTapeMedium* m, const StorageBoardOps* board, uint16_t flags, uint32_t address,
                         uint32_t count, uint32_t* done) {
  const uint32_t padLength = *done;
  *done = 0;
  if (count == 0 || count > TAPE_MAX_RECORD) return BLOCK_STATUS_BAD_REQUEST;
  if (m->writeProtect) return BLOCK_STATUS_WRITE_PROTECTED;
  // With nibble packing the count is of stored bytes, two per board byte:
  // an odd count names half a byte (and would never be reached).
  if ((flags & TAPE_FLAG_NIBBLES) && count % 2) return BLOCK_STATUS_BAD_REQUEST;
  // A record the index cannot hold in a u16 would put TAP and TIX out of step.
  uint32_t stored = 0, boardBytes = 0;
  PlanWrite(count, flags, &stored, &boardBytes);
  const bool pad = (flags & TAPE_FLAG_PAD) && padLength > stored;
  if (stored > TAPE_MAX_RECORD || (pad && padLength > TAPE_MAX_RECORD)) return BLOCK_STATUS_BAD_REQUEST;
  if (!BoardRangeFits(address, boardBytes)) return BLOCK_STATUS_BAD_REQUEST;
  uint16_t status = CheckWritePlace(m);
  if (status != BLOCK_STATUS_OK) return status;
  const uint64_t recordStart = m->tapOffset;
  bool written = false;
  status = WriteRecordData(m, board, flags, address, count, pad, padLength, done, &written);
  if (status == BLOCK_STATUS_OK) {
    status = AppendTapeRecord(m, static_cast<uint16_t>(*done));
    if (status == BLOCK_STATUS_OK || status == BLOCK_STATUS_EOT) return status;
  }
  if (written) DropPartialRecord(m, recordStart);
  return status;
}

uint16_t WriteTapeMark(FileTapeMedium* m) {
  uint16_t status = CheckWritePlace(m);
  return status == BLOCK_STATUS_OK ? AppendTapeRecord(m, 0) : status;
}

uint16_t AppendTapeRecord(FileTapeMedium* m, uint16_t length) {
  const uint32_t p = m->position;
  uint16_t status = TapeGoTo(m, p);
  if (status != BLOCK_STATUS_OK) return status;
  // A tape mark (or a record of no bytes) cuts the tape here; a record with
  // data cut it before its first byte, and nothing is left to cut.
  status = CutTape(m);
  if (status != BLOCK_STATUS_OK) return status;
  uint32_t error = 0;
  // The entry goes to the file at once: a record reported written stays on
  // the tape also when the program is killed before the next rewind.
  const uint8_t entry[2] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  uint32_t moved = 0;
  bool ok = gImageFiles->WriteAt(m->tixHandle, 2ull * p, entry, 2, &moved, &error);
  status = TapeFileStatus(m, ok, moved, 2, error, true);
  if (status != BLOCK_STATUS_OK) return status;
  memcpy(m->indexPage + 2 * (p % TAPE_INDEX_PAGE_ENTRIES), entry, 2);
  m->recordCount = p + 1;
  // The next access loads the page it needs.
  m->position = p + 1;
  if (m->eotReported) return BLOCK_STATUS_OK;
  const uint64_t unit = m->allocationUnit ? m->allocationUnit : 1;
  const uint64_t used = (unit + 2ull * m->recordCount + 11) / unit + (unit + m->tapOffset + 65534) / unit;
  if (used < m->capacityUnits) return BLOCK_STATUS_OK;
  m->eotReported = 1;
  return BLOCK_STATUS_EOT;
}

uint16_t SpaceTapeRecords(FileTapeMedium* m, uint16_t flags, uint32_t* records, uint32_t* files) {
  const uint32_t recordTarget = *records;
  const uint32_t fileTarget = flags & TAPE_FLAG_PAD ? 0 : *files;
  uint32_t& recordsSpaced = *records;
  uint32_t& filesSpaced = *files;
  recordsSpaced = filesSpaced = 0;
  uint16_t status = BLOCK_STATUS_OK;
  if (flags & TAPE_FLAG_SWAP) {
    m->eotReported = 0;
    if ((status = RewindTape(m)) != BLOCK_STATUS_OK) return status;
  }
  uint64_t tapLength = 0;
  if ((status = TapLength(m, &tapLength)) != BLOCK_STATUS_OK) return status;
  const bool reverse = flags & TAPE_FLAG_REVERSE;
  const bool doubleMarkMode = (flags & 0x8C) == TAPE_FLAG_DOUBLE_MARK;
  bool previousWasMark = false;
  if (doubleMarkMode && m->position > 0) {
    uint16_t length = 0;
    const uint32_t here = m->position;
    if ((status = TapeEntry(m, here - 1, &length)) != BLOCK_STATUS_OK) return status;
    if ((status = TapeGoTo(m, here)) != BLOCK_STATUS_OK) return status;
    previousWasMark = length == 0;
  }
  for (;;) {
    if (filesSpaced == fileTarget && recordsSpaced == recordTarget) return BLOCK_STATUS_OK;
    // A sparse index may hold billions of entries: the exit does not wait
    // for them.
    if (m->closing.load(std::memory_order_relaxed)) return BLOCK_STATUS_NOT_READY;
    uint16_t length = 0;
    uint64_t recordEnd = m->tapOffset;
    if (reverse) {
      if (m->position == 0) return BLOCK_STATUS_BOT;
      if ((status = TapeEntry(m, m->position - 1, &length)) != BLOCK_STATUS_OK) return status;
      if ((status = TapeGoTo(m, m->position - 1)) != BLOCK_STATUS_OK) return status;
      m->tapOffset -= length;
    } else {
      if (m->position == m->recordCount) return BLOCK_STATUS_EOT;
      if ((status = TapeEntry(m, m->position, &length)) != BLOCK_STATUS_OK) return status;
      if ((status = TapeGoTo(m, m->position + 1)) != BLOCK_STATUS_OK) return status;
      m->tapOffset += length;
      recordEnd = m->tapOffset;
    }
    // A record the TAP file does not hold whole is passed as a read passes
    // it, and ends the spacing as a fault.
    if (length && recordEnd > tapLength) return RecordMissing(m);
    const bool mark = length == 0;
    if (mark) {
      if (doubleMarkMode && previousWasMark) {
        // The logical end of tape: stop between the two marks.
        if ((status = TapeGoTo(m, m->position - 1)) != BLOCK_STATUS_OK) return status;
        return BLOCK_STATUS_DOUBLE_MARK;
      }
      previousWasMark = true;
    } else {
      previousWasMark = false;
    }
    if (filesSpaced < fileTarget) {
      if (mark) filesSpaced++;
    } else {
      if (mark && !(flags & TAPE_FLAG_PAD)) return BLOCK_STATUS_TAPEMARK;
      recordsSpaced++;
    }
  }
}
