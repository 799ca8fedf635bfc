// Frame transfer: the upload ring that receives frames into read
// requests, the download descriptors that send write requests, their
// queues and their cancellation.
#include "ethport/card/niccard.h"

namespace {
const NicPlatform& P(NicCard* card) { return *card->platform; }
void Lock(NicCard* card, NicLockId lock) { P(card).Lock(P(card).context, lock); }
void Unlock(NicCard* card, NicLockId lock) { P(card).Unlock(P(card).context, lock); }

// Descriptors are shared with the card: every access goes to memory.
uint32_t Get32(const uint8_t* at) { return *reinterpret_cast<const volatile uint32_t*>(at); }
void Put32(uint8_t* at, uint32_t value) { *reinterpret_cast<volatile uint32_t*>(at) = value; }

uint8_t* Upd(NicCard* card, uint32_t index) { return card->rxVirtual + NIC_UPD_SIZE * index; }
// The buffers start after the last descriptor. FrameBufferBus uses the same offset, so processor
// and card mean the same memory; the common buffer must hold ringSize descriptors plus ringSize
// frames of NIC_FRAME_MAX bytes.
uint8_t* FrameBuffer(NicCard* card, uint32_t index) {
  return card->rxVirtual + NIC_UPD_SIZE * card->ringSize + NIC_FRAME_MAX * index;
}
uint32_t FrameBufferBus(NicCard* card, uint32_t index) {
  return card->rxBus + NIC_UPD_SIZE * card->ringSize + NIC_FRAME_MAX * index;
}

bool LengthOk(uint32_t length) { return length >= NIC_FRAME_MIN && length <= NIC_FRAME_MAX; }

// A null tail means an empty queue, so Pop and Remove must clear it when the last request leaves.
// The caller holds the lock of the queue.
void Append(NicRequestQueue* queue, NicRequest* request) {
  request->next = nullptr;
  if (queue->tail != nullptr) {
    queue->tail->next = request;
  } else {
    queue->head = request;
  }
  queue->tail = request;
}

NicRequest* Pop(NicRequestQueue* queue) {
  NicRequest* request = queue->head;
  if (request != nullptr) {
    queue->head = request->next;
    if (queue->head == nullptr) {
      queue->tail = nullptr;
    }
    request->next = nullptr;
  }
  return request;
}

// False means the request was not queued, for example because Pop had already taken it.
bool Remove(NicRequestQueue* queue, NicRequest* request) {
  NicRequest* previous = nullptr;
  for (NicRequest* at = queue->head; at != nullptr; previous = at, at = at->next) {
    if (at == request) {
      if (previous != nullptr) {
        previous->next = at->next;
      } else {
        queue->head = at->next;
      }
      // When the last request leaves, the tail steps back to its predecessor, or to null if it was
      // the sole one.
      if (queue->tail == at) {
        queue->tail = previous;
      }
      at->next = nullptr;
      return true;
    }
  }
  return false;
}

void Complete(NicCard* card, NicRequest* request, uint32_t status, uint32_t count) {
  P(card).Complete(P(card).context, request, status, count);
}

// Completes a request the card logic holds, unless its cancel routine has
// been called: that routine completes it then.
void CompleteOwned(NicCard* card, NicRequest* request, uint32_t status, uint32_t count) {
  if (P(card).DisarmCancel(P(card).context, request)) {
    Complete(card, request, status, count);
  }
}

// The lowest bit of the first byte marks a group address. The card's filter has 256 bits, so
// different addresses can share one; the exact comparison with the table sorts those out.
bool Accepted(NicCard* card, const uint8_t* frame) {
  if (!card->softwareMulticastCheck || (frame[0] & 1) == 0) {
    return true;
  }
  bool broadcast = true;
  for (int i = 0; i < 6; ++i) {
    broadcast = broadcast && frame[i] == 0xFF;
  }
  // Without this receive mode bit a broadcast frame can still pass if its address is in the table.
  if (broadcast && (card->receiveMode & 0x0004) != 0) {
    return true;
  }
  // multicastListSize must not exceed NIC_MULTICAST_MAX, the size of the table it indexes.
  for (uint32_t i = 0; i < card->multicastListSize; ++i) {
    const NicMulticastEntry& entry = card->multicast[i];
    if (entry.used != 0 && __builtin_memcmp(entry.address, frame, 6) == 0) {
      return true;
    }
  }
  return false;
}

// Takes the frame at the read index into `request` (NicCompleteReadImmediate).
// The caller holds the read lock.
uint32_t TakeFrame(NicCard* card, NicRequest* request, uint32_t* count) {
  *count = 0;
  // The card lock is taken inside the read lock here and inside the write lock on the sending
  // side. Taking them the other way round could deadlock.
  Lock(card, NIC_LOCK_CARD);
  uint32_t result;
  for (;;) {
    uint8_t* upd = Upd(card, card->readIndex);
    uint32_t status = Get32(upd + 4);
    // The card has not filled this descriptor yet. The read index stays, so the next call looks at
    // the same place.
    if ((status & NIC_UPD_COMPLETE) == 0) {
      result = NIC_STATUS_NO_FRAME;
      break;
    }
    P(card).FlushRxBuffer(P(card).context, card->readIndex);
    const uint8_t* frame = FrameBuffer(card, card->readIndex);
    uint32_t length = status & NIC_UPD_LENGTH_MASK;
    // Fewer than 6 bytes hold no full destination address, so the filter is skipped and the frame
    // is reported with an error or length status.
    bool accepted = length < 6 || Accepted(card, frame);
    if (accepted) {
      // A frame that is too short copies nothing and one that is too long is cut to NIC_FRAME_MAX;
      // the request's own length then limits the copy further.
      uint32_t copy = length < NIC_FRAME_MIN ? 0 : (length > NIC_FRAME_MAX ? NIC_FRAME_MAX : length);
      if (copy > request->length) {
        copy = request->length;
      }
      __builtin_memcpy(request->buffer, frame, copy);
      *count = copy;
      // A receive error takes precedence over a bad length. Its bits lie in the upper half of the
      // status word, hence the shift.
      if ((status & NIC_UPD_ERROR) != 0) {
        result = NIC_STATUS_RX_ERROR | ((status >> 16) & NIC_RX_ERROR_BITS);
      } else if (!LengthOk(length)) {
        result = NIC_STATUS_RX_LENGTH;
      } else {
        result = NIC_STATUS_SUCCESS;
      }
    }
    // Zeroing the status gives the descriptor back to the card, so it must come after the copy.
    // Rejected frames are handed back too, and the loop goes on to the next one.
    Put32(upd + 4, 0);
    card->readIndex = (card->readIndex + 1) % card->ringSize;
    if (accepted) {
      break;
    }
  }
  Unlock(card, NIC_LOCK_CARD);
  return result;
}

// The descriptor must be complete before this call, since the card may fetch it as soon as its
// address is written. The first one after a reset goes through the register; a later one is stored
// in the next field of its predecessor.
void StartDownload(NicCard* card, uint32_t dpdOffset) {
  Lock(card, NIC_LOCK_CARD);
  uint32_t bus = card->txBus + dpdOffset;
  if (card->firstDpd || !card->havePreviousDpd) {
    NicWrite32(card, NIC_REG_DN_LIST_PTR, bus);
    card->firstDpd = false;
  } else {
    Put32(card->txVirtual + card->previousDpd, bus);
  }
  card->previousDpd = dpdOffset;
  card->havePreviousDpd = true;
  // Timed from the hand-over: a descriptor the card never takes still
  // times out.
  card->timeoutFactor = NIC_TIMEOUT_FACTOR;
  NicWrite16(card, NIC_REG_COUNTDOWN, NIC_COUNTDOWN_FIRST);
  Unlock(card, NIC_LOCK_CARD);
}

// Starts the first queued write that is still wanted. Write lock held.
void StartNextWrite(NicCard* card) {
  // One write is in progress at a time. The loop ends when a request has become current or the
  // queue is empty.
  while (card->currentWrite == nullptr) {
    NicRequest* request = Pop(&card->writeQueue);
    if (request == nullptr) {
      return;
    }
    if (!P(card).DisarmCancel(P(card).context, request)) {
      continue;  // its cancel routine completes it
    }
    // Its cancel routine is disarmed from here on; a later cancellation is noticed through
    // IsCancelled when the write completes.
    card->currentWrite = request;
    card->writeTotal = request->length;
    card->writeMapped = 0;
    // Counts the pages the frame touches. With 4096-byte pages, 1514 bytes at page offset 3000
    // give (1513 + 3000) / 4096 + 1 = 2. NicWrite has checked the length, so the subtraction does
    // not wrap.
    uint32_t pages = (request->length - 1 + request->pageOffset) / NIC_PAGE_SIZE + 1;
    if (pages > card->txMapRegisters) {
      pages = card->txMapRegisters;
    }
    P(card).AllocateWriteChannel(P(card).context, request, pages);
  }
}

// Makes the first queued read current. Read lock held.
void NextRead(NicCard* card) { card->currentRead = Pop(&card->readQueue); }
}  // namespace

