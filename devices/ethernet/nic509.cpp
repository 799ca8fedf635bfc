/*
 * Runs one 3C509 card: control calls set it up, a receive thread fills a ring with frames, and the
 * caller takes them out and sends its own. Nic509Init starts the thread once the ring exists, and
 * Nic509Release stops it before giving anything up. Both sides share the ring and the port. A slot
 * obtained through Nic509RxFrame is handed back with Nic509IncRxGet. A driver call that fails ends
 * the program, except for a full multicast list.
 */
#include "devices/ethernet/nic509.h"

#include <atomic>

#include "core/hooks.h"
#include "core/util/memory.h"
#include "devices/ethernet/niccodes.h"
#include "devices/ethernet/nicresult.h"

namespace {

constexpr char FAMILY[] = "3C509";

[[noreturn]] void Fail(uint32_t code, DWORD error) {
  FatalExit("Fatal 3COM 3C509 IOCTL status on function %s: %08lX", Nic509FunctionName(code),
            static_cast<unsigned long>(error));
}

DWORD Control(Nic509Adapter* adapter, uint32_t code, const void* input = nullptr, DWORD inputSize = 0,
              void* output = nullptr, DWORD outputSize = 0) {
  DWORD error = NicPortControl(adapter->port.control, nullptr, code, input, inputSize, output, outputSize, nullptr);
  // A full list is let through for NIC509_ADDMULTICAST alone; the same error on another code is
  // fatal.
  if (error != 0 && !(code == NIC509_ADDMULTICAST && error == NIC_ERROR_LIST_FULL)) Fail(code, error);
  return error;
}

// The driver fills the slot's header too. Its length is never trusted
// beyond the bytes the driver returned or the slot's room: a longer one is
// cut and the frame marked oversized.
void CheckSlot(FrameBuffer* slot, DWORD returned) {
  // The returned count includes the 8-byte header. With 68 bytes returned the room is 60, so a
  // header that claims 100 is cut to 60 and marked.
  uint32_t room = returned > FRAME_HEADER_SIZE ? returned - FRAME_HEADER_SIZE : 0;
  if (room > FRAME_WIRE_MAX) room = FRAME_WIRE_MAX;
  if (slot->length <= room) return;
  slot->length = static_cast<uint16_t>(room);
  slot->status = NIC509_RX_ERROR | NIC509_RX_OVERSIZE;
}

// Keeps one RXFRAME outstanding on the receive handle, each into the
// ring's next free slot.
DWORD WINAPI ReceiveThread(void* context) {
  auto* adapter = static_cast<Nic509Adapter*>(context);
  NicPort* port = &adapter->port;
  while (FrameBuffer* slot = NicPortNextSlot(port, &adapter->ring)) {
    // The slot still holds the header of an earlier frame; clearing it keeps old values from
    // passing for new ones if the driver returns less than a header.
    slot->status = slot->length = 0;
    slot->lost = 0;
    DWORD returned = 0;
    // The read covers header and data together, hence the whole slot size and not just the data's.
    DWORD error = NicPortReceive(port, NIC509_RXFRAME, slot, FRAME_SLOT_SIZE, &returned);
    // Tested before error, because a read that ends on account of the stop may report one, and
    // that must not be fatal.
    if (std::atomic_ref<uint32_t>(port->stop).load(std::memory_order_acquire)) break;
    if (error != 0) Fail(NIC509_RXFRAME, error);
    CheckSlot(slot, returned);
    // Any nonzero value from the driver counts as one loss.
    NicRingAddLost(&adapter->ring, slot->lost != 0 ? 1 : 0);
    // Comes last, after the length is checked, since the frame is then open to the caller.
    NicPortFrameArrived(port, &adapter->ring);
  }
  return NicPortThreadEnds(port);
}

}  // namespace

