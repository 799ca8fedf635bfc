// The frame paths of a DEQNA unit: the receive pass (boot ROM, looped
// frames, the card's ring, the DECNET filter), delivery into the receive
// list with its status words and CSR bits, the transmit thread's steps
// (walk, send or loop back, setup frames) and the transmit completion.
// Everything here runs under the unit's lock.
#include <cstring>

#include "core/board/boardaddress.h"
#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "devices/ethernet/deqnaunit.h"
#include "devices/ethernet/nicresult.h"

namespace {

constexpr uint32_t TX_STATUS_BASE = 0x200C;
constexpr uint16_t TX_LOOPBACK_BIT = 0x0100;
constexpr uint16_t TX_SANITY_BIT = 0x0400;
constexpr uint16_t TX_ERROR_BIT = 0x4000;
constexpr uint32_t TX_VALUE_HIGH = 0x20000000;
constexpr uint16_t RX_FILTERED = 0x0800;
constexpr uint16_t RX_LOST = 0x0001;
constexpr uint16_t MODE_NORMAL = 7;
constexpr uint16_t MODE_PROMISCUOUS = 15;
constexpr uint32_t LOOP_COUNTER_MODULUS = 11;
constexpr uint32_t SETUP_MODE_LENGTH = 128;

const uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool IsMulticast(const uint8_t* address) { return (address[0] & 1) != 0; }

// Status word 1 bits of a send's result. Every failure carries the error
// summary, or the PDP-11 counts a frame that never went out as sent; a
// result no card layer names is a failure all the same.
uint16_t TxResultBits(int32_t result) {
  switch (result) {
    case NIC_OK: return 0;
    case NIC_ERR_TX_OTHER: return 0x5000;
    case NIC_ERR_TX_COLLISIONS: return 0x4200;
    case NIC_ERR_TX_TIMEOUT: return 0x4800;
    case NIC_ERR_FRAME_SIZE:
    case DEQNA_TX_TOO_LONG: return TX_ERROR_BIT | 0x0100;
    default: return TX_ERROR_BIT;
  }
}

// The PDP-11 named non-existent memory in one of the lists: both lists go,
// the transmit buffer comes home empty, a boot ROM delivery is dropped. A
// frame the card is sending or a setup frame on its way back belonged to
// the dropped transmit list: it is marked as a reset marks it, for its
// completion would name address 8 (the list's descriptor is gone).
void ListsHitNxm(DeqnaUnit* u) {
  ResetDescriptorList(&u->txList);
  ResetDescriptorList(&u->rxList);
  u->txList.aborted = 1;
  FrameBuffer* lent = u->pendingLooped ? u->pendingLooped : u->parkedLooped;
  if (lent) u->txBuffer = lent;
  u->pendingLooped = u->parkedLooped = nullptr;
  u->txBuffer->length = 0;
  u->txLooped = 0;
  u->pendingBootRom = nullptr;
  PostEvent(u->unit, DEQNA_EVENT_STATE, DEQNA_CSR_NXM);
}

bool LogsStatus(const DeqnaUnit* u, const DescriptorList* list) {
  return (list->logFlags & DEQNA_LOG_ALL_STATUS) && u->logFlags;
}

// Short frames in internal loopback pass the station's own address filter.
bool ShortFrameAccepted(const DeqnaUnit* u, const uint8_t* destination) {
  if (u->promiscuous) return true;
  if (u->allMulticast && IsMulticast(destination)) return true;
  if (memcmp(destination, u->filterAddress, 6) == 0 || memcmp(destination, BROADCAST, 6) == 0) return true;
  if (u->rxKind == RX_KIND_SETUP) return true;
  for (uint32_t i = 0; i < u->setupCount; i++) {
    if (memcmp(destination, u->setupAddresses[i], 6) == 0) return true;
  }
  return false;
}

// The DECNET filter keeps DECnet and ARP traffic and what DEC-style hosts send.
bool DecnetKeeps(const FrameBuffer* frame) {
  const uint8_t* d = frame->data;
  if ((d[6] == 0xAA || d[6] == 0x08) && d[7] == 0x00) return true;
  if (d[12] == 0x60 && (d[13] == 0x02 || d[13] == 0x03 || d[13] == 0x04)) return true;
  return d[12] == 0x08 && d[13] == 0x06;
}

bool FrameWaiting(DeqnaUnit* u) {
  return u->pendingBootRom || u->pendingLooped || u->family->card->Waiting(u->adapter) != 0;
}

// The receive list ended before the next frame's first buffer: nothing of
// the frame was received, so it stays where it is for the next list, and
// the PDP-11 hears of the list's end without a receive interrupt.
void ReceiveListEnded(DeqnaUnit* u) {
  u->rxPassBusy = 0;
  PostEvent(u->unit, DEQNA_EVENT_STATE, DEQNA_CSR_RX_INVALID);
  if (LogsStatus(u, &u->rxList)) BusLogHex16("{sr", DEQNA_CSR_RX_INVALID);
}

// One frame from the card's ring, which holds one at least.
void ReceiveFromRing(DeqnaUnit* u) {
  const DeqnaCardOps* card = u->family->card;
  uint32_t pending = card->Waiting(u->adapter);
  DeqnaMarker(&u->rxList, "r#");
  FrameBuffer* slot = nullptr;
  uint32_t length = FRAME_TX_DATA;
  if (card->RxFrame(u->adapter, 0, &length, &slot) == NIC_ERR_TRUNCATED) slot->status = card->oversizeStatus;
  if (static_cast<int32_t>(pending) > u->highWater) {
    u->highWater = static_cast<int32_t>(pending);
    DeqnaLogHex16(u, 0xFFFF, "rx buffers high water mark = 0x", static_cast<uint16_t>(pending));
  }
  if (card->ReceiveStatus(slot->status) < 0) {
    // Outside traffic never ends the program: a frame the card marked with
    // a length error is counted and dropped.
    u->lengthErrors++;
    DeqnaLogHex16(u, 0xFFFF, "rx length errors = 0x", static_cast<uint16_t>(u->lengthErrors));
    u->rxPassBusy = u->rxList.next != 0;
  } else if (u->decnet && !DecnetKeeps(slot)) {
    DeqnaLogFrame(u, DEQNA_LOG_DECNET, "nd", slot);
    u->rxPassBusy = u->rxList.next != 0;
  } else {
    u->rxPassBusy = DeqnaDeliverFrame(u, slot, u->rxKind);
    DeqnaLogFrame(u, DEQNA_LOG_RX, "rx", slot);
  }
  card->IncRxGet(u->adapter);
}

// A frame longer than the transmit buffer or the wire takes: none of it
// goes out, and it is completed as failed.
DeqnaTxStep TooLong(DeqnaUnit* u, uint32_t value) {
  DeqnaMarker(&u->txList, "l+");
  DeqnaTransmitDone(u, DEQNA_TX_TOO_LONG, value);
  u->txBuffer->length = 0;
  return DEQNA_TX_AWAIT_ACK;
}

DeqnaTxStep Setup(DeqnaUnit* u, uint32_t value) {
  const DeqnaCardOps* card = u->family->card;
  FrameBuffer* b = u->txBuffer;
  DeqnaMarker(&u->txList, "s#");
  u->rxKind = RX_KIND_SETUP;
  uint16_t mode = MODE_NORMAL;
  uint32_t unicast = 0;
  u->setupCount = static_cast<uint32_t>(ParseSetupPacket(b->data, b->length, u->setupAddresses));
  DeqnaLogText(u, DEQNA_LOG_CONFIG, "setup");
  bool full = false;
  for (uint32_t i = 0; i < u->setupCount && !full; i++) {
    const uint8_t* a = u->setupAddresses[i];
    if (IsMulticast(a)) {
      full = card->AddMulticast(u->adapter, a) != 0;
      DeqnaLogAddress(u, DEQNA_LOG_CONFIG, "multicast ...", a);
      continue;
    }
    DeqnaLogAddress(u, DEQNA_LOG_CONFIG, "logical .....", a);
    if (++unicast == u->setupAddrIndex) {
      memcpy(u->filterAddress, a, 6);
      card->SetAddress(u->adapter, a);
      if (u->logFlags & DEQNA_LOG_CONFIG) BusLogWrite(" ... set", 8);
    }
  }
  if (!full) {
    uint32_t modes = b->length > SETUP_MODE_LENGTH ? b->length : 0;
    u->promiscuous = (modes & SETUP_MODE_PROMISCUOUS) ? 1 : 0;
    u->allMulticast = (modes & SETUP_MODE_ALL_MULTICAST) ? 1 : 0;
    if (u->promiscuous) {
      mode = MODE_PROMISCUOUS;
      DeqnaLogText(u, DEQNA_LOG_CONFIG, "rx all packets (promiscuous)");
    }
    if (u->allMulticast) DeqnaLogText(u, DEQNA_LOG_CONFIG, "rx all multicast");
    uint32_t period = (modes >> SETUP_MODE_SANITY_SHIFT) & 7;
    if (period) DeqnaLogText(u, DEQNA_LOG_CONFIG, "sanity timer enabled");
    card->SetRxMode(u->adapter, mode, u->allMulticast || u->loopbackActive);
    SanityTimerSetPeriod(period, &u->sanity);
    u->loopCounter = (u->loopCounter + 1) % LOOP_COUNTER_MODULUS;
  }
  // The setup frame comes back to the receive list.
  b->status = 0;
  u->txBuffer = nullptr;
  u->pendingLooped = b;
  DeqnaReceivePending(u);
  if (u->txList.aborted) {  // non-existent memory met on its way back
    u->txList.aborted = 0;
    return DEQNA_TX_IDLE;
  }
  DeqnaTransmitDone(u, 0, value);
  return DEQNA_TX_AWAIT_ACK;
}

}  // namespace

