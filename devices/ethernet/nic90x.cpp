/*
 * Runs one 3C90x card, with control calls for its settings, a receive thread that fills a ring,
 * and a caller that takes frames from it and sends others. The driver delivers bare frame bytes,
 * so ReceiveThread writes each slot's header itself from the read's outcome. Failed reads are
 * retried or counted as lost frames. Nic90xBInit and Nic90xBRelease bracket the thread's life, and
 * the ring and port are shared between it and the caller. Nic90xBRxFrame takes a slot and
 * Nic90xBIncRxGet returns it.
 */
#include "devices/ethernet/nic90x.h"

#include <atomic>

#include "core/hooks.h"
#include "core/util/memory.h"
#include "devices/ethernet/niccodes.h"
#include "devices/ethernet/nicresult.h"

namespace {

constexpr char FAMILY[] = "3C900B";

// A control call that must succeed; returns the Win32 error for the one
// failure a caller may take (a full multicast list).
DWORD Control(Nic90xBAdapter* adapter, uint32_t code, const void* input = nullptr, DWORD inputSize = 0,
              void* output = nullptr, DWORD outputSize = 0) {
  DWORD error = NicPortControl(adapter->port.control, nullptr, code, input, inputSize, output, outputSize, nullptr);
  // The list-full error is accepted only from NIC90X_ADDMULTICAST; from another code it ends the
  // program.
  if (error != 0 && !(code == NIC90X_ADDMULTICAST && error == NIC_ERROR_LIST_FULL))
    FatalExit("Fatal 3COM 3C900B IOCTL status on function %s: %08lX", Nic90xFunctionName(code),
              static_cast<unsigned long>(error));
  return error;
}

// Keeps one read outstanding on the receive handle, each into the ring's
// next free slot.
DWORD WINAPI ReceiveThread(void* context) {
  auto* adapter = static_cast<Nic90xBAdapter*>(context);
  NicPort* port = &adapter->port;
  uint32_t failures = 0;
  while (FrameBuffer* slot = NicPortNextSlot(port, &adapter->ring)) {
    DWORD length = 0;
    // Reads straight into data, past the header, so the limit is the longest wire frame and not
    // the slot size.
    DWORD error = NicPortReceive(port, 0, slot->data, FRAME_WIRE_MAX, &length);
    // Has to precede the look at error: a read cut short by the stop must not be retried or
    // counted as a lost frame.
    if (std::atomic_ref<uint32_t>(port->stop).load(std::memory_order_acquire)) break;
    NicReadOutcome outcome = Nic90xReadOutcome(error);
    if (outcome.action == NIC_READ_RETRY) {
      // failures counts retries in a row; any other outcome sets it back to 0.
      NicPortRetryPause(port, FAMILY, ++failures, error);
      continue;
    }
    failures = 0;
    if (outcome.action == NIC_READ_DROP) {
      // The PDP-11 learns of it as a lost frame on the next one delivered.
      std::atomic_ref<uint32_t>(port->rxErrors).fetch_add(1, std::memory_order_relaxed);
      // Adds the dropped frame itself to those lost before it: an outcome with lost 1 adds 2.
      NicRingAddLost(&adapter->ring, outcome.lost + 1);
      continue;
    }
    slot->status = outcome.status;
    slot->lost = outcome.lost;
    // Cut to 1514 before the cast, as a larger DWORD could wrap in 16 bits.
    slot->length = static_cast<uint16_t>(length > FRAME_WIRE_MAX ? FRAME_WIRE_MAX : length);
    NicRingAddLost(&adapter->ring, outcome.lost);
    // The header must be complete by now, because this call announces the slot to the caller.
    NicPortFrameArrived(port, &adapter->ring);
  }
  return NicPortThreadEnds(port);
}

}  // namespace

