// The stand-in library's own wire between its two sides: the terminal
// application stand-in's connections (the application side) and the
// registered filter (the filter side, in the emulator). Each connection is
// one instance of a message pipe; the application asks, the filter side
// calls the filter back on the connection's own thread and answers.
#pragma once
#include <windows.h>

#include <cstdint>

#include "devices/serial/wrqfilter.h"

// "\\.\pipe\WRQFLT32-" and the channel name: WRQFLT32_CHANNEL from the
// environment, or "default". Tests name a channel per run.
constexpr char WRQ_CHANNEL_VARIABLE[] = "WRQFLT32_CHANNEL";
// A registration error code (1-7) that FilterRegister returns instead.
constexpr char WRQ_REGISTER_ERROR_VARIABLE[] = "WRQFLT32_REGISTER_ERROR";
// The message the filter's FilterRequestCallback posts to the connection's
// window: wParam the flags, lParam the connection id.
constexpr char WRQ_REQUEST_MESSAGE[] = "WRQFLT32 request callback";

constexpr uint32_t WRQ_DATA_MAX = 4096;

enum WrqChannelKind : uint32_t {
  WRQ_CHANNEL_CONNECT = FILTER_EVENT_CONNECT,
  WRQ_CHANNEL_DISCONNECT = FILTER_EVENT_DISCONNECT,
  WRQ_CHANNEL_DATA = FILTER_EVENT_DATA,
  WRQ_CHANNEL_WANT_DATA = FILTER_EVENT_WANT_DATA,
};

// A question of the application side, and the filter side's answer: the
// callback's result, the count, and the bytes (typed data going out,
// output coming back).
struct WrqChannelMessage {
  uint32_t kind;     // question: WrqChannelKind; answer: the callback's result
  uint32_t size;     // WANT_DATA: the buffer's size
  uint32_t count;    // bytes in data
  uint64_t window;   // CONNECT: the connection's window
  char name[48];     // CONNECT: the connection's filter name
  uint8_t data[WRQ_DATA_MAX];
};

constexpr DWORD WRQ_MESSAGE_HEADER = offsetof(WrqChannelMessage, data);

// The pipe path of the channel this process uses.
void WrqChannelPath(char* path, size_t size);
