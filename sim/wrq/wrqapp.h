// The application side of the stand-in library, as the terminal
// application stand-in calls it: one connection per process.
#pragma once
#include <windows.h>

#include <cstdint>

#ifdef WRQFLT32_BUILD
#define WRQ_APP_API extern "C" __declspec(dllexport)
#else
#define WRQ_APP_API extern "C" __declspec(dllimport)
#endif

// Sentinel result: the filter side is not there (not registered yet).
constexpr uint32_t WRQ_APP_UNREACHABLE = 0xFFFFFFFF;

// Opens the connection of window under the filter name: the filter's
// answer (FILTER_CONNECT_ACCEPTED, or 0 refused) or WRQ_APP_UNREACHABLE.
WRQ_APP_API uint32_t WINAPI WrqAppConnect(HWND window, const char* name);
// Typed data; false when the connection is gone.
WRQ_APP_API BOOL WINAPI WrqAppType(const void* data, uint32_t count);
// Output into buffer (size bytes): the filter's result (FILTER_MORE_OUTPUT
// when more may wait), *count the bytes; WRQ_APP_UNREACHABLE when gone.
WRQ_APP_API uint32_t WINAPI WrqAppPull(void* buffer, uint32_t size, uint32_t* count);
WRQ_APP_API void WINAPI WrqAppDisconnect();
// The window message that FilterRequestCallback posts.
WRQ_APP_API UINT WINAPI WrqAppRequestMessage();
