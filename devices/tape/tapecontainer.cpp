// Mounting and closing a tape container, its index page cache and rewind.
#include "devices/tape/tapecontainer.h"

#include <cstring>
#include <new>

#include "core/log/syserror.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "devices/disk/blockstatus.h"

namespace {

const char kInsufficientMemory[] = "Insufficient memory";

// Frees the old text before copying the new one, so text must not be m->errorText itself.
// FileTapeCreate reads kind to pick the option it points at: 1 means the size option, anything
// else the name.
void SetError(FileTapeMedium* m, const char* text, uint16_t kind) {
  FreeSystemErrorText(m->errorText);
  m->errorText = gImageFiles->LocalText(text);
  m->errorKind = kind;
}

// Works at any stage of a mount and may run twice: absent handles are skipped and every pointer is
// cleared. The names, the error text and recordCount stay.
void CloseFiles(FileTapeMedium* m) {
  if (m->tapHandle) gImageFiles->Close(m->tapHandle);
  if (m->tixHandle) gImageFiles->Close(m->tixHandle);
  m->tapHandle = m->tixHandle = nullptr;
  FreeMemory(m->buffer);
  FreeMemory(m->indexPage);
  m->buffer = m->indexPage = nullptr;
  m->bufferSize = 0;
  m->cachedPage = TAPE_NO_PAGE;
  m->state = -1;
}

bool Fail(FileTapeMedium* m, const char* text, uint16_t kind) {
  SetError(m, text, kind);
  CloseFiles(m);
  return false;
}

// What the mount found of the TAP and TIX files, so that a refused mount
// leaves them so: a file it made is deleted again.
struct PairFound {
  ImageFound tap = {false, IMAGE_LENGTH_UNKNOWN}, tix = {false, IMAGE_LENGTH_UNKNOWN};
};

bool Refuse(FileTapeMedium* m, const PairFound& found, const char* text, uint16_t kind) {
  CloseImageAsFound(m->tapHandle, m->tapName, found.tap);
  CloseImageAsFound(m->tixHandle, m->tixName, found.tix);
  // CloseImageAsFound has already dealt with both handles. They are cleared here because Fail goes
  // on to CloseFiles, which would close them a second time.
  m->tapHandle = m->tixHandle = nullptr;
  return Fail(m, text, kind);
}

bool RefuseHost(FileTapeMedium* m, const PairFound& found, uint32_t error) {
  char text[512];
  HostErrorText(error, text, sizeof text);
  return Refuse(m, found, text, 0);
}

// Opens one file of the pair, made when missing, and reads its length.
bool OpenOne(FileTapeMedium* m, const char* path, ImageFile** handle, ImageFound* found, const PairFound& pair) {
  uint32_t error = 0;
  ImageAccess access = m->writeProtect ? IMAGE_READ : IMAGE_READ_WRITE;
  // A writable mount lets others only read the file; a write-protected one also tolerates other
  // writers.
  ImageShare share = m->writeProtect ? IMAGE_SHARE_READ_WRITE : IMAGE_SHARE_READ;
  *handle = OpenImageFile(path, access, share, true, IMAGE_RANDOM_ACCESS, found, &error);
  // The caller passes found as a member of pair, so what the open recorded there is already
  // visible to the refusal, which also undoes the other file.
  if (!*handle) return RefuseHost(m, pair, error);
  if (!gImageFiles->IsDiskFile(*handle)) return Refuse(m, pair, "Not a disk file", 0);
  uint64_t length = 0;
  if (!gImageFiles->Length(*handle, &length, &error)) return RefuseHost(m, pair, error);
  found->length = length;
  return true;
}

// Makes the page that holds entry e the cached one.
uint16_t LoadPage(FileTapeMedium* m, uint32_t e) {
  const uint32_t page = e / TAPE_INDEX_PAGE_ENTRIES;
  if (page == m->cachedPage) return BLOCK_STATUS_OK;
  m->cachedPage = TAPE_NO_PAGE;  // until the page has been read whole
  // Entries past the end of the index therefore read as length 0, not as leftovers of the page
  // cached before.
  memset(m->indexPage, 0, TAPE_INDEX_PAGE_BYTES);
  const uint64_t pageOffset = static_cast<uint64_t>(page) * TAPE_INDEX_PAGE_BYTES;
  const uint64_t total = 2ull * m->recordCount;
  // The position may stand just after the last record, on a page with nothing in the file. With 3
  // records total is 6, so page 0 reads 6 bytes; with none, 0 > 0 fails and the zeroed page serves
  // without a file call.
  if (total > pageOffset) {
    uint32_t bytes = total - pageOffset < TAPE_INDEX_PAGE_BYTES ? static_cast<uint32_t>(total - pageOffset)
                                                                : TAPE_INDEX_PAGE_BYTES;
    uint32_t moved = 0, error = 0;
    bool ok = gImageFiles->ReadAt(m->tixHandle, pageOffset, m->indexPage, bytes, &moved, &error);
    uint16_t status = TapeFileStatus(m, ok, moved, bytes, error, false);
    if (status != BLOCK_STATUS_OK) return status;
  }
  m->cachedPage = page;
  return BLOCK_STATUS_OK;
}

}  // namespace

// A transfer that succeeds but moves too few bytes is an error too. lastError changes only on
// failure, so read it only after a status other than OK.
uint16_t TapeFileStatus(FileTapeMedium* m, bool ok, uint32_t moved, uint32_t wanted, uint32_t error, bool write) {
  if (!ok) {
    m->lastError = error;
    return HostErrorStatus(error);
  }
  if (moved >= wanted) return BLOCK_STATUS_OK;
  m->lastError = write ? 29 : 30;  // write fault, read fault
  return BLOCK_STATUS_ERROR;
}

