// The DOS-device service's file calls in the native build, which exists to
// test and fuzz the service: POSIX calls. Sharing has no POSIX meaning and
// is not enforced; a search matches names without regard to case, as the
// service upper-cases its patterns.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/util/strings.h"
#include "devices/misc/doshost.h"
#include "devices/misc/dosservice.h"

namespace {

struct Search {
  DIR* folder;
  std::string path;     // the folder as opened, ending in a separator or empty
  std::string pattern;  // the name part
};

// Where the folder part of a pattern ends: after its last separator.
size_t FolderLength(const char* pattern) {
  const char* slash = strrchr(pattern, '/');
  return slash ? static_cast<size_t>(slash - pattern + 1) : 0;
}

int PosixOpen(const char* name, DosAccess access, DosSharing) {
  static const int ACCESS[] = {O_RDWR, O_RDONLY, O_WRONLY};
  return open(name, ACCESS[access] | O_CLOEXEC);
}

int PosixCreate(const char* name) { return open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR); }
int PosixClose(int fd) { return close(fd); }
int PosixDelete(const char* name) { return unlink(name); }
long PosixSeek(int fd, int32_t offset, int origin) { return static_cast<long>(lseek(fd, offset, origin)); }

int PosixStatus(int fd, DosFileStatus* out) {
  struct stat status;
  if (fstat(fd, &status) != 0) return -1;
  out->size = static_cast<uint64_t>(status.st_size);
  out->accessed = static_cast<uint64_t>(status.st_atime);
  out->modified = static_cast<uint64_t>(status.st_mtime);
  out->created = static_cast<uint64_t>(status.st_ctime);
  return 0;
}

// The next entry of the folder that matches; -1 with ENOENT at its end.
int NextMatch(Search* search, DosFoundEntry* entry) {
  while (dirent* found = readdir(search->folder)) {
    if (fnmatch(search->pattern.c_str(), found->d_name, FNM_CASEFOLD) != 0) continue;
    struct stat status;
    uint32_t attributes = 0x20;  // archive
    if (lstat((search->path + found->d_name).c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) attributes = 0x10;
      if (!(status.st_mode & S_IWUSR)) attributes |= 0x01;
    }
    entry->attributes = attributes;
    CopyText(entry->name, sizeof entry->name, found->d_name);
    return 0;
  }
  errno = ENOENT;
  return -1;
}

int PosixFindNext(intptr_t handle, DosFoundEntry* entry) { return NextMatch(reinterpret_cast<Search*>(handle), entry); }

void PosixFindClose(intptr_t handle) {
  Search* search = reinterpret_cast<Search*>(handle);
  closedir(search->folder);
  delete search;
}

intptr_t PosixFindFirst(const char* pattern, DosFoundEntry* entry) {
  const size_t folderLength = FolderLength(pattern);
  std::string path(pattern, folderLength);
  DIR* folder = opendir(path.empty() ? "." : path.c_str());
  if (!folder) return -1;
  Search* search = new Search{folder, path, pattern + folderLength};
  if (NextMatch(search, entry) != 0) {
    PosixFindClose(reinterpret_cast<intptr_t>(search));
    errno = ENOENT;
    return -1;
  }
  return reinterpret_cast<intptr_t>(search);
}

void PosixPatternFolder(const char* pattern, char* out, size_t size) {
  const size_t length = FolderLength(pattern);
  CopyText(out, size < length + 1 ? size : length + 1, pattern);
}

int PosixRead(int fd, void* buffer, unsigned count) { return static_cast<int>(read(fd, buffer, count)); }
int PosixWrite(int fd, const void* data, unsigned count) { return static_cast<int>(write(fd, data, count)); }

}  // namespace

const DosHostOps kDosHostCalls = {PosixOpen,   PosixCreate,    PosixClose,    PosixDelete,    PosixSeek,
                                  PosixStatus, PosixFindFirst, PosixFindNext, PosixFindClose, PosixPatternFolder};
const DosHostOps* gDosHost = &kDosHostCalls;

const DosTransferOps kDosRuntimeTransfers = {PosixRead, PosixWrite};