Nic90xBAdapter* Nic90xBInit(uint32_t slots, uint32_t multicastNeeded, const char* name) {
  auto* adapter = AllocateRecord<Nic90xBAdapter>();
  if (!NicPortOpen(&adapter->port, name)) {
    FreeMemory(adapter);
    return nullptr;
  }
  Control(adapter, NIC90X_CARDINIT, &adapter->cardInit, sizeof adapter->cardInit, &adapter->cardInit,
          sizeof adapter->cardInit);
  // multicastListSize is known only after NIC90X_CARDINIT. The check comes before the ring and
  // thread exist.
  if (adapter->cardInit.multicastListSize < multicastNeeded)
    FatalExit("Too many multicast addresses required: %u", static_cast<unsigned>(multicastNeeded));
  NicRingInit(&adapter->ring, slots);
  NicPortStart(&adapter->port, FAMILY, ReceiveThread, adapter);
  // The card's own station address, as CARDINIT returned it, holds until the caller sets another.
  Nic90xBSetAddress(adapter, adapter->cardInit.station);
  Nic90xBClearMulticast(adapter);
  // Clears out what arrived while the address and multicast list were still being set.
  Nic90xBRxPurge(adapter);
  return adapter;
}

void Nic90xBRelease(Nic90xBAdapter* adapter) {
  // The thread must be gone before the ring is freed, and the control handle must stay open for
  // NIC90X_CARDRELEASE, so this order has to stay.
  NicPortStop(&adapter->port);
  Control(adapter, NIC90X_CARDRELEASE);
  NicPortClose(&adapter->port);
  NicRingFree(&adapter->ring);
  FreeMemory(adapter);
}

void Nic90xBRxEnable(Nic90xBAdapter* adapter) { Control(adapter, NIC90X_RXENABLE); }
void Nic90xBRxDisable(Nic90xBAdapter* adapter) { Control(adapter, NIC90X_RXDISABLE); }
void Nic90xBClearMulticast(Nic90xBAdapter* adapter) { Control(adapter, NIC90X_CLEARMULTICAST); }

void Nic90xBRxPurge(Nic90xBAdapter* adapter) {
  // Driver first, then ring, so that frames the driver still held cannot land in a ring already
  // emptied.
  Control(adapter, NIC90X_RXPURGE);
  NicPortPurge(&adapter->port, &adapter->ring);
}

void Nic90xBSetLoopback(Nic90xBAdapter* adapter, uint16_t value) {
  if (value == adapter->loopbackSent) return;
  Control(adapter, NIC90X_SETLOOPBACK, &value, sizeof value);
  // Recorded only once Control has returned, that is, after the card took the value. Code that
  // resets the card's loopback by another way must update this field, or the next call may be
  // skipped.
  adapter->loopbackSent = value;
}

void Nic90xBSetRxMode(Nic90xBAdapter* adapter, uint16_t mode, uint32_t allMulticast) {
  // Sets or clears the bit by allMulticast alone; a bit already in mode does not survive
  // allMulticast 0.
  mode = allMulticast ? (mode | NIC_RXMODE_ALL_MULTICAST) : (mode & ~NIC_RXMODE_ALL_MULTICAST);
  Control(adapter, NIC90X_SETRXMODE, &mode, sizeof mode);
}

void Nic90xBSetAddress(Nic90xBAdapter* adapter, const uint8_t address[6]) {
  Control(adapter, NIC90X_SETADDRESS, address, 6);
}

int32_t Nic90xBAddMulticast(Nic90xBAdapter* adapter, const uint8_t address[6]) {
  // Any error but a full list has ended the program inside Control.
  return Control(adapter, NIC90X_ADDMULTICAST, address, 6) == 0 ? NIC_OK : NIC_ERR_MULTICAST_FULL;
}

int32_t Nic90xBRxFrame(Nic90xBAdapter* adapter, uint32_t timeoutMs, uint32_t* length, FrameBuffer** slot) {
  int32_t result = NicPortTakeFrame(&adapter->port, &adapter->ring, timeoutMs, length, slot);
  // A timeout or a bad limit yields no slot, so its status is read only for a whole or truncated
  // frame.
  if (result != NIC_OK && result != NIC_ERR_TRUNCATED) return result;
  return Nic90xSlotResult((*slot)->status, result);
}

void Nic90xBIncRxGet(Nic90xBAdapter* adapter) { NicPortReleaseSlot(&adapter->port, &adapter->ring); }

int32_t Nic90xBTxFrame(Nic90xBAdapter* adapter, uint32_t length, const uint8_t* data) {
  // Sending bypasses Control, so its outcome is turned into a result code for the caller.
  return Nic90xTxResult(NicPortSend(&adapter->port, data, length));
}