FileTapeMedium* NewFileTapeMedium() {
  void* memory = Allocate(sizeof(FileTapeMedium));
  FileTapeMedium* m = new (memory) FileTapeMedium();
  m->state = -1;
  m->cachedPage = TAPE_NO_PAGE;
  return m;
}

void FreeFileTapeMedium(FileTapeMedium* m) {
  if (!m) return;
  CloseFiles(m);
  FreeMemory(m->tapName);
  FreeMemory(m->tixName);
  FreeSystemErrorText(m->errorText);
  m->~FileTapeMedium();
  FreeMemory(m);
}

bool SetTapeNames(FileTapeMedium* m, const char* name) {
  char* tap = nullptr;
  char* tix = nullptr;
  if (name && name[0]) {
    // The 5 covers a dot, three letters and the terminating NUL: "T" needs 6 bytes for "T.TAP".
    const size_t size = strlen(name) + 5;  // room for a longer extension
    tap = static_cast<char*>(TryAllocate(size));
    tix = static_cast<char*>(TryAllocate(size));
    if (!tap || !tix) {
      FreeMemory(tap);
      FreeMemory(tix);
      return false;
    }
    ReplaceExtension(tap, size, name, "TAP");
    ReplaceExtension(tix, size, name, "TIX");
  }
  // The old names go only once both new ones exist, so a failed allocation leaves the pair
  // unchanged. A null or empty name clears both, and OpenFileTape then refuses to mount.
  FreeMemory(m->tapName);
  FreeMemory(m->tixName);
  m->tapName = tap;
  m->tixName = tix;
  return true;
}

// Loads the page first, so a failed read leaves the position where it was. tapOffset is not
// touched: the caller must move it to match.
uint16_t TapeGoTo(FileTapeMedium* m, uint32_t e) {
  uint16_t status = LoadPage(m, e);
  if (status == BLOCK_STATUS_OK) m->position = e;
  return status;
}

uint16_t TapeEntry(FileTapeMedium* m, uint32_t e, uint16_t* length) {
  uint16_t status = LoadPage(m, e);
  if (status != BLOCK_STATUS_OK) return status;
  // Entries are two bytes, low byte first: 0x34 0x02 gives 0x0234, a record of 564 bytes.
  const uint8_t* at = m->indexPage + 2 * (e % TAPE_INDEX_PAGE_ENTRIES);
  *length = static_cast<uint16_t>(at[0] | at[1] << 8);
  return BLOCK_STATUS_OK;
}

uint16_t RewindTape(FileTapeMedium* m) {
  uint16_t status = TapeGoTo(m, 0);
  if (status == BLOCK_STATUS_OK) m->tapOffset = 0;
  return status;
}

bool OpenFileTape(FileTapeMedium* m) {
  m->state = -1;
  if (!m->tapName || !m->tixName) return Fail(m, "Must specify /Name option", 0);
  for (const char* path : {m->tapName, m->tixName}) {
    if (const char* refusal = ImageAttributeError(path, m->writeProtect)) return Fail(m, refusal, 0);
  }
  PairFound found;
  if (!OpenOne(m, m->tapName, &m->tapHandle, &found.tap, found)) return false;
  if (!OpenOne(m, m->tixName, &m->tixHandle, &found.tix, found)) return false;
  const uint64_t tapLength = found.tap.length, tixLength = found.tix.length;
  m->buffer = static_cast<uint8_t*>(TryAllocate(TAPE_BUFFER_SIZE));
  m->indexPage = static_cast<uint8_t*>(TryAllocate(TAPE_INDEX_PAGE_BYTES));
  if (!m->buffer || !m->indexPage) return Refuse(m, found, kInsufficientMemory, 2);
  m->bufferSize = TAPE_BUFFER_SIZE;
  m->cachedPage = TAPE_NO_PAGE;
  m->eotReported = 0;
  // Must be set before the rewind, since LoadPage limits its read by it. An odd last byte is
  // ignored: 7 bytes make 3 records.
  m->recordCount = static_cast<uint32_t>(tixLength / 2);
  if (RewindTape(m) != BLOCK_STATUS_OK) return RefuseHost(m, found, m->lastError);
  if (m->maxSizeKB) {
    m->allocationUnit = 1024;
    m->capacityUnits = m->maxSizeKB;
  } else {
    uint32_t clusterBytes = 0, error = 0;
    uint64_t freeClusters = 0;
    if (!gImageFiles->VolumeSpace(m->tapName, &clusterBytes, &freeClusters, &error)) {
      return RefuseHost(m, found, error);
    }
    const uint64_t unit = clusterBytes ? clusterBytes : 1;
    // Each file is rounded up to whole clusters. With 512-byte clusters, a 6-byte TIX, a 1000-byte
    // TAP and 10 free clusters give 1 + 2 + 10 = 13 units.
    const uint64_t units = (tixLength + unit - 1) / unit + (tapLength + unit - 1) / unit + freeClusters;
    m->allocationUnit = static_cast<uint32_t>(unit);
    m->capacityUnits = units > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(units);
  }
  m->state = 1;
  return true;
}

char* CloseFileTape(FileTapeMedium* m) {
  char* error = nullptr;
  // Rewinding may have to read page 0 again and so can fail. The files are closed regardless, and
  // the caller frees the returned text with FreeSystemErrorText.
  if (m->tapHandle && m->tixHandle && RewindTape(m) != BLOCK_STATUS_OK) {
    error = LocalHostErrorText(m->lastError);
  }
  CloseFiles(m);
  m->position = 0;
  m->tapOffset = 0;
  m->eotReported = 0;
  return error;
}