bool NicAttachRing(NicCard* card, uint8_t* rxVirtual, uint32_t rxBus, uint32_t ringSize,
                   uint8_t* txVirtual, uint32_t txBus, uint32_t txMapRegisters) {
  // A ring size of 0 would make the index arithmetic divide by zero, and 0 map registers would
  // leave no piece to map. Both bus addresses must be multiples of 8. On refusal the card context
  // is unchanged.
  if (ringSize == 0 || txMapRegisters == 0 || (rxBus & 7) != 0 || (txBus & 7) != 0) {
    return false;
  }
  card->rxVirtual = rxVirtual;
  card->rxBus = rxBus;
  card->ringSize = ringSize;
  card->txVirtual = txVirtual;
  card->txBus = txBus;
  // The limit also bounds the size of a descriptor, which grows by 8 bytes for each piece.
  card->txMapRegisters = txMapRegisters > NIC_TX_MAX_MAP_REGISTERS ? NIC_TX_MAX_MAP_REGISTERS : txMapRegisters;
  NicInitUpdBuffers(card);
  return true;
}

uint32_t NicUpdBus(const NicCard* card, uint32_t index) { return card->rxBus + NIC_UPD_SIZE * index; }

// Must not run while the card is receiving; NicResetRx calls it after the reset.
void NicInitUpdBuffers(NicCard* card) {
  for (uint32_t i = 0; i < card->ringSize; ++i) {
    uint8_t* upd = Upd(card, i);
    // The remainder closes the ring: with 4 descriptors, the one at index 3 points to (3 + 1) % 4
    // = 0.
    Put32(upd, NicUpdBus(card, (i + 1) % card->ringSize));
    Put32(upd + 4, 0);
    Put32(upd + 8, FrameBufferBus(card, i));
    Put32(upd + 12, NIC_FRAME_MAX | NIC_LAST_FRAGMENT);
  }
  card->readIndex = 0;
  card->scanIndex = 0;
}