void DeqnaReceivePending(DeqnaUnit* u) {
  if (u->rxPassBusy) return;
  u->rxPassBusy = u->rxList.next != 0;
  DeqnaMarker(&u->rxList, "sc");
  while (u->rxPassBusy) {
    if (!FrameWaiting(u)) {
      u->rxPassBusy = 0;
      break;
    }
    if (FindReceiveBuffer(&u->rxList) == WALK_LIST_ENDED) {
      ReceiveListEnded(u);
      break;
    }
    if (u->pendingBootRom) {
      DeqnaMarker(&u->rxList, "p#");
      u->rxPassBusy = DeqnaDeliverFrame(u, u->pendingBootRom, RX_KIND_BOOT_ROM);
      u->pendingBootRom = nullptr;
    } else if (FrameBuffer* looped = u->pendingLooped) {
      DeqnaMarker(&u->rxList, "l#");
      u->rxPassBusy = DeqnaDeliverFrame(u, looped, u->rxKind);
      u->rxKind = u->modeKind;
      if (u->pendingLooped) {  // not already returned by the NXM handling
        u->txBuffer = looped;
        u->pendingLooped = nullptr;
      }
      u->txBuffer->length = 0;
      u->host->Signal(u->txWake);
    } else {
      ReceiveFromRing(u);
    }
  }
}

