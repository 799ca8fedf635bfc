// Loading files into board memory and saving board memory into files.
#include "core/board/memoryfiles.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "core/board/boardmemory.h"
#include "core/hooks.h"
#include "core/util/memory.h"

namespace {

// Copies data between files and board memory through a small stack buffer. Both directions run the
// same loop: fill one piece from the source, store it at the same offset in the target, advance by
// the bytes moved. A failure inside a loop closes the handle first and then goes through Failure,
// which builds the message, so pieces copied earlier stay where they are. A null result is the
// sign of success.
constexpr uint32_t LOAD_PIECE = 340;
constexpr uint32_t SAVE_PIECE = 512;

// Ends the program with the message, or returns it for the caller to free.
char* Failure(bool fatal, const char* format, ...) CORVAN_PRINTF(2, 3);
char* Failure(bool fatal, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (fatal) FatalExit("%s", text);
  // The text lives in this call's stack frame, so the caller gets a heap copy.
  return DuplicateString(text);
}

}  // namespace

char* LoadBoardMemory(const char* file, BoardAddress address, uint32_t limit, bool checkSize, bool fatal,
                      bool readWrite) {
  DWORD access = GENERIC_READ | (readWrite ? GENERIC_WRITE : 0);
  HANDLE handle = CreateFileA(file, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Failure(fatal, "Unable to open %s%s", file, readWrite ? " for reading and writing" : "");
  }
  LARGE_INTEGER size;
  uint64_t length = GetFileSizeEx(handle, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
  uint32_t shownLength = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
  if (limit == 0) limit = shownLength;
  // The full 64-bit length is compared. With limit 0 a smaller file passes, because limit equals
  // its length, but a file of 4 GB or more still exceeds the clamped limit and is refused.
  if (checkSize && length > limit) {
    CloseHandle(handle);
    return Failure(fatal, "Size of %s (%lu) exceeds limit of %lu", file, static_cast<unsigned long>(shownLength),
                   static_cast<unsigned long>(limit));
  }
  uint8_t piece[LOAD_PIECE];
  for (uint32_t done = 0; done < limit;) {
    // A limit of 1000 gives requests of 340, 340 and 320 bytes.
    DWORD want = limit - done < LOAD_PIECE ? limit - done : LOAD_PIECE;
    DWORD got = 0;
    if (!ReadFile(handle, piece, want, &got, nullptr) || got == 0) break;
    if (!BoardWriteMemory(address + done, piece, got)) {
      CloseHandle(handle);
      return Failure(fatal, "Unable to load %s at %06lX", file, static_cast<unsigned long>(address + done));
    }
    // Advancing by got rather than want keeps file and board offsets in step after a short read.
    done += got;
  }
  CloseHandle(handle);
  return nullptr;
}

char* SaveBoardMemory(const char* file, BoardAddress address, uint32_t count, bool fatal) {
  // CREATE_ALWAYS empties an existing file before the first board read, so a save that fails later
  // does not keep the old contents.
  HANDLE handle = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failure(fatal, "Can't open %s\n", file);
  uint8_t piece[SAVE_PIECE];
  for (uint32_t done = 0; done < count;) {
    uint32_t n = count - done < SAVE_PIECE ? count - done : SAVE_PIECE;
    DWORD put = 0;
    if (!BoardReadMemory(address + done, piece, n)) {
      CloseHandle(handle);
      return Failure(fatal, "Can't read board memory at %06lX for %s\n", static_cast<unsigned long>(address + done),
                     file);
    }
    // A write that succeeds but takes fewer than n bytes counts as a failure too.
    if (!WriteFile(handle, piece, n, &put, nullptr) || put != n) {
      CloseHandle(handle);
      return Failure(fatal, "Can't write %s\n", file);
    }
    done += n;
  }
  CloseHandle(handle);
  return nullptr;
}
