// The loop of a pipe console's reader thread and the rules around the pipe
// that need no window: which bytes a paste sends, and which message ends the
// program when the pipe breaks.
#pragma once
#include <cstdint>

constexpr uint32_t PIPE_READ_SIZE = 4096;
constexpr uint32_t PIPE_IDLE_MS = 20;

// What the loop does with the pipe and the console; context is the
// console.
struct PipeReaderOps {
  void* context;
  // How many bytes wait in the pipe, without reading; false when the pipe
  // failed.
  bool (*Peek)(void* context, uint32_t* waiting);
  // Reads up to size bytes that wait; false when the pipe failed.
  bool (*Read)(void* context, uint8_t* buffer, uint32_t size, uint32_t* got);
  // One byte of host output into the terminal.
  void (*Put)(void* context, uint8_t byte);
  // Changes marked and not handed to the window yet.
  uint32_t (*Marked)(void* context);
  // Hands the marked changes to the window (a repaint message after output);
  // they stay marked while the console has no window yet.
  void (*Flush)(void* context);
  // Nothing waits and nothing is marked, or nothing could be handed over: a
  // pause of PIPE_IDLE_MS.
  void (*Idle)(void* context);
};

// Reads until the pipe fails: each byte, masked to 7 bits unless eightBit,
// goes to Put; 400 or more marked changes are flushed at once, the rest
// when the pipe runs dry. Returns when Peek or Read failed.
void RunPipeReader(const PipeReaderOps& ops, bool eightBit);

// The message (a format with the path, then for other errors the code and
// the system's text) that ends the program when a read (write false) or a
// write (write true) failed with the error. A server that disconnected
// (233) and one that died without disconnecting (109 on reads, 232 on
// writes) have shut down.
const char* PipeFailureFormat(uint32_t error, bool write);
bool PipeServerGone(uint32_t error);

// A paste sends the printable bytes 0x20-0x7E and CR; the rest is skipped.
bool PastedPipeByte(uint8_t byte);
// The pause after a pasted byte: the return delay after CR, else the
// intercharacter delay.
uint32_t PasteDelayAfter(uint8_t byte, const uint32_t delays[2]);
