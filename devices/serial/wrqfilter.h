// The filter interface of the WRQ terminal application's library
// WRQFLT32.DLL, as a WRQ line uses it: the program registers once as a
// filter, the library calls the filter back for each connection of the
// application that names it, and the program asks for call-backs when the
// PDP-11 has output or can take input again.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

constexpr char FILTER_LIBRARY[] = "WRQFLT32.DLL";

// Events of the filter callback.
constexpr uint32_t FILTER_EVENT_CONNECT = 1;     // data: the connection record
constexpr uint32_t FILTER_EVENT_DISCONNECT = 2;
constexpr uint32_t FILTER_EVENT_DATA = 3;        // data, *count bytes typed in the application
constexpr uint32_t FILTER_EVENT_WANT_DATA = 4;   // data: a buffer of size bytes; *count: bytes returned

// Results of the callback.
constexpr uint32_t FILTER_CONNECT_ACCEPTED = 3;  // to FILTER_EVENT_CONNECT; 0 refuses
constexpr uint32_t FILTER_MORE_OUTPUT = 0x80;    // to FILTER_EVENT_WANT_DATA: ask again

// Flags of FilterRequestCallback.
constexpr uint32_t FILTER_REQUEST_OUTPUT = 0x80;  // output for the application is waiting
constexpr uint32_t FILTER_REQUEST_INPUT = 0x40;   // the line can take input again

// Registration arguments.
constexpr uint32_t FILTER_VERSION = 1;
constexpr uint32_t FILTER_TIMEOUT_MS = 600000;

// The connection record of FILTER_EVENT_CONNECT. The library's layout puts
// the window at 0, the filter's context at 8 and the name at 16; here every
// field before the name is a slot of 8 bytes holding a pointer-sized value,
// so 32-bit and 64-bit builds share those offsets.
struct FilterConnection {
  union {
    HWND window;  // the connection's window in the application
    uint64_t windowSlot;
  };
  union {
    void* context;  // stored by the filter
    uint64_t contextSlot;
  };
  char name[48];  // the connection's filter name, zero-terminated
};
static_assert(offsetof(FilterConnection, window) == 0);
static_assert(offsetof(FilterConnection, context) == 8);
static_assert(offsetof(FilterConnection, name) == 16);
static_assert(sizeof(FilterConnection) == 64);

typedef uint32_t(WINAPI* FilterCallback)(uint32_t event, uint32_t unused, void* context, int32_t connection,
                                         uint8_t* data, uint32_t size, uint32_t* count, void* unused2);

// The three entry points, looked up by name. FilterRegister returns the
// filter handle, or 0 with a code (1-7) in *error.
typedef uintptr_t(WINAPI* FilterRegisterProc)(uint32_t version, void* context, uint32_t timeoutMs,
                                              FilterCallback callback, uint32_t flags, uint32_t* error);
typedef void(WINAPI* FilterDeregisterProc)(uintptr_t filter);
typedef void(WINAPI* FilterRequestCallbackProc)(uintptr_t filter, int32_t connection, uint32_t flags);
