// The BLOCK_IO functions of disk units: read, compare, check and write
// between the medium and board memory, in one piece where the medium allows
// it and otherwise in chunks through the unit's transfer buffer.
#include <cstring>

#include "core/util/fields.h"
#include "devices/disk/blockstatus.h"
#include "devices/disk/diskmedium.h"

namespace {

struct Transfer {
  DiskMedium* medium;
  const StorageBoardOps* board;
  uint16_t function;
  uint64_t offset;
  uint32_t address;
  uint32_t count;
  uint16_t fill;
  uint32_t* done;
};

bool IsFile(const DiskMedium* m) { return !m->isMemory && !m->isDrive; }

// Host errors of a transfer: a drive answers 7; a file 6, 8 or 7 by error.
uint16_t HostStatus(const DiskMedium* m, uint32_t error) {
  return m->isDrive ? BLOCK_STATUS_ERROR : HostErrorStatus(error);
}

// Reads k blocks at block b of a file or drive into the transfer buffer;
// bytes past the end of the file read as zeros. *available is how many bytes the medium had.
uint16_t ReadBlocks(DiskMedium* m, uint32_t b, uint32_t k, uint32_t* available) {
  const uint32_t bytes = k * DISK_BLOCK_SIZE;
  const uint64_t at = static_cast<uint64_t>(b) * DISK_BLOCK_SIZE;
  uint32_t moved = 0, error = 6;  // no handle: as an invalid handle
  if (!m->handle || !gImageFiles->ReadAt(m->handle, at, m->buffer, bytes, &moved, &error)) {
    return HostStatus(m, error);
  }
  memset(m->buffer + moved, 0, bytes - moved);
  *available = moved;
  return BLOCK_STATUS_OK;
}

// The next multiple of fill above used bytes, counted from the chunk's first
// block, but never past limit (the bytes that will be written).
uint64_t FillEnd(uint64_t used, uint16_t fill, uint64_t limit) {
  uint64_t end = fill ? (used + fill - 1) / fill * fill : limit;
  return end < limit ? end : limit;
}

uint16_t DiskReadFunctions(Transfer& t) {
  DiskMedium* m = t.medium;
  uint32_t& done = *t.done;
  if (m->isMemory && !m->rx50) {
    const uint8_t* from = m->buffer + t.offset;
    if (t.function == DISK_COMPARE) {
      int32_t r = t.board->CompareMemory(t.address, from, t.count);
      if (r == 0) {
        done = t.count;
        return BLOCK_STATUS_OK;
      }
      if (r > 0) done = static_cast<uint32_t>(r - 0x10000);
      return BLOCK_STATUS_COMPARE;
    }
    if (t.function != DISK_CHECK && !t.board->WriteMemory(t.address, from, t.count)) return BLOCK_STATUS_ERROR;
    done = t.count;
    return BLOCK_STATUS_OK;
  }
  if (IsFile(m) && !m->rx50 && t.function != DISK_COMPARE && t.function != DISK_CHECK) {
    if (uint8_t* direct = MappedRange(t.board, t.address, t.count)) {
      uint32_t moved = 0, error = 0;
      if (!gImageFiles->ReadAt(m->handle, t.offset, direct, t.count, &moved, &error)) return HostStatus(m, error);
      if (moved < t.count) return BLOCK_STATUS_ERROR;
      done = t.count;
      return BLOCK_STATUS_OK;
    }
  }
  const uint32_t chunk = m->rx50 ? DISK_BLOCK_SIZE : DISK_TRANSFER_BUFFER_SIZE;
  uint32_t b = static_cast<uint32_t>(t.offset / DISK_BLOCK_SIZE);
  uint32_t s = static_cast<uint32_t>(t.offset % DISK_BLOCK_SIZE);
  uint32_t n = chunk - s, k = chunk / DISK_BLOCK_SIZE;
  while (done < t.count) {
    if (m->rx50) b = Rx50PhysicalBlock(static_cast<uint32_t>((t.offset + done) / DISK_BLOCK_SIZE));
    if (n > t.count - done) {
      n = t.count - done;
      k = (n + s + DISK_BLOCK_SIZE - 1) / DISK_BLOCK_SIZE;
    }
    uint32_t available = 0;
    const uint8_t* piece;
    if (m->isMemory) {
      const uint64_t at = static_cast<uint64_t>(b) * DISK_BLOCK_SIZE;
      if (at + DISK_BLOCK_SIZE > m->size) return BLOCK_STATUS_BAD_REQUEST;
      piece = m->buffer + at + s;
    } else {
      uint16_t status = ReadBlocks(m, b, k, &available);
      if (status != BLOCK_STATUS_OK) return status;
      if (available < s + n) return BLOCK_STATUS_ERROR;  // the file ends before the medium's size
      piece = m->buffer + s;
    }
    if (t.function == DISK_COMPARE) {
      int32_t r = t.board->CompareMemory(t.address + done, piece, n);
      if (r != 0) {
        if (r > 0) done += static_cast<uint32_t>(r - 0x10000);
        return BLOCK_STATUS_COMPARE;
      }
    } else if (t.function != DISK_CHECK && !t.board->WriteMemory(t.address + done, piece, n)) {
      return BLOCK_STATUS_ERROR;
    }
    done += n;
    b += k;
    n += s;
    s = 0;
  }
  return BLOCK_STATUS_OK;
}

uint16_t DiskWriteFunctions(Transfer& t) {
  DiskMedium* m = t.medium;
  uint32_t& done = *t.done;
  uint32_t error = 0, moved = 0;
  if (IsFile(m) && !m->rx50 && t.offset % DISK_BLOCK_SIZE == 0 && t.count % DISK_BLOCK_SIZE == 0) {
    if (uint8_t* direct = MappedRange(t.board, t.address, t.count)) {
      if (!gImageFiles->WriteAt(m->handle, t.offset, direct, t.count, &moved, &error)) return HostStatus(m, error);
      if (moved < t.count) return BLOCK_STATUS_ERROR;
      if (m->flush && !gImageFiles->Flush(m->handle, &error)) return HostStatus(m, error);
      done = t.count;
      return BLOCK_STATUS_OK;
    }
  }
  if (m->isMemory && !m->rx50) {
    if (!t.board->ReadMemory(t.address, m->buffer + t.offset, t.count)) return BLOCK_STATUS_ERROR;
    if (t.fill) {
      // Zero fill counts from the start of the first block, and stops at the
      // end of the image.
      const uint64_t blockStart = t.offset - t.offset % DISK_BLOCK_SIZE;
      const uint64_t dataEnd = t.offset + t.count;
      const uint64_t end = blockStart + FillEnd(dataEnd - blockStart, t.fill, m->size - blockStart);
      if (end > dataEnd) memset(m->buffer + dataEnd, 0, static_cast<size_t>(end - dataEnd));
    }
    done = t.count;
    return BLOCK_STATUS_OK;
  }
  const uint32_t chunk = m->rx50 ? DISK_BLOCK_SIZE : DISK_TRANSFER_BUFFER_SIZE;
  uint32_t b = static_cast<uint32_t>(t.offset / DISK_BLOCK_SIZE);
  uint32_t s = static_cast<uint32_t>(t.offset % DISK_BLOCK_SIZE);
  uint32_t n = chunk - s, k = chunk / DISK_BLOCK_SIZE;
  while (done < t.count) {
    if (m->rx50) b = Rx50PhysicalBlock(static_cast<uint32_t>((t.offset + done) / DISK_BLOCK_SIZE));
    if (n > t.count - done) {
      n = t.count - done;
      k = (n + s + DISK_BLOCK_SIZE - 1) / DISK_BLOCK_SIZE;
    }
    const uint32_t span = k * DISK_BLOCK_SIZE;  // the bytes written back
    if (m->isMemory) {
      const uint64_t at = static_cast<uint64_t>(b) * DISK_BLOCK_SIZE;
      if (at + DISK_BLOCK_SIZE > m->size) return BLOCK_STATUS_BAD_REQUEST;
      uint8_t* block = m->buffer + at;
      if (!t.board->ReadMemory(t.address + done, block + s, n)) return BLOCK_STATUS_ERROR;
      const uint64_t end = FillEnd(s + n, t.fill, DISK_BLOCK_SIZE);
      if (end > s + n) memset(block + s + n, 0, static_cast<size_t>(end - (s + n)));
    } else {
      if (s != 0 || n % DISK_BLOCK_SIZE != 0) {
        uint32_t available = 0;  // the bytes around the data stay
        uint16_t status = ReadBlocks(m, b, k, &available);
        if (status != BLOCK_STATUS_OK) return status;
      }
      if (!t.board->ReadMemory(t.address + done, m->buffer + s, n)) return BLOCK_STATUS_ERROR;
      const uint64_t end = FillEnd(s + n, t.fill, span);
      if (end > s + n) memset(m->buffer + s + n, 0, static_cast<size_t>(end - (s + n)));
      error = 6;
      if (!m->handle ||
          !gImageFiles->WriteAt(m->handle, static_cast<uint64_t>(b) * DISK_BLOCK_SIZE, m->buffer, span, &moved, &error)) {
        return HostStatus(m, error);
      }
      if (moved < span) return BLOCK_STATUS_ERROR;
      if (m->flush && !gImageFiles->Flush(m->handle, &error)) return HostStatus(m, error);
    }
    done += n;
    b += k;
    n += s;
    s = 0;
  }
  return BLOCK_STATUS_OK;
}

// Steps shared by reads and writes: the medium must be ready and the
// request must lie within the medium and within one board-memory space.
uint16_t Prepare(Transfer& t, bool write, bool* sizeChanged) {
  DiskMedium* m = t.medium;
  if (m->isDrive) {
    uint16_t status = RefreshDriveState(m, sizeChanged);
    if (status != BLOCK_STATUS_OK) return status;
  } else if (m->state == DISK_OFFLINE_STATE) {
    return BLOCK_STATUS_NOT_READY;
  }
  *t.done = 0;
  if (m->state != DISK_ONLINE_STATE) return BLOCK_STATUS_NOT_READY;
  if (write && m->writeProtect) return BLOCK_STATUS_WRITE_PROTECTED;
  if (!DiskRangeFits(t.offset, t.count, m->size) || !BoardRangeFits(t.address, t.count)) {
    return BLOCK_STATUS_BAD_REQUEST;
  }
  return BLOCK_STATUS_OK;
}

}  // namespace

