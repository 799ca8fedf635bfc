// Host services of the Windows programs.
#include "core/platform/platform.h"

#include <windows.h>

#include <cstring>

namespace {

bool Win32FileExists(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32GetEnv(const char* name, char* out, size_t size) {
  DWORD n = GetEnvironmentVariableA(name, out, static_cast<DWORD>(size));
  if (n == 0) {
    if (size) out[0] = 0;
    return false;
  }
  // When the buffer is too small, n is the size needed with the terminator and out is not usable,
  // so the value is fetched again whole. Ten characters into size 8: n is 11, and out gets seven
  // characters and a zero.
  if (n >= size) {  // too long: report it cut, never unterminated
    char* whole = new char[n + 1];
    GetEnvironmentVariableA(name, whole, n + 1);
    memcpy(out, whole, size - 1);
    out[size - 1] = 0;
    delete[] whole;
  }
  return true;
}

const char* Win32ProgramPath() {
  static char path[MAX_PATH + 1];
  // Asked once and kept. The array is zeroed and one byte longer than the limit passed, so even a
  // cut path stays terminated.
  if (!path[0]) GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

uint32_t Win32TickMs() { return GetTickCount(); }

void Win32SleepMs(uint32_t ms) { Sleep(ms); }

bool Win32ConsoleKeyWaiting() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
  INPUT_RECORD records[16];
  DWORD count = 0;
  // Peeking leaves the records queued, so whoever reads the console next still gets the key. It
  // fails when standard input is not a console, which counts as no key; only the first 16 records
  // are looked at.
  if (!PeekConsoleInputA(input, records, 16, &count)) return false;
  for (DWORD i = 0; i < count; i++) {
    // Key releases, mouse and focus records also sit in this queue and must not count as a key
    // press.
    if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown) return true;
  }
  return false;
}

void Win32OemToAnsi(char* text) { OemToCharA(text, text); }

char* Win32ErrorText(uint32_t code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer through the text argument,
  // hence the cast and the LocalFree in Win32FreeErrorText. IGNORE_INSERTS is needed because no
  // arguments are given for placeholders such as %1.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<char*>(&text), 0, nullptr);
  return n ? text : nullptr;
}

void Win32FreeErrorText(char* text) {
  if (text) LocalFree(text);
}

HostFile* Win32FileCreate(const char* path) {
  // Sharing for reading lets others follow the log while it is being written, but not write to it.
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : reinterpret_cast<HostFile*>(h);
}

bool Win32FileWrite(HostFile* file, const void* data, size_t count) {
  DWORD written = 0;
  return WriteFile(reinterpret_cast<HANDLE>(file), data, static_cast<DWORD>(count), &written,
                   nullptr) &&
         written == count;
}

bool Win32FileTruncateRewind(HostFile* file) {
  HANDLE h = reinterpret_cast<HANDLE>(file);
  // SetEndOfFile cuts at the current position, so it must run before the move to the start; the
  // other way round the file would be emptied.
  return SetEndOfFile(h) && SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

void Win32FileClose(HostFile* file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

bool Win32WaitAndCloseHandle(uint64_t handle, uint32_t ms) {
  HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
  // Only a failed wait keeps the handle open. A time-out goes on to close it and returns true, so
  // true does not prove that the object was signalled.
  if (WaitForSingleObject(h, ms) == WAIT_FAILED) return false;
  CloseHandle(h);
  return true;
}

// The link time that the linker wrote into the program's image: each
// program carries its own, whatever modules it shares with others.
bool Win32ProgramBuildTime(int64_t* seconds) {
  // A null name gives the base address of the running program, not of a DLL, and its headers are
  // mapped there; e_lfanew is the offset from that base to the NT headers.
  const auto* image = reinterpret_cast<const BYTE*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  *seconds = nt->FileHeader.TimeDateStamp;
  return *seconds != 0;
}

}  // namespace

const HostPlatform kHostPlatform = {
    Win32FileExists,   Win32GetEnv,     Win32ProgramPath,        Win32TickMs,
    Win32SleepMs,      Win32ConsoleKeyWaiting, Win32OemToAnsi,   Win32ErrorText,
    Win32FreeErrorText, Win32FileCreate, Win32FileWrite,         Win32FileTruncateRewind,
    Win32FileClose,    Win32WaitAndCloseHandle, Win32ProgramBuildTime,
};

const HostPlatform* gHost = &kHostPlatform;
