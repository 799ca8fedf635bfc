// The status pair of the disk types on the medium's side: what the unit
// dialogs read, and mounting and dismounting with new settings.
#include <cstring>

#include "core/util/memory.h"
#include "devices/disk/diskmedium.h"

namespace {

const char kInsufficientMemory[] = "Insufficient memory";

// A private copy of a name, null for an empty or absent one; false when
// memory is out.
bool CopyName(const char* name, char** out) {
  *out = nullptr;
  if (!name || !name[0]) return true;
  size_t n = strlen(name) + 1;
  *out = static_cast<char*>(TryAllocate(n));
  if (!*out) return false;
  memcpy(*out, name, n);
  return true;
}

// Stores the settings a dismounted unit keeps for its next mount.
char* StoreSettings(DiskMedium* m, const char* name, uint32_t writeProtect, uint32_t sizeBlocks,
                    uint32_t writeBack, uint32_t rx50) {
  m->writeProtect = m->operatorWriteProtect = writeProtect;
  if (m->isMemory) m->writeBack = writeBack;
  if (!m->isDrive) {
    m->sizeOption = sizeBlocks;
    m->rx50 = rx50;
    char* copy = nullptr;
    if (!CopyName(name, &copy)) return gImageFiles->LocalText(kInsufficientMemory);
    FreeMemory(m->name);
    m->name = copy;
  }
  return nullptr;
}

}  // namespace

uint32_t DiskQueryMedium(DiskMedium* m, int32_t* state, const char** name, uint32_t* writeProtect,
                         uint32_t* sizeBlocks, uint32_t* writeBack, uint32_t* rx50, uint32_t* notify) {
  if (state) *state = m->state;
  if (name) *name = m->name;
  if (writeProtect) *writeProtect = m->writeProtect;
  if (sizeBlocks) *sizeBlocks = m->sizeOption;
  if (writeBack) *writeBack = m->writeBack;
  if (rx50) *rx50 = m->rx50;
  if (notify) *notify = 0;
  uint32_t kind = m->isDrive ? UNIT_STATUS_DRIVE : m->isMemory ? UNIT_STATUS_MEMORY : 0;
  return UNIT_STATUS_DISK | UNIT_STATUS_CHANGEABLE | kind;
}

char* DiskChangeMedium(DiskMedium* m, int32_t* state, const char* name, uint32_t writeProtect,
                       uint32_t sizeBlocks, uint32_t writeBack, uint32_t rx50, bool* flagsChanged) {
  const int32_t oldState = m->state;
  const uint32_t oldWriteProtect = m->writeProtect;
  char* error = nullptr;
  if (m->state == DISK_DISMOUNTED) {
    error = StoreSettings(m, name, writeProtect, sizeBlocks, writeBack, rx50);
    if (!error && *state != DISK_DISMOUNTED) {
      if (m->isDrive) {
        m->buffer = static_cast<uint8_t*>(TryAllocate(DISK_TRANSFER_BUFFER_SIZE));
        if (!m->buffer) {
          error = gImageFiles->LocalText(kInsufficientMemory);
        } else {
          m->bufferSize = DISK_TRANSFER_BUFFER_SIZE;
          bool sizeChanged = false;
          RefreshDriveState(m, &sizeChanged);  // an empty drive mounts offline
        }
      } else if (!(m->isMemory ? OpenMemoryDisk(m) : OpenFileDisk(m))) {
        error = gImageFiles->LocalText(m->errorText ? m->errorText : "");
      }
    }
  } else if (*state == DISK_DISMOUNTED) {
    m->state = DISK_DISMOUNTED;
    if (m->isMemory && m->writeBack && m->name) error = WriteBackMemoryDisk(m);
    CloseDiskMedium(m);
    if (!error) error = StoreSettings(m, name, writeProtect, sizeBlocks, writeBack, rx50);
  }
  *flagsChanged = m->state != oldState || m->writeProtect != oldWriteProtect;
  *state = m->state;
  return error;
}
