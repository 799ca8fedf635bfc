// The simulated card's bus-master engines: download of DPDs and sending on
// the wire (or back to itself in loopback), the receive filter, and upload
// of received frames into the UPD ring.
#include "sim/ethcard/simethmii.h"

namespace {
constexpr uint32_t LAST_FRAGMENT = 0x80000000u;
constexpr uint32_t FSH_DN_INDICATE = 0x80000000u;
constexpr uint32_t FSH_TX_INDICATE = 0x00008000u;
constexpr uint32_t MAX_FRAGMENTS = 63;
constexpr uint16_t INT_HOST_ERROR = 0x0002;
constexpr uint16_t INT_TX_COMPLETE = 0x0004;
constexpr uint16_t INT_DN_COMPLETE = 0x0200;
constexpr uint16_t INT_UP_COMPLETE = 0x0400;
constexpr uint16_t LOOPBACK = 0x7000;

// Holds the wire's lock for a scope, early returns included. The hooks are optional, but the test
// on Lock decides both calls, so they are set as a pair.
struct Lock {
  SimEthWire* wire;
  explicit Lock(SimEthWire* w) : wire(w) {
    if (wire->Lock != nullptr) wire->Lock(wire->context);
  }
  ~Lock() {
    if (wire->Lock != nullptr) wire->Unlock(wire->context);
  }
};

// Empties both lists, not just that of the engine whose access failed.
void BusError(SimEthCard* card) {
  card->dmaCtrl |= 0x40000000u;
  card->dnListPtr = 0;
  card->upListPtr = 0;
  SimEthRaise(card, INT_HOST_ERROR);
}

bool Passes(const SimEthCard* card, const uint8_t* frame, uint32_t length) {
  if (!card->rxEnabled || length < 6) {
    return false;
  }
  uint16_t filter = card->rxFilter;
  if ((filter & 0x08) != 0) {
    return true;
  }
  // Tested ahead of multicast because a broadcast address has the group bit set too; with 0x02
  // alone a broadcast is refused.
  bool broadcast = true;
  for (int i = 0; i < 6; ++i) broadcast = broadcast && frame[i] == 0xFF;
  if (broadcast) {
    return (filter & 0x04) != 0;
  }
  if ((frame[0] & 1) != 0) {
    return (filter & 0x02) != 0 || ((filter & 0x10) != 0 && SimEthHashBit(card, SimEthHash(frame)));
  }
  if ((filter & 0x01) == 0) {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    // Station address words hold the earlier octet in the low byte: octets 00 60 compare as
    // 0x6000.
    uint16_t w = static_cast<uint16_t>(frame[2 * i] | (frame[2 * i + 1] << 8));
    if (w != card->stationAddress[i]) return false;
  }
  return true;
}

void Deliver(SimEthCard* card, const uint8_t* frame, uint32_t length) {
  if (!Passes(card, frame, length)) {
    ++card->framesFiltered;
    return;
  }
  // When the ring is full the new frame is lost and the older ones stay; the next upload reports
  // the loss in its status.
  if (card->rxCount == SIM_ETH_RX_FIFO) {
    card->rxOverflow = true;
    return;
  }
  SimEthRxFrame& slot = card->rxFifo[(card->rxHead + card->rxCount) % SIM_ETH_RX_FIFO];
  uint32_t kept = length > SIM_ETH_WIRE_FRAME_MAX ? SIM_ETH_WIRE_FRAME_MAX : length;
  slot.length = static_cast<uint16_t>(kept);
  __builtin_memcpy(slot.data, frame, kept);
  ++card->rxCount;
}

void Send(SimEthCard* card, const uint8_t* frame, uint32_t length) {
  ++card->framesSent;
  // Any one of the three bits keeps the frame off the wire and from the tap, yet it still has to
  // pass the card's own filter.
  if ((card->netDiag & LOOPBACK) != 0) {
    Deliver(card, frame, length);
    return;
  }
  SimEthWire* wire = card->wire;
  for (uint32_t i = 0; i < wire->cardCount; ++i) {
    if (wire->cards[i] != card) Deliver(wire->cards[i], frame, length);
  }
  if (wire->Tap != nullptr) wire->Tap(wire->context, frame, length);
}

// With the stack full the status is dropped, but the interrupt is raised all the same.
void PushTxStatus(SimEthCard* card, uint8_t status) {
  if (card->txStatusCount < SIM_ETH_TX_STATUS_DEPTH) {
    card->txStatus[card->txStatusCount++] = status;
  }
  SimEthRaise(card, INT_TX_COMPLETE);
}

// Downloads and sends the DPD at DnListPtr; false when there is none.
bool DownloadOne(SimEthCard* card) {
  // At the end of the list, the next pointer of the last DPD is read again, so a DPD the host has
  // since linked there is found without a new DnListPtr.
  if (card->dnListPtr == 0 && card->dnLast != 0 && card->dnPoll != 0) {
    uint32_t next = 0;
    if (!SimEthDmaRead(card->dma, card->dnLast, &next, 4)) {
      BusError(card);
      return false;
    }
    card->dnListPtr = next;
  }
  if (card->dnListPtr == 0 || !card->txEnabled || card->holdDownloads) {
    return false;
  }
  if (card->injectHostError) {
    card->injectHostError = false;
    BusError(card);
    return false;
  }
  uint32_t header[2];
  if (!SimEthDmaRead(card->dma, card->dnListPtr, header, 8)) {
    BusError(card);
    return false;
  }
  static uint8_t frame[SIM_ETH_FRAME_MAX * 2];  // under the wire's lock
  uint32_t length = 0;
  for (uint32_t i = 0; i < MAX_FRAGMENTS; ++i) {
    uint32_t fragment[2];
    // Fragment entries follow the 8-byte header, the first at +8, the second at +16. Reading them
    // singly means the DPD need be mapped no further than its last entry.
    if (!SimEthDmaRead(card->dma, card->dnListPtr + 8 + 8 * i, fragment, 8)) {
      BusError(card);
      return false;
    }
    uint32_t piece = fragment[1] & 0x1FFF;
    // The size test comes first, so a DPD too long for the buffer ends as a bus error before
    // anything is copied past it.
    if (length + piece > sizeof frame || !SimEthDmaRead(card->dma, fragment[0], frame + length, piece)) {
      BusError(card);
      return false;
    }
    length += piece;
    if ((fragment[1] & LAST_FRAGMENT) != 0) break;
  }
  uint8_t error = card->injectTxError;
  card->injectTxError = 0;
  bool retry = (error & 0x30) != 0;  // underrun, jabber: the DPD stays
  if (error == 0) {
    Send(card, frame, length);
  } else {
    // An error sends nothing and stops the transmitter; further DPDs wait until txEnabled is set
    // again.
    card->txEnabled = false;
  }
  if (!retry) {
    // Remembered for the poll above, which follows this DPD's next pointer once the list has run
    // out.
    card->dnLast = card->dnListPtr;
    card->dnListPtr = header[0];
    if ((header[1] & FSH_DN_INDICATE) != 0) SimEthRaise(card, INT_DN_COMPLETE);
  }
  // Errors post a status even when the DPD didn't ask for one; 0x10 is pushed as 0x90.
  if ((header[1] & FSH_TX_INDICATE) != 0 || error != 0) {
    PushTxStatus(card, static_cast<uint8_t>(0x80 | error));
  }
  return !retry;
}

// Uploads the oldest received frame; false when none or stalled.
bool UploadOne(SimEthCard* card) {
  if (card->rxCount == 0 || card->upListPtr == 0) {
    return false;
  }
  uint32_t upd[4];
  if (!SimEthDmaRead(card->dma, card->upListPtr, upd, 16)) {
    BusError(card);
    return false;
  }
  // A nonzero status means this UPD is still filled. Frame and list pointer stay as they are, so a
  // later run tries again once the host has cleared it.
  if (upd[1] != 0) {
    card->upStalled = true;
    return false;
  }
  if (card->injectHostError) {
    card->injectHostError = false;
    BusError(card);
    return false;
  }
  card->upStalled = false;
  SimEthRxFrame& slot = card->rxFifo[card->rxHead];
  uint32_t room = upd[3] & 0x1FFF;
  // The copy is cut to the buffer, but the status gives the queued length: 1514 bytes into room
  // for 1000 report 0x85EA.
  uint32_t copy = slot.length < room ? slot.length : room;
  if (!SimEthDmaWrite(card->dma, upd[2], slot.data, copy)) {
    BusError(card);
    return false;
  }
  uint32_t status = 0x8000 | slot.length;
  // Error bits land in the upper half: that 1514-byte frame after an overflow reports 0x0100C5EA.
  uint32_t detail = card->injectRxError | (card->rxOverflow ? 0x100u : 0u);
  if (detail != 0) {
    status |= 0x4000 | (detail << 16);
  }
  card->injectRxError = 0;
  card->rxOverflow = false;
  // Written after the data, since the host takes a nonzero status as a filled buffer.
  if (!SimEthDmaWrite(card->dma, card->upListPtr + 4, &status, 4)) {
    BusError(card);
    return false;
  }
  // The frame leaves the ring after both writes have succeeded; a bus error before this keeps it
  // queued.
  card->rxHead = (card->rxHead + 1) % SIM_ETH_RX_FIFO;
  --card->rxCount;
  ++card->framesReceived;
  card->upListPtr = upd[0];
  SimEthRaise(card, INT_UP_COMPLETE);
  return true;
}
}  // namespace

// Downloads go first so that frames looped back by them can be uploaded in the same call. False
// means that neither engine finished anything.
bool SimEthRun(SimEthCard* card) {
  Lock lock(card->wire);
  bool moved = false;
  while (DownloadOne(card)) moved = true;
  while (UploadOne(card)) moved = true;
  return moved;
}

// Filters and queues the frame; it reaches host memory in a later SimEthRun. Send calls Deliver
// directly because it already runs under the lock taken here.
void SimEthReceive(SimEthCard* card, const uint8_t* frame, uint32_t length) {
  Lock lock(card->wire);
  Deliver(card, frame, length);
}

// Offers the frame to each card on the wire, with no sender to leave out and no call to the tap.
void SimEthInject(SimEthWire* wire, const uint8_t* frame, uint32_t length) {
  Lock lock(wire);
  for (uint32_t i = 0; i < wire->cardCount; ++i) Deliver(wire->cards[i], frame, length);
}
