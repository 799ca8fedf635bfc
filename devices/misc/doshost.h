// The host's file calls of the DOS-device service, behind one table: the C
// run-time's on Windows, whose sharing rules and errno values the PDP-11's
// software sees; POSIX calls in the native build, which exists to test and
// fuzz the service. A harness may stand between the service and the files.
// Every call that fails returns -1 with errno set.
#pragma once
#include <cstddef>
#include <cstdint>

#include "devices/misc/dosguest.h"

constexpr size_t DOS_FOUND_NAME_SIZE = 260;

// A directory entry that a search found.
struct DosFoundEntry {
  uint32_t attributes;  // the host's attribute bits; the DOS ones among them
  char name[DOS_FOUND_NAME_SIZE];
};

// What the file information record takes from an open file's status: its
// size and times in seconds since 1970.
struct DosFileStatus {
  uint64_t size;
  uint64_t accessed;
  uint64_t modified;
  uint64_t created;
};

struct DosHostOps {
  // An existing file, binary, with the access and the sharing given: a
  // descriptor.
  int (*Open)(const char* name, DosAccess access, DosSharing sharing);
  // A new file (it must not exist), read-write with owner read and write
  // permission, denying other openers: a descriptor.
  int (*Create)(const char* name);
  int (*Close)(int fd);
  int (*Delete)(const char* name);
  // The new position (origin 0 start, 1 current, 2 end).
  long (*Seek)(int fd, int32_t offset, int origin);
  int (*Status)(int fd, DosFileStatus* status);
  // A search and its first entry; -1 when none.
  intptr_t (*FindFirst)(const char* pattern, DosFoundEntry* entry);
  int (*FindNext)(intptr_t search, DosFoundEntry* entry);
  void (*FindClose)(intptr_t search);
  // The drive and folder part of a pattern, under which found names are
  // reported.
  void (*PatternFolder)(const char* pattern, char* out, size_t size);
};

extern const DosHostOps kDosHostCalls;  // this build's real calls
extern const DosHostOps* gDosHost;
