/*
 * Chooses which line takes a new connection and moves bytes between the filter callback and a
 * line's channels. Input passes through WrqQueueInput, which hands it to the sink and keeps a copy
 * of what the sink did not take, to be tried first on the next call. Output is gathered from a
 * source until the buffer is full or a read returns nothing. The queue code takes no lock itself:
 * wrq.cpp calls it holding the line's inputLock.
 */
#include "devices/serial/wrqlines.h"

#include <cstring>

#include "core/util/memory.h"
#include "core/util/strings.h"

bool WrqFilterNameAccepted(const char* name) { return CompareNoCase(name, "FILTER") == 0; }

const char* WrqRegisterErrorText(uint32_t code) {
  static const char* const kTexts[] = {
      "Can't load library",  "Invalid library",      "Too many filters", "Out of resources",
      "Filter not found",    "Can't lock resource",  "Invalid option",
  };
  if (code >= 1 && code <= sizeof kTexts / sizeof kTexts[0]) return kTexts[code - 1];
  return "Unkown error code";
}

// A free line whose own application owns the connection wins at once; otherwise the first free
// line that started none. A line waiting for a different process is passed over, and -1 means no
// line fits.
int WrqChooseLine(const WrqBinding* lines, size_t count, int32_t ownerProcess) {
  int unrelated = -1;
  for (size_t i = 0; i < count; i++) {
    if (lines[i].connection != WRQ_NO_CONNECTION) continue;
    if (lines[i].processId != WRQ_NO_PROCESS && lines[i].processId == ownerProcess) return static_cast<int>(i);
    if (lines[i].processId == WRQ_NO_PROCESS && unrelated < 0) unrelated = static_cast<int>(i);
  }
  return unrelated;
}

bool WrqDeliverInput(const WrqInputSink* sink, uint16_t breakChar, const uint8_t* data, uint32_t count,
                     uint32_t* taken) {
  *taken = 0;
  bool blocked = false;
  while (!blocked && *taken < count) {
    const uint8_t* rest = data + *taken;
    uint32_t left = count - *taken;
    const void* mark = breakChar == WRQ_NO_BREAK_CHAR ? nullptr : memchr(rest, breakChar, left);
    uint32_t plain = mark ? static_cast<uint32_t>(static_cast<const uint8_t*>(mark) - rest) : left;
    if (plain > 0) {
      uint32_t written = 0;
      blocked = sink->Write(sink->context, rest, plain, &written);
      *taken += written;
      // Stopping at a short write keeps the break from overtaking characters still waiting before
      // it.
      if (blocked || written < plain) break;
    }
    if (!mark) break;
    uint32_t put = 0;
    // The break character itself is not sent: with breakChar 3, the bytes 65 3 66 become
    // Write(65), PutChar(0, break status), Write(66), and taken ends at 3.
    blocked = sink->PutChar(sink->context, 0, WRQ_BREAK_STATUS, &put);
    *taken += put;
    if (!put) break;
  }
  if (*taken && sink->Taken) sink->Taken(sink->context, data, *taken);
  return blocked || *taken < count;
}

namespace {

void Append(WrqInputQueue* queue, const uint8_t* data, uint32_t count) {
  WrqInputPiece* piece = AllocateRecord<WrqInputPiece>();
  piece->bytes = static_cast<uint8_t*>(Allocate(count));
  memcpy(piece->bytes, data, count);
  piece->remaining = count;
  if (queue->last) queue->last->next = piece;
  else queue->first = piece;
  queue->last = piece;
}

void DropFirst(WrqInputQueue* queue) {
  WrqInputPiece* piece = queue->first;
  queue->first = piece->next;
  // Without this, Append would link the next piece to freed memory.
  if (!queue->first) queue->last = nullptr;
  FreeMemory(piece->bytes);
  FreeMemory(piece);
}

}  // namespace

void WrqQueueInput(WrqInputQueue* queue, const WrqInputSink* sink, uint16_t breakChar, const uint8_t* data,
                   uint32_t count) {
  while (WrqInputPiece* piece = queue->first) {
    uint32_t taken = 0;
    WrqDeliverInput(sink, breakChar, piece->bytes + piece->position, piece->remaining, &taken);
    piece->position += taken;
    piece->remaining -= taken;
    if (piece->remaining) break;
    DropFirst(queue);
  }
  uint32_t taken = 0;
  // New input goes straight to the sink only when nothing older waits. A count of 0 just retries
  // the queue.
  if (!queue->first && count) WrqDeliverInput(sink, breakChar, data, count, &taken);
  if (taken < count) Append(queue, data + taken, count - taken);
}

bool WrqInputWaiting(const WrqInputQueue* queue) { return queue->first != nullptr; }

void WrqInputQueueFree(WrqInputQueue* queue) {
  while (queue->first) DropFirst(queue);
}

bool WrqTakeOutput(const WrqOutputSource* source, uint8_t* buffer, uint32_t size, uint32_t* count) {
  uint32_t done = 0, n = 0;
  do {
    n = done < size ? source->Read(source->context, buffer + done, size - done) : 0;
    done += n;
  } while (n > 0 && done < size);
  *count = done;
  // True means the last read filled the buffer, so more may wait: with size 100, reads of 60 and
  // 40 give true, 60 and 0 give false.
  return n > 0;
}
