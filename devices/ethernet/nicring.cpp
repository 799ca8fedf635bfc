// The indexes are read by one thread while the other writes them: loads
// acquire and stores release, so a slot's contents are complete before the
// index that hands it over.
#include "devices/ethernet/nicring.h"

#include <atomic>

#include "core/util/memory.h"
#include "devices/ethernet/nicresult.h"

namespace {
uint32_t Load(const uint32_t& value) { return std::atomic_ref<const uint32_t>(value).load(std::memory_order_acquire); }
void Store(uint32_t& value, uint32_t to) { std::atomic_ref<uint32_t>(value).store(to, std::memory_order_release); }
}  // namespace

void NicRingInit(NicRing* ring, uint32_t slotCount) {
  // One slot always stays unused to tell full from empty, so a ring of one could never accept a
  // frame.
  if (slotCount < 2) slotCount = 2;
  ring->put = ring->get = ring->lostFrames = 0;
  ring->slotCount = slotCount;
  ring->slots = static_cast<FrameBuffer**>(Allocate(slotCount * sizeof(FrameBuffer*)));
  for (uint32_t i = 0; i < slotCount; i++) ring->slots[i] = FrameBufferAllocate(FRAME_SLOT_SIZE);
}

// The receive thread must have ended before this call. Clearing slots makes a second call
// harmless.
void NicRingFree(NicRing* ring) {
  if (ring->slots != nullptr) {
    for (uint32_t i = 0; i < ring->slotCount; i++) FrameBufferFree(ring->slots[i]);
    FreeMemory(ring->slots);
  }
  ring->slots = nullptr;
  ring->slotCount = 0;
}

uint32_t NicRingNext(const NicRing* ring, uint32_t index) { return index + 1 >= ring->slotCount ? 0 : index + 1; }

bool NicRingEmpty(const NicRing* ring) { return Load(ring->get) == Load(ring->put); }

uint32_t NicRingPending(const NicRing* ring) {
  uint32_t put = Load(ring->put), get = Load(ring->get);
  // Once put has wrapped below get, the slot count is added: with 8 slots, put 2 and get 6, 4
  // frames wait.
  return put >= get ? put - get : put + ring->slotCount - get;
}

FrameBuffer* NicRingPutSlot(const NicRing* ring) {
  uint32_t put = ring->put;  // written by this thread only
  // The acquire load of get ensures the taker has finished with a slot before it is filled again.
  if (NicRingNext(ring, put) == Load(ring->get)) return nullptr;
  return ring->slots[put];
}

void NicRingAdvancePut(NicRing* ring) { Store(ring->put, NicRingNext(ring, ring->put)); }

void NicRingAddLost(NicRing* ring, uint32_t count) {
  if (count != 0) std::atomic_ref<uint32_t>(ring->lostFrames).fetch_add(count, std::memory_order_relaxed);
}

int32_t NicRingTake(const NicRing* ring, uint32_t* length, FrameBuffer** slot) {
  // The get index stays where it is, so taking again before the release returns the same frame.
  FrameBuffer* frame = ring->slots[ring->get];
  *slot = frame;
  if (*length < frame->length) return NIC_ERR_TRUNCATED;
  *length = frame->length;
  return NIC_OK;
}

void NicRingRelease(NicRing* ring) { Store(ring->get, NicRingNext(ring, ring->get)); }

// Frames published after put is read here stay in the ring.
void NicRingPurge(NicRing* ring) { Store(ring->get, Load(ring->put)); }

uint32_t NicRingTakeLost(NicRing* ring) {
  std::atomic_ref<uint32_t> lost(ring->lostFrames);
  uint32_t count = lost.load(std::memory_order_relaxed);
  // Subtracting the count read, rather than storing 0, keeps concurrent additions: if 3 is read
  // and 2 more arrive, 2 remain.
  lost.fetch_sub(count, std::memory_order_relaxed);
  return count;
}
