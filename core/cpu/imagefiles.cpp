#include "core/cpu/imagefiles.h"

#include <windows.h>

#include <cstring>

#include "core/board/boardmemory.h"
#include "core/board/memoryfiles.h"
#include "core/files/replacefile.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"
#include "core/util/strings.h"

namespace {

// The image's bytes written over the file itself, for when it cannot be
// replaced whole: read from board memory first, so that a board failure
// leaves the file as it was.
bool WriteImageInPlace(const char* file, BoardAddress address, uint32_t count) {
  uint8_t* bytes = static_cast<uint8_t*>(TryAllocate(count ? count : 1));
  if (!bytes) return false;
  bool saved = false;
  if (BoardReadMemory(address, bytes, count)) {
    HANDLE handle = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      DWORD put = 0;
      saved = WriteFile(handle, bytes, count, &put, nullptr) && put == count && SetEndOfFile(handle) &&
              FlushFileBuffers(handle);
      CloseHandle(handle);
    }
  }
  FreeMemory(bytes);
  return saved;
}

}  // namespace

bool SaveBoardImage(const char* file, BoardAddress address, uint32_t count) {
  char folder[FILE_PATH_SIZE];
  CopyText(folder, sizeof folder, file);
  char* end = folder;
  for (char* p = folder; *p; p++) {
    if (*p == '\\' || *p == '/' || *p == ':') end = p + 1;
  }
  if (end == folder) CopyText(folder, sizeof folder, ".");
  else *end = 0;

  char temp[MAX_PATH];
  if (GetTempFileNameA(folder, "cvn", 0, temp)) {
    char* error = SaveBoardMemory(temp, address, count, false);
    uint32_t replaceError = 0;
    if (!error && ReplaceFileKeepingAttributes(temp, file, &replaceError)) return true;
    DeleteFileA(temp);
    if (error) {  // the board did not give the image: the file stays as it was
      FreeMemory(error);
      return false;
    }
  }
  // No temporary file beside the image, or an image that cannot be replaced
  // (another process holds it open): the bytes go into the image itself.
  return WriteImageInPlace(file, address, count);
}
