// Image files and host drives of the Windows programs.
#include <windows.h>
#include <winioctl.h>

#include <cstring>

#include "core/files/replacefile.h"
#include "devices/disk/imagefile.h"

namespace {

// The ImageFile pointer is the Win32 HANDLE itself under another type, with no object behind it,
// so it must never be dereferenced.
HANDLE H(ImageFile* file) { return reinterpret_cast<HANDLE>(file); }

uint32_t Win32Attributes(const char* path) {
  DWORD a = GetFileAttributesA(path);
  // Any failure of the query counts as missing, so a path that may not be looked at reads the same
  // as one that does not exist.
  if (a == INVALID_FILE_ATTRIBUTES) return IMAGE_ATTR_MISSING;
  uint32_t out = 0;
  if (a & FILE_ATTRIBUTE_DIRECTORY) out |= IMAGE_ATTR_DIRECTORY;
  if (a & FILE_ATTRIBUTE_SYSTEM) out |= IMAGE_ATTR_SYSTEM;
  if (a & FILE_ATTRIBUTE_READONLY) out |= IMAGE_ATTR_READ_ONLY;
  return out;
}

ImageFile* Win32Open(const char* path, ImageAccess access, ImageShare share,
                     ImageDisposition disposition, ImageHint hint, uint32_t* error) {
  DWORD desired = access == IMAGE_READ_WRITE ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  DWORD sharing = share == IMAGE_SHARE_READ_WRITE ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  DWORD how = disposition == IMAGE_OPEN_ALWAYS  ? OPEN_ALWAYS
              : disposition == IMAGE_CREATE_NEW ? CREATE_NEW
                                                : OPEN_EXISTING;
  DWORD flags = hint == IMAGE_SEQUENTIAL_SCAN ? FILE_FLAG_SEQUENTIAL_SCAN : FILE_FLAG_RANDOM_ACCESS;
  HANDLE h = CreateFileA(path, desired, sharing, nullptr, how, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  // CreateFileA reports failure as INVALID_HANDLE_VALUE, not null, so it becomes null here for
  // callers that test the pointer. OpenImageFile also depends on the raw code: 2 lets it go on to
  // IMAGE_CREATE_NEW, and 80 from that attempt sends it back to opening the existing file.
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  return reinterpret_cast<ImageFile*>(h);
}

void Win32Close(ImageFile* file) { CloseHandle(H(file)); }

bool Win32IsDiskFile(ImageFile* file) { return GetFileType(H(file)) == FILE_TYPE_DISK; }

bool Win32Length(ImageFile* file, uint64_t* length, uint32_t* error) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(H(file), &size)) {
    *error = GetLastError();
    return false;
  }
  *length = static_cast<uint64_t>(size.QuadPart);
  return true;
}

// Moves the handle's single file pointer, which reads, writes and length changes share. A seek and
// the call that relies on it must not be interleaved with another pair on the same handle.
bool Seek(ImageFile* file, uint64_t offset, uint32_t* error) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(H(file), to, nullptr, FILE_BEGIN)) {
    *error = GetLastError();
    return false;
  }
  return true;
}

bool Win32SetLength(ImageFile* file, uint64_t length, uint32_t* error) {
  // SetEndOfFile cuts or extends the file at the current pointer, so this seek chooses the new
  // length. The pointer stays there afterwards, which does not matter to Win32ReadAt and
  // Win32WriteAt because they seek first.
  if (!Seek(file, length, error)) return false;
  if (!SetEndOfFile(H(file))) {
    *error = GetLastError();
    return false;
  }
  return true;
}

bool Win32ReadAt(ImageFile* file, uint64_t offset, void* buffer, uint32_t count, uint32_t* moved,
                 uint32_t* error) {
  *moved = 0;
  if (!Seek(file, offset, error)) return false;
  DWORD n = 0;
  // Running into the end of a file is not an error: 1024 bytes asked at offset 0 of a 1000-byte
  // file give true with *moved 1000, so callers must check the count too.
  BOOL ok = ReadFile(H(file), buffer, count, &n, nullptr);
  *moved = n;
  if (!ok) *error = GetLastError();
  return ok != 0;
}

bool Win32WriteAt(ImageFile* file, uint64_t offset, const void* data, uint32_t count,
                  uint32_t* moved, uint32_t* error) {
  *moved = 0;
  if (!Seek(file, offset, error)) return false;
  DWORD n = 0;
  // The count is passed on even when the write fails. *error is set only on failure, so a short
  // count with a true result leaves it untouched.
  BOOL ok = WriteFile(H(file), data, count, &n, nullptr);
  *moved = n;
  if (!ok) *error = GetLastError();
  return ok != 0;
}

