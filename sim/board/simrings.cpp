// The character rings of the simulated board, worked from either end.
#include <cstddef>

#include "sim/board/simstate.h"

namespace {

// Counts the bytes waiting between get and put; equal indexes mean an empty ring. When put has
// wrapped below get, size is added first: size 16, put 2, get 14 gives 4.
uint32_t Used(const SimRing& ring) {
  uint32_t put = ring.put, get = ring.get;
  return put >= get ? put - get : put + ring.size - get;
}

void StoreIndex(SimBoard* board, FarPointer header, size_t field, uint16_t value) {
  SimMemoryCopy(board, FarToLinear(FarAdd(header, static_cast<uint16_t>(field))), &value, sizeof value, true);
}

// Copies n bytes between a ring and a buffer from index onward, wrapping.
void RingCopy(SimBoard* board, BoardAddress ring, uint16_t size, uint16_t index, uint8_t* buffer, uint32_t n,
              bool write) {
  // At size 16, index 14 and n 5, two bytes go at the end and three at the start. One wrap is
  // enough because callers keep n below size.
  uint32_t room = static_cast<uint32_t>(size - index);
  uint32_t first = room < n ? room : n;
  SimMemoryCopy(board, ring + index, buffer, first, write);
  if (n > first) SimMemoryCopy(board, ring, buffer + first, n - first, write);
}

}  // namespace

bool SimRingValid(const SimRing& ring) {
  auto inX86 = [&](BoardAddress address) {
    return BoardSpaceOf(address) == BOARD_SPACE_X86 && address + ring.size <= BOARD_SPACE_SIZE;
  };
  // One slot always stays empty, so a ring of size 1 could hold nothing. Indexes below size keep
  // the arithmetic in Used and RingCopy in range.
  return ring.size >= 2 && ring.put < ring.size && ring.get < ring.size && inX86(ring.data) &&
         (ring.status == 0 || inX86(ring.status));
}

bool SimRingLoad(SimBoard* board, FarPointer header, SimRing* ring) {
  ChannelHeader h;
  if (!SimMemoryCopy(board, FarToLinear(header), &h, sizeof h, false)) return false;
  ring->header = header;
  ring->put = h.put;
  ring->get = h.get;
  ring->size = h.size;
  ring->data = FarToLinear(h.dataRing);
  ring->status = h.statusRing ? FarToLinear(h.statusRing) : 0;
  // The record is already filled in when this check fails, so only the result tells whether it may
  // be used.
  return SimRingValid(*ring);
}

uint32_t SimRingTakeLocked(SimBoard* board, SimRing* ring, uint8_t* data, uint8_t* status, uint32_t max) {
  uint32_t n = Used(*ring);
  if (n > max) n = max;
  if (n == 0) return 0;
  RingCopy(board, ring->data, ring->size, ring->get, data, n, false);
  // Status bytes share the data's indexes, so they are read before get moves on.
  if (status && ring->status) RingCopy(board, ring->status, ring->size, ring->get, status, n, false);
  ring->get = static_cast<uint16_t>((ring->get + n) % ring->size);
  StoreIndex(board, ring->header, offsetof(ChannelHeader, get), ring->get);
  return n;
}

uint32_t SimRingPutLocked(SimBoard* board, SimRing* ring, const uint8_t* data, uint32_t count) {
  // The slot held back keeps a full ring from looking empty: size 16 with 4 used leaves 11.
  uint32_t free = ring->size - 1 - Used(*ring);
  uint32_t n = count < free ? count : free;
  if (n == 0) return 0;
  RingCopy(board, ring->data, ring->size, ring->put, const_cast<uint8_t*>(data), n, true);
  ring->put = static_cast<uint16_t>((ring->put + n) % ring->size);
  StoreIndex(board, ring->header, offsetof(ChannelHeader, put), ring->put);
  return n;
}
