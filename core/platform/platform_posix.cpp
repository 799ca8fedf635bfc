// Host services of the native build, which exists to test the portable core.
#include "core/platform/platform.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool PosixFileExists(const char* path) {
  // stat follows symbolic links, so a link to a regular file counts, while devices, sockets and
  // pipes do not.
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixGetEnv(const char* name, char* out, size_t size) {
  const char* value = getenv(name);
  // Emptied before the lookup, so an unset variable leaves an empty string rather than the
  // caller's old bytes; with size 0 nothing is written.
  if (size) out[0] = 0;
  if (!value) return false;
  snprintf(out, size, "%s", value);
  return true;
}

const char* PosixProgramPath() {
  static char path[4096];
  if (!path[0]) {
    // readlink adds no terminator, hence the byte held back. On failure the path stays empty, and
    // the next call tries again.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = 0;
  }
  return path;
}

uint32_t PosixTickMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Reckoned in 64 bits, then cut to 32, so it wraps after about 49.7 days; unsigned differences
  // stay right across one wrap.
  return static_cast<uint32_t>(ts.tv_sec * 1000ull + ts.tv_nsec / 1000000);
}

void PosixSleepMs(uint32_t ms) { usleep(ms * 1000ull); }

bool PosixConsoleKeyWaiting() { return false; }

void PosixOemToAnsi(char*) {}

char* PosixErrorText(uint32_t) { return nullptr; }

void PosixFreeErrorText(char* text) { free(text); }

HostFile* PosixFileCreate(const char* path) {
  return reinterpret_cast<HostFile*>(fopen(path, "wb"));
}

bool PosixFileWrite(HostFile* file, const void* data, size_t count) {
  FILE* f = reinterpret_cast<FILE*>(file);
  return fwrite(data, 1, count, f) == count && fflush(f) == 0;
}

bool PosixFileTruncateRewind(HostFile* file) {
  FILE* f = reinterpret_cast<FILE*>(file);
  // ftruncate works on the descriptor and knows nothing of the stream's buffer, so that must go
  // out first. After a rewind and 30 new bytes, a 100-byte file is cut to 30.
  fflush(f);
  return ftruncate(fileno(f), ftell(f)) == 0 && fseek(f, 0, SEEK_SET) == 0;
}

void PosixFileClose(HostFile* file) { fclose(reinterpret_cast<FILE*>(file)); }

// Handles of other instances exist only on Windows.
bool PosixWaitAndCloseHandle(uint64_t, uint32_t) { return false; }

// The native build only runs tests: the program file's last change.
bool PosixProgramBuildTime(int64_t* seconds) {
  struct stat st;
  if (stat(PosixProgramPath(), &st) != 0) return false;
  *seconds = st.st_mtime;
  return true;
}

}  // namespace

// Filled by position, so the order must follow the struct; PosixOemToAnsi and PosixFreeErrorText
// share a signature and could be swapped without a compile error.
const HostPlatform kHostPlatform = {
    PosixFileExists,   PosixGetEnv,     PosixProgramPath,        PosixTickMs,
    PosixSleepMs,      PosixConsoleKeyWaiting, PosixOemToAnsi,   PosixErrorText,
    PosixFreeErrorText, PosixFileCreate, PosixFileWrite,         PosixFileTruncateRewind,
    PosixFileClose,    PosixWaitAndCloseHandle, PosixProgramBuildTime,
};

const HostPlatform* gHost = &kHostPlatform;