uint32_t NicRead(NicCard* card, NicRequest* request) {
  if (!LengthOk(request->length)) {
    Complete(card, request, NIC_NT_INVALID_USER_BUFFER, 0);
    return NIC_NT_INVALID_USER_BUFFER;
  }
  Lock(card, NIC_LOCK_READ);
  uint32_t count;
  // A frame already waiting in the ring completes the read at once, with no need to queue it.
  uint32_t status = TakeFrame(card, request, &count);
  if (status != NIC_STATUS_NO_FRAME) {
    Complete(card, request, status, count);
  } else if (!P(card).ArmCancel(P(card).context, request, true)) {
    status = NIC_NT_CANCELLED;
    Complete(card, request, status, 0);
  } else {
    status = NIC_NT_PENDING;
    if (card->currentRead != nullptr) {
      Append(&card->readQueue, request);
    } else {
      card->currentRead = request;
    }
  }
  Unlock(card, NIC_LOCK_READ);
  return status;
}

// The caller holds the read lock. scanIndex walks over the filled descriptors, while TakeFrame
// moves readIndex as frames are handed to reads.
void NicReceivePacketFromDpc(NicCard* card) {
  for (;;) {
    P(card).FlushRxBuffer(P(card).context, card->scanIndex);
    while (card->currentRead != nullptr) {
      NicRequest* read = card->currentRead;
      // Claimed before a frame goes into it, so no frame is lost to a
      // read that is being cancelled.
      if (!P(card).DisarmCancel(P(card).context, read)) {
        NextRead(card);
        continue;
      }
      uint32_t count;
      uint32_t status = TakeFrame(card, read, &count);
      if (status == NIC_STATUS_NO_FRAME) {
        // The read goes back to waiting and must be cancellable again. If it was cancelled while
        // disarmed, it is completed here and the next one gets its turn.
        if (!P(card).ArmCancel(P(card).context, read, true)) {
          Complete(card, read, NIC_NT_CANCELLED, 0);
          NextRead(card);
          continue;
        }
        return;
      }
      Complete(card, read, status, count);
      NextRead(card);
      break;
    }
    // The scan moves on even if no read was waiting; the frame stays in the ring for a later
    // NicRead.
    card->scanIndex = (card->scanIndex + 1) % card->ringSize;
    if ((Get32(Upd(card, card->scanIndex) + 4) & NIC_UPD_COMPLETE) == 0) {
      return;
    }
    if (card->scanIndex == card->readIndex && card->currentRead == nullptr) {
      return;  // ring full: reads must hand UPDs back first
    }
  }
}

