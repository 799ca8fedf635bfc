// The DOS-device service's file calls on Windows: the C run-time's.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "core/util/strings.h"
#include "devices/misc/doshost.h"
#include "devices/misc/dosservice.h"

namespace {

int CrtOpen(const char* name, DosAccess access, DosSharing sharing) {
  // Both tables are indexed by the enum values, so their order must follow DosAccess and
  // DosSharing.
  static const int ACCESS[] = {_O_RDWR, _O_RDONLY, _O_WRONLY};
  static const int SHARING[] = {_SH_DENYRW, _SH_DENYNO, _SH_DENYRD, _SH_DENYWR};
  // Binary mode keeps the run-time from translating line ends, so byte counts and seek offsets
  // match the file.
  return _sopen(name, ACCESS[access] | _O_BINARY, SHARING[sharing]);
}

int CrtCreate(const char* name) {
  // _O_EXCL makes an existing file fail with EEXIST instead of being opened; without _S_IWRITE the
  // new file would be read-only.
  return _sopen(name, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYRW, _S_IREAD | _S_IWRITE);
}

int CrtClose(int fd) { return _close(fd); }
int CrtDelete(const char* name) { return _unlink(name); }
// Origins 0 to 2 are the run-time's own SEEK_SET, SEEK_CUR and SEEK_END, so they pass unchanged.
long CrtSeek(int fd, int32_t offset, int origin) { return _lseek(fd, offset, origin); }

int CrtStatus(int fd, DosFileStatus* out) {
  struct _stat64 status;
  if (_fstat64(fd, &status) != 0) return -1;
  out->size = static_cast<uint64_t>(status.st_size);
  out->accessed = static_cast<uint64_t>(status.st_atime);
  out->modified = static_cast<uint64_t>(status.st_mtime);
  out->created = static_cast<uint64_t>(status.st_ctime);
  return 0;
}

void Found(const __finddata64_t& data, DosFoundEntry* entry) {
  entry->attributes = data.attrib;
  CopyText(entry->name, sizeof entry->name, data.name);
}

intptr_t CrtFindFirst(const char* pattern, DosFoundEntry* entry) {
  __finddata64_t data;
  intptr_t search = _findfirst64(pattern, &data);
  // With no match the entry stays unfilled and errno tells the service why.
  if (search != -1) Found(data, entry);
  return search;
}

int CrtFindNext(intptr_t search, DosFoundEntry* entry) {
  __finddata64_t data;
  if (_findnext64(search, &data) != 0) return -1;
  Found(data, entry);
  return 0;
}

void CrtFindClose(intptr_t search) { _findclose(search); }

void CrtPatternFolder(const char* pattern, char* out, size_t size) {
  char drive[_MAX_DRIVE], folder[_MAX_DIR];
  // C:\DATA\*.TXT splits into C: and \DATA\, joined below as C:\DATA\, to which the service
  // appends each found name.
  _splitpath(pattern, drive, folder, nullptr, nullptr);
  CopyText(out, size, drive);
  // Starts on the drive's zero byte, with only the space left.
  CopyText(out + strlen(out), size - strlen(out), folder);
}

}  // namespace

const DosHostOps kDosHostCalls = {CrtOpen,   CrtCreate,    CrtClose,    CrtDelete,    CrtSeek,
                                  CrtStatus, CrtFindFirst, CrtFindNext, CrtFindClose, CrtPatternFolder};
const DosHostOps* gDosHost = &kDosHostCalls;

const DosTransferOps kDosRuntimeTransfers = {_read, _write};
