// The few host services the portable core needs, behind one table so that
// tests can replace them (a fake file system, fixed variables) and so that
// the core builds without <windows.h>. The Windows edge fills the table with
// Win32 calls; the native build (tests only) with POSIX calls.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostFile;  // an open file of the host (opaque)

struct HostPlatform {
  // True when a file (not a folder) of that name exists.
  bool (*FileExists)(const char* path);
  // Copies the variable's value into out (cut to size); false when unset.
  bool (*GetEnv)(const char* name, char* out, size_t size);
  // Full path of the running program.
  const char* (*ProgramPath)();
  // Milliseconds of a free-running 32-bit clock.
  uint32_t (*TickMs)();
  void (*SleepMs)(uint32_t ms);
  // True while a key press waits in the program's console input.
  bool (*ConsoleKeyWaiting)();
  // Converts text in place from the OEM to the Windows character set.
  void (*OemToAnsi)(char* text);
  // The system's text for an error code, or null; free with FreeErrorText.
  char* (*ErrorText)(uint32_t code);
  void (*FreeErrorText)(char* text);
  // Files of the bus log: create (replacing; others may read), write,
  // cut at the current position and go back to the start, close.
  HostFile* (*FileCreate)(const char* path);
  bool (*FileWrite)(HostFile* file, const void* data, size_t count);
  bool (*FileTruncateRewind)(HostFile* file);
  void (*FileClose)(HostFile* file);
  // Waits up to ms for the object of a handle given as a number (a
  // previous instance's process) to be signalled, then closes the handle;
  // false, leaving it alone, when the wait itself failed.
  bool (*WaitAndCloseHandle)(uint64_t handle, uint32_t ms);
  // When the running program was built (linked), in seconds since 1970
  // (UTC); false when it does not say.
  bool (*ProgramBuildTime)(int64_t* seconds);
};

// The table in force; tests may point it at their own for a while.
extern const HostPlatform* gHost;
extern const HostPlatform kHostPlatform;  // this build's real services
