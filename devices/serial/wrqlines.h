// The portable logic of WRQ lines: which line a connection of the terminal
// application binds to, the queue of typed input that the PDP-11 could not
// take yet (with the break character), and output handed to the
// application as it asks.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t WRQ_NO_CONNECTION = -1;
constexpr int32_t WRQ_NO_PROCESS = -1;
constexpr uint16_t WRQ_NO_BREAK_CHAR = 0xFFFF;
constexpr uint8_t WRQ_BREAK_STATUS = 0x08;  // the received break, in the status ring

// A connection is the filter's when it names "FILTER", in any case.
bool WrqFilterNameAccepted(const char* name);

// The text of a registration error code.
const char* WrqRegisterErrorText(uint32_t code);

// A line as the binding sees it, in the order the lines were created.
struct WrqBinding {
  int32_t connection;  // WRQ_NO_CONNECTION when free
  int32_t processId;   // the process the line started, or WRQ_NO_PROCESS
};

// The line a connection whose window belongs to ownerProcess binds to: a
// free line that started that process; else the earliest free line that
// started none; else -1 (refused).
int WrqChooseLine(const WrqBinding* lines, size_t count, int32_t ownerProcess);

// Where typed input goes: the PDP-11's input channel. Write and PutChar
// return true when the channel is full (blocked) and add what they took.
struct WrqInputSink {
  void* context;
  bool (*Write)(void* context, const uint8_t* data, uint32_t count, uint32_t* taken);
  bool (*PutChar)(void* context, uint8_t character, uint8_t status, uint32_t* taken);
  // The bytes taken, as they came (may be null).
  void (*Taken)(void* context, const uint8_t* data, uint32_t count);
};

// Offers data to the input, each breakChar as a NUL with the break status:
// true when the input is full; *taken counts the bytes of data consumed.
bool WrqDeliverInput(const WrqInputSink* sink, uint16_t breakChar, const uint8_t* data, uint32_t count,
                     uint32_t* taken);

struct WrqInputPiece {
  uint8_t* bytes;
  uint32_t position;
  uint32_t remaining;
  WrqInputPiece* next;
};

// Input not taken yet, oldest first.
struct WrqInputQueue {
  WrqInputPiece* first;
  WrqInputPiece* last;
};

// Delivers what waits, then the new data when nothing waits any more; what
// is not taken waits at the end of the queue. Nothing is lost and the order
// holds. count 0 only moves what waits.
void WrqQueueInput(WrqInputQueue* queue, const WrqInputSink* sink, uint16_t breakChar, const uint8_t* data,
                   uint32_t count);
bool WrqInputWaiting(const WrqInputQueue* queue);
void WrqInputQueueFree(WrqInputQueue* queue);

// The PDP-11's output as the application asks for it.
struct WrqOutputSource {
  void* context;
  // Up to max bytes of output; 0 when none waits.
  uint32_t (*Read)(void* context, uint8_t* buffer, uint32_t max);
};

// Fills the buffer from the output until it is full or the output is
// empty; *count is the bytes returned. True ("more") when the last read
// returned bytes, so that output may still wait.
bool WrqTakeOutput(const WrqOutputSource* source, uint8_t* buffer, uint32_t size, uint32_t* count);
