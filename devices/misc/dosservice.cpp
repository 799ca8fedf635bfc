// The functions of the DOS-device service.
//
// Every field of a request block comes from the PDP-11's software, so a
// name is read within its count and always terminated, and no transfer,
// search result or file record reaches past the sized J11 memory: such a
// request gets DOS_INVALID and moves nothing.
#include "devices/misc/dosservice.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/board/boardaddress.h"
#include "core/board/boardmemory.h"
#include "core/util/strings.h"
#include "devices/misc/dosguest.h"
#include "devices/misc/doshost.h"

// The PDP-11's software reads these numbers; they are the run-time's.
static_assert(ENOENT == DOS_NOT_FOUND && EBADF == DOS_BAD_HANDLE && EFAULT == DOS_MISMATCH &&
              EINVAL == DOS_INVALID && EMFILE == DOS_NO_HANDLE && ENOSPC == DOS_NO_SPACE);

namespace {

using DosFunctionRun = void (*)(DosService* dos, DosRequest* r);

struct DosFunctionRow {
  uint16_t function;
  DosFunctionRun run;
};

uint16_t Errno() { return static_cast<uint16_t>(errno); }

bool Fits(const DosService* dos, uint32_t address, uint32_t count) {
  return DosRangeFits(address, count, dos->memoryBytes);
}

// The descriptor of an open handle, or null (the result is then set).
int* OpenFile(DosService* dos, DosRequest* r) {
  if (r->handle < 1 || r->handle > DOS_HANDLE_COUNT || dos->files[r->handle - 1] < 0) {
    r->result = DOS_BAD_HANDLE;
    return nullptr;
  }
  return &dos->files[r->handle - 1];
}

// The name at the block's address, from the low byte of count bytes; 0 or
// the result that refuses it.
uint16_t ReadName(const DosService* dos, const DosRequest* r, char name[DOS_NAME_SIZE]) {
  uint8_t bytes[DOS_NAME_SIZE];
  uint32_t count = r->count & 0xFF;
  if (!Fits(dos, r->address, count)) return DOS_INVALID;
  if (count && !BoardReadMemory(J11_MEMORY_BASE + r->address, bytes, count)) return DOS_MISMATCH;
  DosNameFrom(bytes, count, name);
  return DOS_OK;
}

// Checks shared by read, write and verify; false when the block is answered.
bool TransferAllowed(DosService* dos, DosRequest* r, int** file) {
  if (r->count == 0) {  // nothing to move: done, whatever the handle
    r->result = DOS_OK;
    return false;
  }
  *file = OpenFile(dos, r);
  if (!*file || !Fits(dos, r->address, r->count)) {
    if (*file) r->result = DOS_INVALID;
    r->count = 0;
    return false;
  }
  return true;
}

uint32_t Piece(uint32_t left) { return left < DOS_PIECE ? left : DOS_PIECE; }

void DosOpen(DosService* dos, DosRequest* r) {
  uint16_t slot = 0;
  while (slot < DOS_HANDLE_COUNT && dos->files[slot] >= 0) slot++;
  if (slot == DOS_HANDLE_COUNT) {
    r->result = DOS_NO_HANDLE;
    return;
  }
  DosAccess access;
  DosSharing sharing;
  if (!DosOpenModeOf(r->mode, &access, &sharing)) {
    r->result = DOS_INVALID;
    return;
  }
  char name[DOS_NAME_SIZE];
  if ((r->result = ReadName(dos, r, name)) != DOS_OK) return;
  int fd = gDosHost->Open(name, access, sharing);
  if (fd < 0) {
    r->result = Errno();
    return;
  }
  dos->files[slot] = fd;
  r->handle = static_cast<uint16_t>(slot + 1);
  r->result = DOS_OK;
}

void DosCreate(DosService* dos, DosRequest* r) {
  char name[DOS_NAME_SIZE];
  if ((r->result = ReadName(dos, r, name)) != DOS_OK) return;
  int fd = gDosHost->Create(name);
  if (fd < 0) {
    r->result = Errno();
    return;
  }
  r->result = gDosHost->Close(fd) == 0 ? DOS_OK : Errno();
}

void DosDelete(DosService* dos, DosRequest* r) {
  char name[DOS_NAME_SIZE];
  if ((r->result = ReadName(dos, r, name)) != DOS_OK) return;
  r->result = gDosHost->Delete(name) == 0 ? DOS_OK : Errno();
}

// Reads the file piece by piece and hands each piece on until count bytes
// are done, the file ends (DOS_SHORT) or a step fails; count becomes the
// bytes done.
void FromFile(DosService* dos, DosRequest* r, bool (*take)(BoardAddress at, const uint8_t* piece, uint32_t n)) {
  int* file;
  if (!TransferAllowed(dos, r, &file)) return;
  uint16_t error = DOS_SHORT;
  uint32_t done = 0;
  while (done < r->count) {
    int got = gDosTransfers->Read(*file, dos->buffer, Piece(r->count - done));
    if (got < 0) error = Errno();
    if (got <= 0) break;
    if (!take(J11_MEMORY_BASE + r->address + done, dos->buffer, static_cast<uint32_t>(got))) {
      error = DOS_MISMATCH;
      break;
    }
    done += static_cast<uint32_t>(got);
  }
  r->result = done == r->count ? DOS_OK : error;
  r->count = static_cast<uint16_t>(done);
}

bool IntoMemory(BoardAddress at, const uint8_t* piece, uint32_t n) { return BoardWriteMemory(at, piece, n); }
bool EqualsMemory(BoardAddress at, const uint8_t* piece, uint32_t n) { return BoardCompareMemory(at, piece, n) == 0; }

void DosRead(DosService* dos, DosRequest* r) { FromFile(dos, r, IntoMemory); }

void DosWrite(DosService* dos, DosRequest* r) {
  int* file;
  if (!TransferAllowed(dos, r, &file)) return;
  uint16_t error = DOS_OK;
  uint32_t done = 0;
  while (done < r->count) {
    uint32_t piece = Piece(r->count - done);
    if (!BoardReadMemory(J11_MEMORY_BASE + r->address + done, dos->buffer, piece)) {
      error = DOS_MISMATCH;
      break;
    }
    int put = gDosTransfers->Write(*file, dos->buffer, piece);
    if (put < 0) {
      error = Errno();
      break;
    }
    done += static_cast<uint32_t>(put);
    if (static_cast<uint32_t>(put) < piece) {  // a full disk may say nothing
      error = DOS_NO_SPACE;
      break;
    }
  }
  r->result = error;
  r->count = static_cast<uint16_t>(done);
}

void DosSeek(DosService* dos, DosRequest* r) {
  int* file = OpenFile(dos, r);
  if (!file) return;
  long position = -1;
  if (r->mode > SEEK_END) r->result = DOS_INVALID;
  else if ((position = gDosHost->Seek(*file, static_cast<int32_t>(r->address), r->mode)) < 0) r->result = Errno();
  else r->result = DOS_OK;
  r->address = static_cast<uint32_t>(position);  // 0xFFFFFFFF when refused
}

void EndSearch(DosService* dos) {
  if (dos->search != -1) gDosHost->FindClose(dos->search);
  dos->search = -1;
}

// Reports the search's next entry other than "." and "..", starting from
// the one in *entry when first.
void ReportEntry(DosService* dos, DosRequest* r, DosFoundEntry* entry, bool first) {
  if (dos->search == -1) {
    r->result = DOS_NOT_FOUND;
    return;
  }
  for (bool have = first;; have = false) {
    if (!have && gDosHost->FindNext(dos->search, entry) != 0) {
      r->result = Errno();
      return;
    }
    if (strcmp(entry->name, ".") != 0 && strcmp(entry->name, "..") != 0) break;
  }
  std::string path = std::string(dos->searchFolder) + entry->name;
  for (char& c : path) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // The found name goes over the pattern, as long as it is: the count gave
  // the pattern's length, not the room there.
  const uint32_t size = static_cast<uint32_t>(path.size()) + 1;
  if (!Fits(dos, r->address, size)) {
    r->result = DOS_INVALID;
    r->count = 0;
    return;
  }
  if (!BoardWriteMemory(J11_MEMORY_BASE + r->address, path.c_str(), size)) {
    r->result = DOS_MISMATCH;
    r->count = 0;
    return;
  }
  r->count = static_cast<uint16_t>(size);
  r->mode = static_cast<uint16_t>(entry->attributes & DOS_ATTRIBUTES);
  r->result = DOS_OK;
}

void DosFindFirst(DosService* dos, DosRequest* r) {
  EndSearch(dos);
  char pattern[DOS_NAME_SIZE];
  if ((r->result = ReadName(dos, r, pattern)) != DOS_OK) {
    r->count = 0;
    return;
  }
  UpperCase(pattern);
  gDosHost->PatternFolder(pattern, dos->searchFolder, sizeof dos->searchFolder);
  DosFoundEntry entry;
  dos->search = gDosHost->FindFirst(pattern, &entry);
  if (dos->search == -1) {
    r->result = Errno();
    r->count = 0;
    return;
  }
  ReportEntry(dos, r, &entry, true);
}

void DosFindNext(DosService* dos, DosRequest* r) {
  DosFoundEntry entry;
  ReportEntry(dos, r, &entry, false);
}

void DosClose(DosService* dos, DosRequest* r) {
  int* file = OpenFile(dos, r);
  if (!file) return;
  int closed = gDosHost->Close(*file);
  *file = -1;
  r->result = closed == 0 ? DOS_OK : Errno();
}

// As a read, but each piece is compared with PDP-11 memory: the count is
// what compared equal before the piece that differed.
void DosVerify(DosService* dos, DosRequest* r) { FromFile(dos, r, EqualsMemory); }

void PutLong(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// count bytes of the record: zeros, then the size and the times of last
// access, last change and creation (seconds since 1970), all u32.
uint16_t FileInfo(DosService* dos, DosRequest* r, int file) {
  if (!Fits(dos, r->address, r->count)) return DOS_INVALID;
  DosFileStatus status;
  if (gDosHost->Status(file, &status) != 0) return Errno();
  uint8_t record[DOS_FILEINFO_SIZE] = {};
  PutLong(record + 14, status.size);
  PutLong(record + 18, status.accessed);
  PutLong(record + 22, status.modified);
  PutLong(record + 26, status.created);
  return BoardWriteMemory(J11_MEMORY_BASE + r->address, record, r->count) ? DOS_OK : DOS_MISMATCH;
}

void DosFileInfo(DosService* dos, DosRequest* r) {
  if (r->count > DOS_FILEINFO_SIZE) r->count = DOS_FILEINFO_SIZE;
  int* file = OpenFile(dos, r);
  if (file) r->result = FileInfo(dos, r, *file);
  if (r->result != DOS_OK) r->count = 0;
}

const DosFunctionRow FUNCTIONS[] = {
    {DOS_OPEN, DosOpen},
    {DOS_CREATE, DosCreate},
    {DOS_DELETE, DosDelete},
    {DOS_READ, DosRead},
    {DOS_WRITE, DosWrite},
    {DOS_SEEK, DosSeek},
    {DOS_FINDFIRST, DosFindFirst},
    {DOS_FINDNEXT, DosFindNext},
    {DOS_CLOSE, DosClose},
    {DOS_VERIFY, DosVerify},
    {DOS_FILEINFO, DosFileInfo},
};

}  // namespace

const DosTransferOps* gDosTransfers = &kDosRuntimeTransfers;

void DosServiceInit(DosService* dos, uint32_t memoryBytes) {
  for (int& file : dos->files) file = -1;
  dos->search = -1;
  dos->searchFolder[0] = 0;
  dos->memoryBytes = memoryBytes;
}

void DosServe(DosService* dos, DosRequest* request) {
  for (const DosFunctionRow& row : FUNCTIONS) {
    if (row.function == request->function) {
      row.run(dos, request);
      return;
    }
  }
  request->result = DOS_INVALID;
}

void DosCloseFiles(DosService* dos) {
  for (int& file : dos->files) {
    if (file >= 0) gDosHost->Close(file);
    file = -1;
  }
}

void DosCloseAll(DosService* dos) {
  DosCloseFiles(dos);
  EndSearch(dos);
}