uint32_t DeqnaDeliverFrame(DeqnaUnit* u, FrameBuffer* frame, uint8_t kind) {
  const DeqnaCardOps* card = u->family->card;
  uint32_t s1 = 0;
  if (frame->length < FRAME_WIRE_MIN && u->modeKind == RX_KIND_INTERNAL_LOOPBACK &&
      !ShortFrameAccepted(u, frame->data))
    s1 |= RX_FILTERED;
  int32_t cardBits = card->ReceiveStatus(frame->status);
  if (cardBits > 0) s1 |= static_cast<uint32_t>(cardBits);
  if (uint32_t lost = card->TakeLostFrames(u->adapter)) {
    DeqnaLogHex16(u, 0xFFFF, "rx packets lost = 0x", static_cast<uint16_t>(lost));
    s1 |= RX_LOST;
  }
  int32_t r = ReceiveIntoList(&u->rxList, frame->data, frame->length, static_cast<ReceiveKind>(kind), s1);
  if (r == WALK_NXM) {
    ListsHitNxm(u);
    if (LogsStatus(u, &u->rxList)) BusLogWrite("{srnxm", 6);
  } else {
    uint32_t value = kind == RX_KIND_BOOT_ROM ? 0 : DEQNA_CSR_RX_INTERRUPT;
    if (u->rxList.next == 0) value |= DEQNA_CSR_RX_INVALID;
    PostEvent(u->unit, DEQNA_EVENT_STATE, value);
    if (LogsStatus(u, &u->rxList)) BusLogHex16("{sr", static_cast<uint16_t>(value));
  }
  u->loopCounter = (u->loopCounter + 2) % LOOP_COUNTER_MODULUS;
  return u->rxList.next != 0;
}

void DeqnaTransmitDone(DeqnaUnit* u, int32_t result, uint32_t value) {
  uint16_t s1 = TX_STATUS_BASE, s2 = 0;
  if (u->loopbackActive) s1 |= TX_LOOPBACK_BIT;
  if (u->sanity.freeRunning) s1 |= TX_SANITY_BIT;
  s1 |= TxResultBits(result);
  if (u->modeKind == RX_KIND_NORMAL || u->modeKind == RX_KIND_EXTERNAL_LOOPBACK) {
    s2 = static_cast<uint16_t>(u->loopCounter ^ 0x01EF);
    if (u->loopCounter & 4) value |= 0x2000;
    if (u->loopCounter & 2) value |= TX_VALUE_HIGH;
  } else {
    value |= TX_VALUE_HIGH;
  }
  u->loopCounter = (u->loopCounter + 1) % LOOP_COUNTER_MODULUS;
  if (LogStatusWords(&u->txList, 0xDBF0, s1 | static_cast<uint32_t>(s2) << 16) && (s1 & TX_LOOPBACK_BIT)) {
    BusLogHex16("/", static_cast<uint16_t>(result));
    BusLogHex8("/", static_cast<uint8_t>(u->loopbackActive));
  }
  uint8_t record[8];
  uint32_t at = u->txList.current + 8;
  memcpy(record, &at, 4);
  memcpy(record + 4, &s1, 2);
  memcpy(record + 6, &s2, 2);
  BoardWriteMemory(FarToLinear(u->unit->deviceBlock), record, sizeof record);
  u->host->Clear(u->txDoneAck);
  PostEvent(u->unit, DEQNA_EVENT_TXDONE, value);
  if (LogsStatus(u, &u->txList)) BusLogHex16("{t", static_cast<uint16_t>(value));
}

