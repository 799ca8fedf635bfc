#include "core/cpu/imagefiles.h"

#include <windows.h>

#include <cstring>

#include "core/board/memoryfiles.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"
#include "core/util/strings.h"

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
  if (!GetTempFileNameA(folder, "cvn", 0, temp)) return false;
  char* error = SaveBoardMemory(temp, address, count, false);
  if (!error && MoveFileExA(temp, file, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  FreeMemory(error);
  DeleteFileA(temp);
  return false;
}
