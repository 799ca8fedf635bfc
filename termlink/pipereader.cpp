/*
 * Moves bytes from a pipe into a terminal through the caller's operations and hands screen changes
 * over in batches. Each round peeks first: waiting bytes are read and put one at a time, while an
 * empty pipe leads to a flush or a pause. A failed peek or read ends the loop at once, without a
 * last flush.
 */
#include "termlink/pipereader.h"

namespace {

constexpr uint32_t FLUSH_BATCH = 400;
constexpr uint32_t ERROR_PIPE_BROKEN = 109;
constexpr uint32_t ERROR_PIPE_CLOSING = 232;
constexpr uint32_t ERROR_PIPE_DISCONNECTED = 233;
constexpr uint8_t CR = 0x0D;

}  // namespace

void RunPipeReader(const PipeReaderOps& ops, bool eightBit) {
  uint8_t buffer[PIPE_READ_SIZE];
  for (;;) {
    uint32_t waiting = 0;
    if (!ops.Peek(ops.context, &waiting)) return;
    if (waiting == 0) {
      bool marked = ops.Marked(ops.context) != 0;
      if (marked) ops.Flush(ops.context);
      // Changes that no window took (its window is made after start-up)
      // wait out the pause too; else the loop would spin until then.
      if (!marked || ops.Marked(ops.context)) ops.Idle(ops.context);
      continue;
    }
    uint32_t got = 0;
    // Asks for no more than Peek reported or the buffer holds: with 5000 bytes waiting, this round
    // requests 4096 and the rest is left for a later one.
    if (!ops.Read(ops.context, buffer, waiting < PIPE_READ_SIZE ? waiting : PIPE_READ_SIZE, &got)) return;
    for (uint32_t i = 0; i < got; i++) {
      ops.Put(ops.context, eightBit ? buffer[i] : static_cast<uint8_t>(buffer[i] & 0x7F));
      // Tested after each byte, not once per buffer, so a long burst of output can be shown in
      // several steps.
      if (ops.Marked(ops.context) >= FLUSH_BATCH) ops.Flush(ops.context);
    }
  }
}

bool PipeServerGone(uint32_t error) {
  return error == ERROR_PIPE_DISCONNECTED || error == ERROR_PIPE_BROKEN || error == ERROR_PIPE_CLOSING;
}

const char* PipeFailureFormat(uint32_t error, bool write) {
  if (PipeServerGone(error)) return "The server for pipe %s has shut down";
  return write ? "Pipe %s write error %d: %s" : "Pipe %s read error %d: %s";
}

bool PastedPipeByte(uint8_t byte) { return (byte >= 0x20 && byte <= 0x7E) || byte == CR; }

uint32_t PasteDelayAfter(uint8_t byte, const uint32_t delays[2]) { return byte == CR ? delays[1] : delays[0]; }