bool DeqnaTransmitReady(const DeqnaUnit* u) { return u->txList.next != 0 && u->txBuffer != nullptr; }

DeqnaTxStep DeqnaTransmitWalk(DeqnaUnit* u) {
  // A reset mark can only matter to a frame the thread sent or looped back
  // while the lock was free; one left from a reset that found the thread
  // idle must not cost the next list its first frame.
  u->txList.aborted = 0;
  FrameBuffer* b = u->txBuffer;
  uint32_t total = 0;
  int32_t r = TransmitFromList(&u->txList, b->data + b->length, &total,
                               static_cast<int32_t>(FRAME_TX_DATA - b->length), u->loopbackActive);
  DeqnaMarker(&u->txList, "ga");
  b->length = static_cast<uint16_t>(b->length + total);
  uint32_t value = DEQNA_CSR_TX_INTERRUPT;
  switch (r) {
    case WALK_NXM:
      ListsHitNxm(u);
      if (LogsStatus(u, &u->txList)) BusLogWrite("{stnxm", 6);
      return DEQNA_TX_IDLE;
    case WALK_NO_SPACE:
      return TooLong(u, value);
    case WALK_LIST_ENDED:
      // The frame's bytes so far stay; it goes on in the next list.
      DeqnaMarker(&u->txList, "i+");
      PostEvent(u->unit, DEQNA_EVENT_STATE, DEQNA_CSR_TX_INVALID);
      if (LogsStatus(u, &u->txList)) BusLogHex16("{st", DEQNA_CSR_TX_INTERRUPT);
      return DEQNA_TX_IDLE;
    case WALK_END_OF_MESSAGE:
      u->rxKind = u->modeKind;
      if (b->length == 0) value = 0;
      if (u->modeKind == RX_KIND_INTERNAL_LOOPBACK ||
          (u->loopbackActive && (b->length > FRAME_WIRE_MAX || b->length < FRAME_WIRE_MIN))) {
        DeqnaMarker(&u->txList, "L#");
        if (b->length > DEQNA_MAX_LOOPED) b->length = DEQNA_MAX_LOOPED;
        DeqnaTransmitDone(u, 0, value);
        u->txLooped = 1;
        return DEQNA_TX_AWAIT_ACK;
      }
      // Cut to what the wire carries, it would be a frame the PDP-11 never sent.
      if (b->length > FRAME_WIRE_MAX) return TooLong(u, value);
      DeqnaMarker(&u->txList, "t#");
      u->txValue = value;
      DeqnaLogFrame(u, DEQNA_LOG_TX, "tx", b);
      return DEQNA_TX_SEND;
    case WALK_END_OF_SETUP:
      return Setup(u, value);
    default:
      FatalExit("%s: bdlsta = %u is illegal!", u->family->name, static_cast<uint32_t>(r));
  }
}

DeqnaTxStep DeqnaTransmitSent(DeqnaUnit* u, int32_t result) {
  if (u->txList.aborted) {  // a reset or non-existent memory came while the card sent it
    u->txList.aborted = 0;
    u->txBuffer->length = 0;
    return DEQNA_TX_IDLE;
  }
  DeqnaTransmitDone(u, result, u->txValue);
  u->txBuffer->length = 0;
  return DEQNA_TX_AWAIT_ACK;
}

void DeqnaTransmitAcked(DeqnaUnit* u) {
  // A reset or non-existent memory while it waited has dropped the mark.
  if (!u->txLooped) return;
  u->txLooped = 0;
  FrameBuffer* b = u->txBuffer;
  b->status = 0;
  u->txBuffer = nullptr;
  if (u->loopedDeliveryOn) {
    u->pendingLooped = b;
    DeqnaReceivePending(u);
  } else {
    u->parkedLooped = b;
  }
}