bool Win32Flush(ImageFile* file, uint32_t* error) {
  if (FlushFileBuffers(H(file))) return true;
  *error = GetLastError();
  return false;
}

bool Win32GetDriveGeometry(ImageFile* file, DriveGeometry* geometry, uint32_t* error) {
  DISK_GEOMETRY g;
  DWORD n = 0;
  // The call is synchronous, and without an OVERLAPPED it requires a place for the returned byte
  // count, although n is not used.
  if (!DeviceIoControl(H(file), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &n, nullptr)) {
    *error = GetLastError();
    return false;
  }
  geometry->cylinders = static_cast<uint64_t>(g.Cylinders.QuadPart);
  geometry->mediaType = static_cast<uint32_t>(g.MediaType);
  geometry->tracksPerCylinder = g.TracksPerCylinder;
  geometry->sectorsPerTrack = g.SectorsPerTrack;
  geometry->bytesPerSector = g.BytesPerSector;
  return true;
}

// The volume's root is the path's drive part followed by "\" (the current
// drive's root when the path has no drive part).
bool Win32VolumeSpace(const char* path, uint32_t* clusterBytes, uint64_t* freeClusters, uint32_t* error) {
  char root[MAX_PATH] = "";
  const char* colon = strchr(path, ':');
  // The + 2 keeps room for the backslash and the final zero. For "C:\img\a.dsk" the colon is at
  // index 1, two characters are copied, and root becomes "C:\".
  if (colon && static_cast<size_t>(colon - path + 2) < sizeof root) {
    memcpy(root, path, static_cast<size_t>(colon - path + 1));
    root[colon - path + 1] = 0;
  }
  strcat(root, "\\");
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeCount = 0, total = 0;
  if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeCount, &total)) {
    *error = GetLastError();
    return false;
  }
  *clusterBytes = sectorsPerCluster * bytesPerSector;
  *freeClusters = freeCount;
  return true;
}

ImageFile* Win32CreateTempBeside(const char* path, char* tempPath, uint32_t* error) {
  char folder[MAX_PATH];
  strncpy(folder, path, sizeof folder - 1);
  folder[sizeof folder - 1] = 0;
  char* cut = nullptr;
  // The last separator wins and is kept: "C:\img\a.dsk" gives "C:\img\", and "C:a.dsk" gives "C:",
  // the current folder of that drive. A bare "a.dsk" gives ".".
  for (char* p = folder; *p; p++) {
    if (*p == '\\' || *p == '/' || *p == ':') cut = p;
  }
  if (cut) {
    cut[1] = 0;
  } else {
    strcpy(folder, ".");
  }
  // With 0 as its number, GetTempFileNameA finds an unused name and creates an empty file to
  // reserve it. tempPath must have room for MAX_PATH characters.
  if (!GetTempFileNameA(folder, "cvn", 0, tempPath)) {
    *error = GetLastError();
    return nullptr;
  }
  // The reserved file already exists, hence CREATE_ALWAYS and not CREATE_NEW. Sharing 0 keeps it
  // from being opened again until this handle is closed.
  HANDLE h = CreateFileA(tempPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    // Removes the reserved file, which would otherwise stay behind. The error is saved first
    // because DeleteFileA can overwrite the last error.
    DeleteFileA(tempPath);
    return nullptr;
  }
  return reinterpret_cast<ImageFile*>(h);
}

bool Win32ReplaceFile(const char* from, const char* to, uint32_t* error) {
  return ReplaceFileKeepingAttributes(from, to, error);
}

void Win32DeleteFile(const char* path) { DeleteFileA(path); }

char* Win32LocalText(const char* text) {
  size_t n = strlen(text) + 1;
  // The copy belongs to the caller and, coming from LocalAlloc, is released with LocalFree. It is
  // null when memory runs out.
  char* copy = static_cast<char*>(LocalAlloc(LMEM_FIXED, n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

}  // namespace

// The entries are matched by position, so their order must follow the fields of ImageFileOps.
const ImageFileOps kImageFiles = {
    Win32Attributes, Win32Open,   Win32Close,        Win32IsDiskFile,
    Win32Length,     Win32SetLength, Win32ReadAt,    Win32WriteAt,
    Win32Flush,      Win32GetDriveGeometry, Win32VolumeSpace, Win32CreateTempBeside,
    Win32ReplaceFile, Win32DeleteFile, Win32LocalText,
};

// Image code calls through this pointer so that another table can take over, as the write-back
// tests do with failing operations.
const ImageFileOps* gImageFiles = &kImageFiles;
