// Image files of the native build, which exists to test the portable units.
// Sharing modes have no POSIX meaning and are ignored; host drives do not
// exist here (tests put a stand-in drive in front of this table).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/disk/imagefile.h"

namespace {

// The handle is the descriptor number plus one, cast to a pointer: descriptor 0 becomes 1, so a
// valid file can't be mistaken for the null that reports a failed open. Nothing is allocated
// behind it, so it must never be dereferenced.
int Fd(ImageFile* file) { return static_cast<int>(reinterpret_cast<intptr_t>(file)) - 1; }
ImageFile* FromFd(int fd) { return reinterpret_cast<ImageFile*>(static_cast<intptr_t>(fd) + 1); }

// errno in the Win32 numbering the units reason with.
uint32_t Win32Error(int e) {
  switch (e) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EISDIR: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EROFS: return 19;
    case ENXIO: return 21;
    case ENOSPC: return 112;
    case EEXIST: return 80;
    // Any errno not listed, EIO for one, becomes 31, so a failure never reports 0.
    default: return 31;
  }
}

uint32_t PosixAttributes(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return IMAGE_ATTR_MISSING;
  uint32_t out = 0;
  if (S_ISDIR(st.st_mode)) out |= IMAGE_ATTR_DIRECTORY;
  // Read-only means that no class of user has a write bit: mode 0444 sets the flag, 0644 does not.
  // Whether this process may write shows only at the open, as error 5.
  if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) out |= IMAGE_ATTR_READ_ONLY;
  return out;
}

ImageFile* PosixOpen(const char* path, ImageAccess access, ImageShare, ImageDisposition disposition,
                     ImageHint, uint32_t* error) {
  int flags = access == IMAGE_READ_WRITE ? O_RDWR : O_RDONLY;
  if (disposition == IMAGE_OPEN_ALWAYS) flags |= O_CREAT;
  // O_EXCL makes an existing file fail with EEXIST (80), so success proves that this call made the
  // file.
  if (disposition == IMAGE_CREATE_NEW) flags |= O_CREAT | O_EXCL;
  int fd = open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = Win32Error(errno);
    return nullptr;
  }
  return FromFd(fd);
}

void PosixClose(ImageFile* file) { close(Fd(file)); }

bool PosixIsDiskFile(ImageFile* file) {
  struct stat st;
  return fstat(Fd(file), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

bool PosixLength(ImageFile* file, uint64_t* length, uint32_t* error) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0) {
    *error = Win32Error(errno);
    return false;
  }
  *length = static_cast<uint64_t>(st.st_size);
  return true;
}

bool PosixSetLength(ImageFile* file, uint64_t length, uint32_t* error) {
  if (ftruncate(Fd(file), static_cast<off_t>(length)) != 0) {
    *error = Win32Error(errno);
    return false;
  }
  return true;
}

bool PosixReadAt(ImageFile* file, uint64_t offset, void* buffer, uint32_t count, uint32_t* moved,
                 uint32_t* error) {
  *moved = 0;
  // pread may deliver less than asked, so the loop resumes where it stopped: for 1024 bytes at
  // offset 512, a first read of 600 is followed by one of 424 at 1112. *moved grows after each
  // piece and so is right on failure too.
  while (*moved < count) {
    ssize_t n = pread(Fd(file), static_cast<char*>(buffer) + *moved, count - *moved,
                      static_cast<off_t>(offset + *moved));
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = Win32Error(errno);
      return false;
    }
    // End of file is no error: with 100 bytes left, a request for 512 returns true with *moved at
    // 100, so callers must compare the count.
    if (n == 0) break;
    *moved += static_cast<uint32_t>(n);
  }
  return true;
}

bool PosixWriteAt(ImageFile* file, uint64_t offset, const void* data, uint32_t count,
                  uint32_t* moved, uint32_t* error) {
  *moved = 0;
  while (*moved < count) {
    ssize_t n = pwrite(Fd(file), static_cast<const char*>(data) + *moved, count - *moved,
                       static_cast<off_t>(offset + *moved));
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = Win32Error(errno);
      return false;
    }
    *moved += static_cast<uint32_t>(n);
  }
  return true;
}

bool PosixFlush(ImageFile* file, uint32_t* error) {
  if (fsync(Fd(file)) == 0) return true;
  *error = Win32Error(errno);
  return false;
}

bool PosixGetDriveGeometry(ImageFile*, DriveGeometry*, uint32_t* error) {
  *error = 1;  // invalid function: no drives in the native build
  return false;
}

bool PosixVolumeSpace(const char* path, uint32_t* clusterBytes, uint64_t* freeClusters, uint32_t* error) {
  std::string folder(path);
  size_t slash = folder.find_last_of('/');
  // The folder is queried because the image itself may not exist yet. Keeping the slash turns
  // "/b.img" into "/", not an empty path; a bare name means the current folder.
  folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
  struct statvfs vfs;
  if (statvfs(folder.c_str(), &vfs) != 0) {
    *error = Win32Error(errno);
    return false;
  }
  *clusterBytes = static_cast<uint32_t>(vfs.f_frsize);
  *freeClusters = vfs.f_bavail;
  return true;
}

ImageFile* PosixCreateTempBeside(const char* path, char* tempPath, uint32_t* error) {
  std::string pattern(path);
  size_t slash = pattern.find_last_of('/');
  // The same folder means the same file system, which rename in PosixReplaceFile needs. mkstemp
  // fills in the six X's.
  pattern = (slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1)) + "cvnXXXXXX";
  // The longest accepted name is 259 characters, which with its terminator fills the caller's 260
  // bytes.
  if (pattern.size() >= 260) {
    *error = 206;  // file name too long
    return nullptr;
  }
  strcpy(tempPath, pattern.c_str());
  int fd = mkstemp(tempPath);
  if (fd < 0) {
    *error = Win32Error(errno);
    return nullptr;
  }
  return FromFd(fd);
}

bool PosixReplaceFile(const char* from, const char* to, uint32_t* error) {
  // rename swaps the name in one step, so to is either the old file or the complete new one.
  if (rename(from, to) == 0) return true;
  *error = Win32Error(errno);
  return false;
}

void PosixDeleteFile(const char* path) { unlink(path); }

char* PosixLocalText(const char* text) { return strdup(text); }

}  // namespace

// Filled by position: the entries must follow the field order of ImageFileOps.
const ImageFileOps kImageFiles = {
    PosixAttributes, PosixOpen,      PosixClose,        PosixIsDiskFile,
    PosixLength,     PosixSetLength, PosixReadAt,       PosixWriteAt,
    PosixFlush,      PosixGetDriveGeometry, PosixVolumeSpace, PosixCreateTempBeside,
    PosixReplaceFile, PosixDeleteFile, PosixLocalText,
};

const ImageFileOps* gImageFiles = &kImageFiles;