uint32_t NicWrite(NicCard* card, NicRequest* request) {
  if (!LengthOk(request->length)) {
    Complete(card, request, NIC_NT_INVALID_USER_BUFFER, 0);
    return NIC_NT_INVALID_USER_BUFFER;
  }
  Lock(card, NIC_LOCK_WRITE);
  uint32_t status = NIC_NT_PENDING;
  if (!P(card).ArmCancel(P(card).context, request, false)) {
    status = NIC_NT_CANCELLED;
    Complete(card, request, status, 0);
  } else {
    Append(&card->writeQueue, request);
    // Does nothing while another write is current; NicCompleteWriteFromDpc starts the queued one
    // later.
    StartNextWrite(card);
  }
  Unlock(card, NIC_LOCK_WRITE);
  return status;
}

// Builds a descriptor for the current write, which must exist: a next pointer, a frame header
// word, then one pair of bus address and length for each mapped piece.
void NicAdapterControlWrite(NicCard* card) {
  NicRequest* request = card->currentWrite;
  uint32_t pieces = (request->length - 1 + request->pageOffset) / NIC_PAGE_SIZE + 1;
  if (pieces > card->txMapRegisters) {
    pieces = card->txMapRegisters;
  }
  // The whole descriptor fits before the end of the buffer: a frame split
  // over two descriptors would go out as two frames.
  uint32_t room = NIC_DPD_HEADER + 8 * pieces;
  if (card->dpdOffset + room > NIC_TX_BUFFER_SIZE || card->dpdOffset + NIC_DPD_MIN_ROOM >= NIC_TX_BUFFER_SIZE) {
    card->dpdOffset = 0;
  }
  uint32_t offset = card->dpdOffset;
  uint8_t* dpd = card->txVirtual + offset;
  // The number runs from 0 to 2047 and starts again. Multiplied by 4 it leaves the two lowest
  // header bits clear: 5 is stored as 20.
  uint32_t sequence = card->dpdSequence++ & 0x7FF;
  // A next pointer of 0 ends the list until StartDownload links a later descriptor here.
  Put32(dpd, 0);
  Put32(dpd + 4, (sequence * 4) | NIC_FSH_BUILT);
  uint32_t fragments = 0;
  while (card->writeMapped < card->writeTotal && fragments < pieces) {
    // Passed in as what is left of the frame; on return it is the length of the piece mapped, by
    // which writeMapped advances.
    uint32_t length = card->writeTotal - card->writeMapped;
    uint32_t bus = P(card).MapWritePiece(P(card).context, request, card->writeMapped, &length);
    if (length == 0) {
      break;
    }
    Put32(dpd + NIC_DPD_HEADER + 8 * fragments, bus);
    Put32(dpd + NIC_DPD_HEADER + 8 * fragments + 4, length);
    card->writeMapped += length;
    ++fragments;
  }
  if (fragments == 0) {
    // Nothing could be mapped: the write ends now with what was mapped.
    card->txErrorStatus = 0;
    NicCompleteWriteFromDpc(card);
    return;
  }
  // The end mark belongs on the length word of the last pair: with 2 fragments that is 12 bytes
  // after the header.
  uint8_t* last = dpd + NIC_DPD_HEADER + 8 * (fragments - 1) + 4;
  Put32(last, Get32(last) | NIC_LAST_FRAGMENT);
  Put32(dpd + 4, Get32(dpd + 4) | NIC_FSH_COMPLETE);
  StartDownload(card, offset);
  // Advances by the fragments really used, which may be fewer than the room checked above.
  uint32_t next = offset + NIC_DPD_HEADER + 8 * fragments;
  card->dpdOffset = next + NIC_DPD_MIN_ROOM > NIC_TX_BUFFER_SIZE ? 0 : next;
}

