// Output files of consoles and printers: the open modes a device line's MODE
// option and the unit dialogs name, and opening a file in one of them.
#pragma once
#include <windows.h>

#include <cstdint>

struct OpenMode {
  const char* name;   // matched without regard to case
  DWORD disposition;  // CreateFile's creation disposition
  bool seekToEnd;     // writing goes on after what the file holds
};

// CREATE, TRUNCATE, NEW, APPEND, EXTEND, WRITE, OVERWRITE: units store the index.
constexpr uint32_t OPEN_MODE_COUNT = 7;
constexpr uint32_t OPEN_MODE_CREATE = 0;
constexpr uint32_t OPEN_MODE_WRITE = 5;  // existing file, from its start
extern const OpenMode kOpenModes[OPEN_MODE_COUNT];

// The index of the mode of that name, or -1.
int FindOpenMode(const char* name);

// Opens the file for writing (others may read it) in the mode, at its end for
// APPEND and EXTEND. INVALID_HANDLE_VALUE on failure, with *error the system
// error code.
HANDLE OpenOutputFile(const char* name, uint32_t mode, DWORD* error);

// A copy of the system's text for an error code from the local heap
// (LocalFree), as the unit dialogs free the texts they are handed; "System
// error %lu" when the system has none.
char* LocalErrorText(DWORD code);
// A copy of a text from the local heap.
char* LocalText(const char* text);
