// The ring of received frames that a card layer's receive thread fills and
// a network unit empties. put is written only by the receive thread, get
// only by the unit's side; the ring is empty when they are equal and full
// when put + 1 reaches get, so it holds at most slotCount - 1 frames.
// lostFrames grows on the receive thread and is taken on the unit's side.
#pragma once
#include <cstdint>

#include "devices/ethernet/framebuffer.h"

struct NicRing {
  uint32_t put;         // slot the receive thread fills next
  uint32_t get;         // oldest slot not yet released
  uint32_t slotCount;
  FrameBuffer** slots;  // slotCount records of FRAME_SLOT_SIZE bytes
  uint32_t lostFrames;  // frames the driver reported lost
};

// Allocates slotCount (at least 2) zeroed slots.
void NicRingInit(NicRing* ring, uint32_t slotCount);
void NicRingFree(NicRing* ring);

uint32_t NicRingNext(const NicRing* ring, uint32_t index);
bool NicRingEmpty(const NicRing* ring);
// Frames waiting (put - get modulo the slot count).
uint32_t NicRingPending(const NicRing* ring);

// Receive thread side: the slot to fill, or null while the ring is full;
// then the filled slot is published.
FrameBuffer* NicRingPutSlot(const NicRing* ring);
void NicRingAdvancePut(NicRing* ring);
void NicRingAddLost(NicRing* ring, uint32_t count);

// Unit side. NicRingTake looks at the oldest frame (the ring is not empty):
// *slot gets it; with *length below its length the result is
// NIC_ERR_TRUNCATED and *length stays, otherwise NIC_OK and *length is its
// length. The slot stays taken until NicRingRelease.
int32_t NicRingTake(const NicRing* ring, uint32_t* length, FrameBuffer** slot);
void NicRingRelease(NicRing* ring);
// Drops every frame waiting (get = put).
void NicRingPurge(NicRing* ring);
// Returns the frames lost so far and takes them off the count.
uint32_t NicRingTakeLost(NicRing* ring);