Nic509Adapter* Nic509Init(uint32_t slots, uint32_t multicastNeeded, const char* name) {
  auto* adapter = AllocateRecord<Nic509Adapter>();
  if (!NicPortOpen(&adapter->port, name)) {
    FreeMemory(adapter);
    return nullptr;
  }
  adapter->cardInit.slotCount = slots;
  adapter->cardInit.multicastNeeded = multicastNeeded;
  // The same record goes in and comes back: the driver reads the two counts set above and returns
  // the station address used below.
  Control(adapter, NIC509_CARDINIT, &adapter->cardInit, sizeof adapter->cardInit, &adapter->cardInit,
          sizeof adapter->cardInit);
  NicRingInit(&adapter->ring, slots);
  NicPortStart(&adapter->port, FAMILY, ReceiveThread, adapter);
  Nic509SetAddress(adapter, adapter->cardInit.station);
  Nic509ClearMulticast(adapter);
  // Done last, so that frames received before the address and multicast list were set are dropped.
  Nic509RxPurge(adapter);
  return adapter;
}

// The order matters: the thread uses the ring and port, so it stops first; NIC509_CARDRELEASE
// still needs the control handle, so the port closes after it.
void Nic509Release(Nic509Adapter* adapter) {
  NicPortStop(&adapter->port);
  Control(adapter, NIC509_CARDRELEASE);
  NicPortClose(&adapter->port);
  NicRingFree(&adapter->ring);
  FreeMemory(adapter);
}

void Nic509DoCommand(Nic509Adapter* adapter, uint16_t command, uint16_t argument) {
  uint16_t word = static_cast<uint16_t>(command + argument);
  Control(adapter, NIC509_DOCOMMAND, &word, sizeof word);
}

// The driver is emptied before the ring; the other way round, frames it still held could refill
// the ring.
void Nic509RxPurge(Nic509Adapter* adapter) {
  Control(adapter, NIC509_RXPURGE);
  NicPortPurge(&adapter->port, &adapter->ring);
}

void Nic509SetLoopback(Nic509Adapter* adapter, uint16_t value) { Control(adapter, NIC509_SETLOOPBACK, &value, 2); }

void Nic509SetRxMode(Nic509Adapter* adapter, uint16_t mode, uint32_t allMulticast) {
  // allMulticast alone decides this bit, whatever the caller's mode holds: 0x8005 with
  // allMulticast 0 is sent as 0x0005.
  mode = allMulticast ? (mode | NIC_RXMODE_ALL_MULTICAST) : (mode & ~NIC_RXMODE_ALL_MULTICAST);
  Control(adapter, NIC509_SETRXMODE, &mode, sizeof mode);
}

void Nic509SetAddress(Nic509Adapter* adapter, const uint8_t address[6]) {
  Control(adapter, NIC509_SETADDRESS, address, 6);
}

int32_t Nic509AddMulticast(Nic509Adapter* adapter, const uint8_t address[6]) {
  // Control returns nonzero only for a full list, so no other error can be mistaken for it here.
  return Control(adapter, NIC509_ADDMULTICAST, address, 6) == 0 ? NIC_OK : NIC_ERR_MULTICAST_FULL;
}

void Nic509ClearMulticast(Nic509Adapter* adapter) { Control(adapter, NIC509_CLEARMULTICAST); }

int32_t Nic509RxFrame(Nic509Adapter* adapter, uint32_t timeoutMs, uint32_t* length, FrameBuffer** slot) {
  int32_t result = NicPortTakeFrame(&adapter->port, &adapter->ring, timeoutMs, length, slot);
  // Only these two results come with a slot to look at; on others *slot must not be read.
  if (result != NIC_OK && result != NIC_ERR_TRUNCATED) return result;
  return Nic509SlotResult((*slot)->status, result);
}

void Nic509IncRxGet(Nic509Adapter* adapter) { NicPortReleaseSlot(&adapter->port, &adapter->ring); }

// Uses the transmit handle and its own event, apart from control calls. A failed call is fatal,
// while a frame the driver rejects comes back in result.
int32_t Nic509TxFrame(Nic509Adapter* adapter, uint32_t length, const uint8_t* data) {
  int32_t result = 0;
  DWORD error = NicPortControl(adapter->port.transmit, adapter->port.transmitDone, NIC509_TXFRAME, data, length, &result,
                               sizeof result, nullptr);
  if (error != 0) Fail(NIC509_TXFRAME, error);
  return result;
}