uint16_t DiskPerform(DiskMedium* medium, const StorageBoardOps* board, uint16_t function,
                     uint64_t offset, uint32_t address, uint32_t count, uint16_t fill,
                     uint32_t* done, bool* flagsChanged, bool* sizeChanged) {
  *flagsChanged = false;
  *sizeChanged = false;
  // A dismounted unit answers everything with 8 and keeps its flags.
  if (medium->state == DISK_DISMOUNTED) return BLOCK_STATUS_NOT_READY;
  const int32_t oldState = medium->state;
  const uint32_t oldWriteProtect = medium->writeProtect;
  Transfer t{medium, board, function, offset, address, count, fill, done};
  uint16_t status = BLOCK_STATUS_OK;
  switch (function) {
    case DISK_ONLINE:
      if (medium->isDrive) {
        status = RefreshDriveState(medium, sizeChanged);
      } else {
        medium->state = DISK_ONLINE_STATE;
      }
      break;
    case DISK_OFFLINE:
      medium->state = DISK_OFFLINE_STATE;
      break;
    case DISK_READ:
    case DISK_READ_2:
    case DISK_COMPARE:
    case DISK_CHECK:
      status = Prepare(t, false, sizeChanged);
      if (status == BLOCK_STATUS_OK) status = DiskReadFunctions(t);
      break;
    case DISK_WRITE:
    case DISK_WRITE_2:
      status = Prepare(t, true, sizeChanged);
      if (status == BLOCK_STATUS_OK) status = DiskWriteFunctions(t);
      break;
    case 11:
    case 12:
      status = BLOCK_STATUS_ERROR;
      break;
    default:  // 6 to 8, 13 and above
      break;
  }
  uint32_t online = medium->state == DISK_ONLINE_STATE;
  UpdateMediaFlags(status, function, &online, &medium->writeProtect);
  // A request ending well (even a no-op function of 13 or above) shows only
  // that the host lets the unit write: the operator's protection stays.
  if (medium->operatorWriteProtect) medium->writeProtect = 1;
  if (!online && medium->state == DISK_ONLINE_STATE) medium->state = DISK_OFFLINE_STATE;
  *flagsChanged = medium->state != oldState || medium->writeProtect != oldWriteProtect;
  return status;
}