// The caller holds the write lock, as StartNextWrite requires.
void NicCompleteWriteFromDpc(NicCard* card) {
  NicRequest* request = card->currentWrite;
  // The write may have been ended by NicCancelWriteIrpList already. The error is cleared so that
  // it does not fall on the next write.
  if (request == nullptr) {
    card->txErrorStatus = 0;
    return;
  }
  if (card->txErrorStatus == 0) {
    Lock(card, NIC_LOCK_CARD);
    NicWrite16(card, NIC_REG_COUNTDOWN, 0);
    Unlock(card, NIC_LOCK_CARD);
    card->timeoutFactor = NIC_TIMEOUT_FACTOR;
  }
  // Must come before Complete, after which the request no longer belongs to the card logic.
  P(card).ReleaseWriteMapping(P(card).context, request);
  uint32_t status;
  uint32_t count;
  // Cancellation outranks a transmit error, which outranks a frame that was mapped in part.
  // Success is left for a frame mapped in full.
  if (P(card).IsCancelled(P(card).context, request)) {
    status = NIC_NT_CANCELLED;
    count = 0;
  } else if (card->txErrorStatus != 0) {
    status = card->txErrorStatus;
    count = card->writeMapped;
  } else if (card->writeMapped < card->writeTotal) {
    status = NIC_STATUS_TX_DMA;
    count = card->writeMapped;
  } else {
    status = NIC_STATUS_SUCCESS;
    count = card->writeTotal;
  }
  card->txErrorStatus = 0;
  // Cleared before StartNextWrite, which starts nothing while a write is current.
  card->currentWrite = nullptr;
  Complete(card, request, status, count);
  StartNextWrite(card);
}

// Handles requests whose cancel routine was still armed. A current write is not among them, since
// StartNextWrite disarmed it. A request that is no longer queued was popped by code that failed to
// disarm it, so it is still completed here.
void NicCancelRequest(NicCard* card, NicRequest* request, bool isRead) {
  NicLockId lock = isRead ? NIC_LOCK_READ : NIC_LOCK_WRITE;
  Lock(card, lock);
  if (isRead && card->currentRead == request) {
    NextRead(card);
  } else {
    (void)Remove(isRead ? &card->readQueue : &card->writeQueue, request);
  }
  Complete(card, request, NIC_NT_CANCELLED, 0);
  Unlock(card, lock);
}

void NicCancelReadIrpList(NicCard* card) {
  Lock(card, NIC_LOCK_READ);
  if (card->currentRead != nullptr) {
    CompleteOwned(card, card->currentRead, NIC_NT_CANCELLED, 0);
    card->currentRead = nullptr;
  }
  // A request whose cancel routine already runs is unlinked but not completed; NicCancelRequest
  // does that once it gets the lock.
  while (NicRequest* request = Pop(&card->readQueue)) {
    CompleteOwned(card, request, NIC_NT_CANCELLED, 0);
  }
  Unlock(card, NIC_LOCK_READ);
}

void NicCancelWriteIrpList(NicCard* card) {
  Lock(card, NIC_LOCK_WRITE);
  if (NicRequest* request = card->currentWrite) {
    // The card may still be reading the caller's pages: stop it first.
    Lock(card, NIC_LOCK_CARD);
    NicWrite16(card, NIC_REG_COUNTDOWN, 0);
    // The reset makes the card drop the descriptor, so the mapping can then be released; the
    // transmitter is enabled again for later writes.
    NicResetTx(card);
    NicEnableTx(card);
    Unlock(card, NIC_LOCK_CARD);
    card->timeoutFactor = NIC_TIMEOUT_FACTOR;
    card->txErrorStatus = 0;
    P(card).ReleaseWriteMapping(P(card).context, request);
    card->currentWrite = nullptr;
    // Completed directly, because its cancel routine was disarmed when it became current.
    Complete(card, request, NIC_NT_CANCELLED, 0);
  }
  while (NicRequest* request = Pop(&card->writeQueue)) {
    CompleteOwned(card, request, NIC_NT_CANCELLED, 0);
  }
  Unlock(card, NIC_LOCK_WRITE);
}
