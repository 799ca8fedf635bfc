#include "core/files/replacefile.h"

#include <windows.h>

bool ReplaceFileKeepingAttributes(const char* replacement, const char* target, uint32_t* error) {
  // Full paths: not every system resolves relative ones here (Wine does not).
  char fullReplacement[MAX_PATH], fullTarget[MAX_PATH];
  if (!GetFullPathNameA(replacement, MAX_PATH, fullReplacement, nullptr) ||
      !GetFullPathNameA(target, MAX_PATH, fullTarget, nullptr)) {
    *error = GetLastError();
    return false;
  }
  const DWORD attributes = GetFileAttributesA(fullTarget);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (MoveFileExA(fullReplacement, fullTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    *error = GetLastError();
    return false;
  }
  // A target that another process holds open without letting it be
  // deleted cannot be replaced: found before the replace is tried, which
  // on some systems (Wine) leaves a stray file behind when it fails.
  HANDLE probe = CreateFileA(fullTarget, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  CloseHandle(probe);
  // The system's replace keeps the target's access rights and attributes.
  if (!ReplaceFileA(fullTarget, fullReplacement, nullptr, 0, nullptr, nullptr)) {
    *error = GetLastError();
    return false;
  }
  // Not every system carries the attributes over (Wine does not); the new
  // contents count as changed for a backup.
  const DWORD wanted = (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_ARCHIVE;
  if (GetFileAttributesA(fullTarget) != wanted) SetFileAttributesA(fullTarget, wanted);
  return true;
}
