// The simulated 3C509 cards: one device each, answering the card driver's
// control codes; frames go by control code, the receiver is switched by
// card command words and received frames carry the 3C509's receive status.
// They share the simulated driver's wire with its 3C90x cards. A test
// instrument: the product driver links none of it.
#include "sim/nic509/driver/nic509dev.h"

namespace {
// Models a set of network cards as device objects that share one lock and one wire. A control
// request enters through Nic509SimDispatch, is carried out by Control under the lock and is
// completed after the lock is dropped, unless it has to wait. A sent frame goes through Receive on
// the other cards, or on the sender itself in loopback, and outside loopback also to the wire;
// frames from the wire enter by Nic509SimHear. Receive filters a frame, then hands it to a waiting
// read or holds it in a ring. Nic509SimSideControl sets up faults and reports state.
// Nic509SimStart has to run before the cards can be used.
constexpr uint32_t HEADER = 8;  // status, length and lost flag before the data
constexpr uint32_t FRAME_MIN = 14;

// A frame that passed the filter but found no waiting read. length is what was kept, which for an
// oversized frame is less than what was sent.
struct HeldFrame {
  uint16_t status;
  uint16_t length;
  uint32_t lost;
  uint8_t data[SIM_509_FRAME_MAX];
};

// Lives in the extension of its device object, so it goes when the device is deleted. The held
// frames form a ring whose oldest entry is heldHead. Held frames and pending reads do not exist
// together: Receive serves a waiting read first, and ReceiveFrame takes a held frame before it
// lets a read wait.
struct Card {
  PDEVICE_OBJECT object;
  uint32_t index;
  Sim509CardRecord record;
  UNICODE_STRING link;
  WCHAR linkBuffer[40];
  bool linked;

  bool receiverOn;
  uint16_t loopback;
  uint16_t rxMode;
  uint16_t lastCommand;
  uint8_t station[6];
  uint16_t multicastCount;
  uint8_t multicast[SIM_509_MULTICAST_MAX][6];
  HeldFrame held[SIM_509_RX_QUEUE];
  uint32_t heldHead;
  uint32_t heldCount;
  bool lostPending;  // a frame was dropped on a full queue since the last one kept
  LIST_ENTRY reads;  // pending RXFRAMEs
  uint32_t readsPending;

  bool holdTx;
  PIRP heldTx;  // a TXFRAME waiting for the hold to end

  // Applies to the next frame that passes the filter and is not dropped, then clears itself.
  bool rxFaultSet;
  uint16_t rxFaultStatus;
  uint32_t rxFaultLost;
  // Answer forced on the next send, then cleared; 0 means that none is set.
  int32_t txResult;
  uint32_t failCode;
  NTSTATUS failStatus;

  uint32_t initSlotCount;
  uint32_t initMulticastNeeded;
  uint32_t cardInits;
  uint32_t cardReleases;
  uint32_t framesSent;
  // Counts frames handed to a request; a held frame is counted when a read takes it.
  uint32_t framesReceived;
  uint32_t framesFiltered;
  uint32_t framesLost;
};

// Every card's state is under the one lock. It is taken inside the wire's
// lock (frames from the 3C90x cards) and never held while the wire's lock
// is taken. Requests to complete are collected under the lock and
// completed after it.
struct Sim509 {
  KSPIN_LOCK lock;
  KIRQL irql;
  Nic509SimWire wire;
  Card* cards[SIM_509_MAX_CARDS];
  uint32_t count;
};

Sim509 g509;

void Lock() {
  // Acquired into a local first: g509.irql belongs to the lock's holder, and writing it before the
  // lock is ours would destroy the holder's saved level.
  KIRQL irql;
  KeAcquireSpinLock(&g509.lock, &irql);
  g509.irql = irql;
}
void Unlock() { KeReleaseSpinLock(&g509.lock, g509.irql); }

Card* CardOf(PDEVICE_OBJECT object) { return static_cast<Card*>(object->DeviceExtension); }

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

void CompleteAll(LIST_ENTRY* done) {
  while (!IsListEmpty(done)) {
    // Unlinked before it is completed, since the link is inside the request and its memory may be
    // gone after IoCompleteRequest. Whoever queued it has already set its status and length.
    PIRP irp = CONTAINING_RECORD(RemoveHeadList(done), IRP, Tail.Overlay.ListEntry);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
  }
}

bool SameAddress(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < 6; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

int FindMulticast(const Card* card, const uint8_t* address) {
  for (uint32_t i = 0; i < card->multicastCount; ++i) {
    if (SameAddress(card->multicast[i], address)) return static_cast<int>(i);
  }
  return -1;
}

// Bits of rxMode that admit a frame: 0x0008 any, 0x0004 broadcast, 0x8000 any group address,
// 0x0002 group addresses in the table, 0x0001 the station address. With mode 7 a group frame other
// than broadcast passes only if its address was added.
bool Passes(const Card* card, const uint8_t* frame, uint32_t length) {
  if (!card->receiverOn || length < 6) return false;
  uint16_t mode = card->rxMode;
  if ((mode & 0x0008) != 0) return true;
  static const uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Broadcast also has the group bit in its first byte, so it is decided before the group test;
  // otherwise 0x8000 would admit it without 0x0004.
  if (SameAddress(frame, BROADCAST)) return (mode & 0x0004) != 0;
  if ((frame[0] & 1) != 0) return (mode & 0x8000) != 0 || ((mode & 0x0002) != 0 && FindMulticast(card, frame) >= 0);
  return (mode & 0x0001) != 0 && SameAddress(frame, card->station);
}

// Takes the oldest pending RXFRAME whose cancel routine has not begun;
// null when there is none. Under the lock.
PIRP TakeRead(Card* card) {
  while (!IsListEmpty(&card->reads)) {
    LIST_ENTRY* entry = RemoveHeadList(&card->reads);
    --card->readsPending;
    PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    // A non-null result makes the request ours. Null means that a cancellation under way has
    // claimed the routine and will end the request itself.
    if (IoSetCancelRoutine(irp, nullptr) != nullptr) return irp;
    InitializeListHead(entry);  // the cancel routine completes it and finds it unlinked
  }
  return nullptr;
}

// Fills a request's output with a frame; queues it on `done`.
void Fill(PIRP irp, uint16_t status, uint32_t lost, const uint8_t* data, uint32_t length, LIST_ENTRY* done) {
  // Status lies at 0, length at 2, the lost flag at 4 and the data at 8, so a 60-byte frame gives
  // an Information of 68. The output size is not checked here, and the request must have no cancel
  // routine set by now.
  auto* out = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  uint16_t header[2] = {status, static_cast<uint16_t>(length)};
  RtlCopyMemory(out, header, sizeof header);
  RtlCopyMemory(out + 4, &lost, sizeof lost);
  RtlCopyMemory(out + HEADER, data, length);
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = HEADER + length;
  InsertTailList(done, &irp->Tail.Overlay.ListEntry);
}

// A frame reaches the card's receiver. Under the lock.
void Receive(Card* card, const uint8_t* frame, uint32_t length, LIST_ENTRY* done) {
  if (!Passes(card, frame, length)) {
    ++card->framesFiltered;
    return;
  }
  // A read is taken only with nothing held, or it would get this frame ahead of older ones.
  PIRP irp = card->heldCount == 0 ? TakeRead(card) : nullptr;
  // A full ring drops the new frame and keeps the old ones; lostPending carries the news to the
  // next frame that is accepted.
  if (irp == nullptr && card->heldCount == SIM_509_RX_QUEUE) {
    card->lostPending = true;
    ++card->framesLost;
    return;
  }
  // An oversized frame is cut to SIM_509_FRAME_MAX and marked, but still delivered.
  uint16_t status = length > SIM_509_FRAME_MAX ? SIM_509_STATUS_OVERSIZE : 0;
  uint32_t kept = length > SIM_509_FRAME_MAX ? SIM_509_FRAME_MAX : length;
  uint32_t lost = card->lostPending ? 1 : 0;
  // The fault replaces the computed status but is only added to lost, so a real drop is still
  // reported.
  if (card->rxFaultSet) {
    card->rxFaultSet = false;
    status = card->rxFaultStatus;
    lost |= card->rxFaultLost;
  }
  card->lostPending = false;
  if (irp != nullptr) {
    ++card->framesReceived;
    Fill(irp, status, lost, frame, kept, done);
    return;
  }
  // First free slot: if the ring had 4 slots, heldHead 3 and heldCount 2 would give (3 + 2) % 4 =
  // 1.
  HeldFrame& slot = card->held[(card->heldHead + card->heldCount) % SIM_509_RX_QUEUE];
  slot.status = status;
  slot.length = static_cast<uint16_t>(kept);
  slot.lost = lost;
  RtlCopyMemory(slot.data, frame, kept);
  ++card->heldCount;
}

// Pending reads stay, and the frames thrown away here are not counted as lost.
void Purge(Card* card) {
  card->heldHead = 0;
  card->heldCount = 0;
  card->lostPending = false;
}

DRIVER_CANCEL CancelRead;

// Ends the card's pending RXFRAMEs (of `file` only, when not null).
void EndReads(Card* card, PFILE_OBJECT file, LIST_ENTRY* done) {
  // Reads of other opens wait on a list of their own; put back at once, they would be taken again
  // and the loop would not end.
  LIST_ENTRY keep;
  InitializeListHead(&keep);
  for (PIRP irp = TakeRead(card); irp != nullptr; irp = TakeRead(card)) {
    if (file != nullptr && IoGetCurrentIrpStackLocation(irp)->FileObject != file) {
      (void)IoSetCancelRoutine(irp, nullptr);
      InsertTailList(&keep, &irp->Tail.Overlay.ListEntry);
      continue;
    }
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    InsertTailList(done, &irp->Tail.Overlay.ListEntry);
  }
  // The requests of other opens go back, cancellable again (one cancelled
  // meanwhile ends now).
  while (!IsListEmpty(&keep)) {
    PIRP irp = CONTAINING_RECORD(RemoveHeadList(&keep), IRP, Tail.Overlay.ListEntry);
    (void)IoSetCancelRoutine(irp, CancelRead);
    // On the keep list the request had no cancel routine, so a cancellation then shows only in
    // Cancel. If the routine is already gone here, CancelRead is waiting for the lock and will
    // unlink the request, so it goes back on the list first.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
      irp->IoStatus.Status = STATUS_CANCELLED;
      irp->IoStatus.Information = 0;
      InsertTailList(done, &irp->Tail.Overlay.ListEntry);
      continue;
    }
    InsertTailList(&card->reads, &irp->Tail.Overlay.ListEntry);
    ++card->readsPending;
  }
}

void NTAPI CancelRead(PDEVICE_OBJECT object, PIRP irp) {
  // The I/O manager calls with the cancel lock held; releasing it first keeps it from nesting with
  // the card lock.
  IoReleaseCancelSpinLock(irp->CancelIrql);
  Card* card = CardOf(object);
  Lock();
  LIST_ENTRY* entry = &irp->Tail.Overlay.ListEntry;
  // TakeRead points an entry at itself when it loses the race to this routine. Such a request is
  // already off the list and out of the count, so subtracting it again would make readsPending
  // wrong.
  if (entry->Flink != entry) {
    RemoveEntryList(entry);
    --card->readsPending;
  }
  Unlock();
  Complete(irp, STATUS_CANCELLED, 0);
}

// RXFRAME: a held frame at once, else the request waits; either way the
// request is no longer the caller's. Under the lock.
NTSTATUS ReceiveFrame(Card* card, PIRP irp, LIST_ENTRY* done) {
  if (card->heldCount > 0) {
    HeldFrame& slot = card->held[card->heldHead];
    card->heldHead = (card->heldHead + 1) % SIM_509_RX_QUEUE;
    --card->heldCount;
    ++card->framesReceived;
    Fill(irp, slot.status, slot.lost, slot.data, slot.length, done);
    return STATUS_SUCCESS;
  }
  (void)IoSetCancelRoutine(irp, CancelRead);
  // A cancellation that came before the routine was set would not call it, so Cancel is checked
  // afterwards. If the routine has already started, it waits for the lock and ends the request
  // once it is queued below.
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    InsertTailList(done, &irp->Tail.Overlay.ListEntry);
    return STATUS_CANCELLED;
  }
  // Marked before the lock is dropped, because from then on another thread may complete the
  // request.
  IoMarkIrpPending(irp);
  InsertTailList(&card->reads, &irp->Tail.Overlay.ListEntry);
  ++card->readsPending;
  return STATUS_PENDING;
}

// TXFRAME: the frame goes to the card itself in loopback, else to the
// other 3C509 cards now and to the wire after the lock. Under the lock;
// *toWire when the wire is to have it.
int32_t SendFrame(Card* card, const uint8_t* frame, uint32_t length, bool* toWire, LIST_ENTRY* done) {
  *toWire = false;
  // The forced answer is used once; the frame goes nowhere and is not counted as sent.
  if (card->txResult != 0) {
    int32_t result = card->txResult;
    card->txResult = 0;
    return result;
  }
  // A length of 13 gives -1 in the answer, while the request itself still succeeds; 14 is the
  // shortest that goes out.
  if (length < FRAME_MIN || length > SIM_509_FRAME_MAX) return -1;
  ++card->framesSent;
  if (card->loopback != 0) {
    // Loopback goes through the receive filter too, so with the receiver off the frame counts as
    // both sent and filtered.
    Receive(card, frame, length, done);
    return 0;
  }
  for (uint32_t i = 0; i < g509.count; ++i) {
    if (g509.cards[i] != card) Receive(g509.cards[i], frame, length, done);
  }
  *toWire = true;
  return 0;
}

// Works on the caller's record in place: the card's settings go to offsets 0 to 11, and two values
// are read from 26 and 34, which those writes do not touch. Receiver, loopback, mode, station
// address, multicast table and held frames return to their starting state; pending reads, a held
// send and faults set from the side stay.
void CardInit(Card* card, uint8_t* record) {
  RtlCopyMemory(record + 0, &card->record.ioAddress, 2);
  RtlCopyMemory(record + 2, &card->record.interrupt, 2);
  RtlCopyMemory(record + 4, &card->record.transceiver, 2);
  RtlCopyMemory(record + 6, card->record.station, 6);
  RtlCopyMemory(&card->initSlotCount, record + 26, 4);
  RtlCopyMemory(&card->initMulticastNeeded, record + 34, 4);
  ++card->cardInits;
  card->framesSent = card->framesReceived = card->framesFiltered = card->framesLost = 0;
  card->receiverOn = false;
  card->loopback = 0;
  card->rxMode = 7;
  RtlCopyMemory(card->station, card->record.station, 6);
  card->multicastCount = 0;
  Purge(card);
}

// One control code; *taken when the request was queued on `done` or waits.
NTSTATUS Control(Card* card, PIRP irp, LIST_ENTRY* done, bool* toWire, ULONG_PTR* information, bool* taken) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
  auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  if ((in != 0 || out != 0) && buffer == nullptr) return STATUS_INVALID_PARAMETER;
  // The failure fires once and ahead of the code's own checks, so the command has no effect.
  if (card->failCode != 0 && card->failCode == code) {
    card->failCode = 0;
    return card->failStatus;
  }
  uint16_t word = 0;
  if (in >= 2) RtlCopyMemory(&word, buffer, 2);
  switch (code) {
    case SIM_509_DOCOMMAND:
      if (in != 2 || (word != SIM_509_RX_ENABLE && word != SIM_509_RX_DISABLE)) return STATUS_INVALID_PARAMETER;
      card->receiverOn = word == SIM_509_RX_ENABLE;
      card->lastCommand = word;
      return STATUS_SUCCESS;
    case SIM_509_RXPURGE:
      Purge(card);
      return STATUS_SUCCESS;
    case SIM_509_SETLOOPBACK:
      if (in != 2 || (word != 0 && word != 0x1000 && word != 0x2000 && word != 0x4000)) {
        return STATUS_INVALID_PARAMETER;
      }
      card->loopback = word;
      return STATUS_SUCCESS;
    case SIM_509_SETADDRESS:
      if (in != 6) return STATUS_INVALID_PARAMETER;
      RtlCopyMemory(card->station, buffer, 6);
      return STATUS_SUCCESS;
    case SIM_509_ADDMULTICAST:
      if (in != 6) return STATUS_INVALID_PARAMETER;
      if (FindMulticast(card, buffer) >= 0) return STATUS_SUCCESS;
      // Nic509SimStart refuses more than SIM_509_MULTICAST_MAX slots, so this limit also keeps the
      // index inside the array.
      if (card->multicastCount >= card->record.multicastSlots) return STATUS_INVALID_PARAMETER;
      RtlCopyMemory(card->multicast[card->multicastCount++], buffer, 6);
      return STATUS_SUCCESS;
    case SIM_509_REMOVEMULTICAST: {
      if (in != 6) return STATUS_INVALID_PARAMETER;
      int found = FindMulticast(card, buffer);
      if (found >= 0) {
        // Closes the gap: removing index 1 of 4 moves (4 - 1 - 1) * 6 = 12 bytes down, and
        // removing the last moves none.
        RtlMoveMemory(card->multicast[found], card->multicast[found + 1], (card->multicastCount - found - 1) * 6u);
        --card->multicastCount;
      }
      return STATUS_SUCCESS;
    }
    case SIM_509_CLEARMULTICAST:
      card->multicastCount = 0;
      return STATUS_SUCCESS;
    case SIM_509_SETRXMODE:
      if (in != 2) return STATUS_INVALID_PARAMETER;
      card->rxMode = word;
      return STATUS_SUCCESS;
    case SIM_509_RXFRAME:
      // Checked before the request is queued, since Fill copies without looking at the output
      // size.
      if (out < SIM_509_FRAME_BUFFER) return STATUS_INVALID_PARAMETER;
      *taken = true;
      return ReceiveFrame(card, irp, done);
    case SIM_509_TXFRAME: {
      if (out < 4) return STATUS_INVALID_PARAMETER;
      // One send is held at a time; another that arrives during the hold goes out at once.
      if (card->holdTx && card->heldTx == nullptr) {
        *taken = true;
        IoMarkIrpPending(irp);
        card->heldTx = irp;
        return STATUS_PENDING;
      }
      int32_t result = SendFrame(card, buffer, in, toWire, done);
      // Input and output share one buffer, so an answer written now would overwrite the first four
      // bytes of the frame before the wire has read them.
      if (*toWire) return STATUS_SUCCESS;  // the result is written once the wire has the frame
      RtlCopyMemory(buffer, &result, 4);
      *information = 4;
      return STATUS_SUCCESS;
    }
    case SIM_509_CARDINIT:
      if (in != SIM_509_CARD_INIT_SIZE || out < SIM_509_CARD_INIT_SIZE) return STATUS_INVALID_PARAMETER;
      CardInit(card, buffer);
      *information = SIM_509_CARD_INIT_SIZE;
      return STATUS_SUCCESS;
    case SIM_509_CARDRELEASE:
      ++card->cardReleases;
      card->receiverOn = false;
      // Null ends the reads of all opens, not just the caller's.
      EndReads(card, nullptr, done);
      return STATUS_SUCCESS;
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

// A TXFRAME's frame goes on the wire (after the lock) and its answer is 0.
void SendToWire(PIRP irp, ULONG_PTR* information) {
  auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength;
  g509.wire.Send(g509.wire.context, buffer, length);
  int32_t sent = 0;
  RtlCopyMemory(buffer, &sent, 4);
  *information = 4;
}

NTSTATUS DeviceControl(Card* card, PIRP irp) {
  LIST_ENTRY done;
  InitializeListHead(&done);
  bool toWire = false;
  bool taken = false;
  ULONG_PTR information = 0;
  Lock();
  NTSTATUS status = Control(card, irp, &done, &toWire, &information, &taken);
  Unlock();
  CompleteAll(&done);
  // A taken request may already have been completed, here or on another thread, so nothing below
  // may touch it.
  if (taken) return status;
  if (toWire) SendToWire(irp, &information);
  return Complete(irp, status, information);
}

// The held TXFRAME, sent now that the hold has ended.
void SendHeld(Card* card, PIRP irp) {
  LIST_ENTRY done;
  InitializeListHead(&done);
  auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength;
  bool toWire = false;
  ULONG_PTR information = 4;
  Lock();
  // Calls SendFrame directly, past the hold test in Control, so a hold set again meanwhile does
  // not catch this frame a second time.
  int32_t result = SendFrame(card, buffer, length, &toWire, &done);
  Unlock();
  CompleteAll(&done);
  if (toWire) SendToWire(irp, &information);
  else RtlCopyMemory(buffer, &result, 4);
  Complete(irp, STATUS_SUCCESS, information);
}

// The held TXFRAME of `file` (of any open when null), taken out to be
// ended. Under the lock.
PIRP TakeHeld(Card* card, PFILE_OBJECT file) {
  PIRP irp = card->heldTx;
  if (irp == nullptr || (file != nullptr && IoGetCurrentIrpStackLocation(irp)->FileObject != file)) return nullptr;
  // Cleared under the lock, so just one of release, cleanup and stop gets the request and
  // completes it.
  card->heldTx = nullptr;
  return irp;
}

// The card's index is the first four bytes of each side record, and the input must have exactly
// the expected size. Null covers a missing buffer, a wrong size and an index at or past count.
Card* SideCard(const uint8_t* buffer, ULONG in, ULONG size) {
  uint32_t index = 0;
  if (buffer == nullptr || in != size) return nullptr;
  RtlCopyMemory(&index, buffer, 4);
  return index < g509.count ? g509.cards[index] : nullptr;
}

void FillState(const Card* card, Sim509State* state) {
  RtlZeroMemory(state, sizeof *state);
  state->receiverOn = card->receiverOn ? 1 : 0;
  state->loopback = card->loopback;
  state->rxMode = card->rxMode;
  state->lastCommand = card->lastCommand;
  RtlCopyMemory(state->station, card->station, 6);
  state->multicastCount = card->multicastCount;
  RtlCopyMemory(state->multicast, card->multicast, sizeof state->multicast);
  state->initSlotCount = card->initSlotCount;
  state->initMulticastNeeded = card->initMulticastNeeded;
  state->cardInits = card->cardInits;
  state->cardReleases = card->cardReleases;
  state->framesSent = card->framesSent;
  state->framesReceived = card->framesReceived;
  state->framesFiltered = card->framesFiltered;
  state->framesLost = card->framesLost;
  state->framesHeld = card->heldCount;
  state->readsPending = card->readsPending;
  state->sendsHeld = card->heldTx != nullptr ? 1 : 0;
}

void StopCard(Card* card) {
  // The link goes first, because its string lies in the device extension, which IoDeleteDevice
  // gives up.
  if (card->linked) IoDeleteSymbolicLink(&card->link);
  IoDeleteDevice(card->object);
}
}  // namespace

NTSTATUS Nic509SimStart(PDRIVER_OBJECT driver, const Sim509CardRecord* cards, uint32_t count,
                        const Nic509SimWire* wire) {
  RtlZeroMemory(&g509, sizeof g509);
  KeInitializeSpinLock(&g509.lock);
  g509.wire = *wire;
  // Nothing exists yet, so there is nothing to undo; the later failures call Nic509SimStop for the
  // cards made so far.
  if (count > SIM_509_MAX_CARDS) return STATUS_INVALID_PARAMETER;
  for (uint32_t i = 0; i < count; ++i) {
    if (cards[i].multicastSlots > SIM_509_MULTICAST_MAX) {
      Nic509SimStop();
      return STATUS_INVALID_PARAMETER;
    }
    WCHAR digit[2] = {static_cast<WCHAR>(L'0' + i), 0};
    WCHAR nameBuffer[40];
    // Length 0 with the full size as maximum lets the append calls build the string and stops them
    // at the buffer's end.
    UNICODE_STRING name = {0, sizeof nameBuffer, nameBuffer};
    RtlAppendUnicodeToString(&name, L"\\Device\\Cvn3C509");
    RtlAppendUnicodeToString(&name, digit);
    PDEVICE_OBJECT object = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(Card), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &object);
    if (!NT_SUCCESS(status)) {
      Nic509SimStop();
      return status;
    }
    Card* card = CardOf(object);
    RtlZeroMemory(card, sizeof *card);
    card->object = object;
    card->index = i;
    card->record = cards[i];
    card->rxMode = 7;
    RtlCopyMemory(card->station, cards[i].station, 6);
    InitializeListHead(&card->reads);
    object->Flags |= DO_BUFFERED_IO;
    // Entered before its link exists, so that Nic509SimStop also deletes this device if the link
    // fails; linked is still false then, and no link is removed.
    g509.cards[g509.count++] = card;
    card->link = {0, sizeof card->linkBuffer, card->linkBuffer};
    RtlAppendUnicodeToString(&card->link, L"\\DosDevices\\Cvn3C509");
    RtlAppendUnicodeToString(&card->link, digit);
    status = IoCreateSymbolicLink(&card->link, &name);
    if (!NT_SUCCESS(status)) {
      Nic509SimStop();
      return status;
    }
    card->linked = true;
    // The I/O manager refuses opens while this flag is set, so it is cleared only once the card is
    // ready.
    object->Flags &= ~DO_DEVICE_INITIALIZING;
  }
  return STATUS_SUCCESS;
}

void Nic509SimStop() {
  for (uint32_t i = 0; i < g509.count; ++i) {
    LIST_ENTRY done;
    InitializeListHead(&done);
    Lock();
    // Waiting requests are ended before the device goes, since completing them later would find
    // neither the device nor its card.
    EndReads(g509.cards[i], nullptr, &done);
    PIRP held = TakeHeld(g509.cards[i], nullptr);
    Unlock();
    CompleteAll(&done);
    if (held != nullptr) Complete(held, STATUS_CANCELLED, 0);
    StopCard(g509.cards[i]);
    g509.cards[i] = nullptr;
  }
  g509.count = 0;
}

bool Nic509SimOwns(PDEVICE_OBJECT object) {
  for (uint32_t i = 0; i < g509.count; ++i) {
    if (g509.cards[i]->object == object) return true;
  }
  return false;
}

// Meant only for a device that Nic509SimOwns accepts: the extension is taken for a Card without a
// check.
NTSTATUS Nic509SimDispatch(PDEVICE_OBJECT object, PIRP irp) {
  Card* card = CardOf(object);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
      return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLEANUP: {
      LIST_ENTRY done;
      InitializeListHead(&done);
      Lock();
      // Ends only what the closing open left waiting; requests of other opens on the same card go
      // on.
      EndReads(card, stack->FileObject, &done);
      PIRP held = TakeHeld(card, stack->FileObject);
      Unlock();
      CompleteAll(&done);
      if (held != nullptr) Complete(held, STATUS_CANCELLED, 0);
      return Complete(irp, STATUS_SUCCESS, 0);
    }
    case IRP_MJ_DEVICE_CONTROL:
      return DeviceControl(card, irp);
    default:
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

void Nic509SimHear(const uint8_t* frame, uint32_t length) {
  // Also covers a frame heard before Nic509SimStart has set up the lock.
  if (g509.count == 0) return;
  LIST_ENTRY done;
  InitializeListHead(&done);
  Lock();
  for (uint32_t i = 0; i < g509.count; ++i) Receive(g509.cards[i], frame, length, &done);
  Unlock();
  CompleteAll(&done);
}

// Returns false for a code that is not one of the side codes, leaving the request to the caller.
// True means that it was dealt with, and *status tells whether it succeeded.
bool Nic509SimSideControl(uint32_t code, uint8_t* buffer, ULONG in, ULONG out, NTSTATUS* status,
                          ULONG_PTR* information) {
  *information = 0;
  *status = STATUS_SUCCESS;
  // A released send is taken out under the lock but sent after it, because SendHeld takes the same
  // lock, which cannot be acquired twice.
  Card* released = nullptr;
  PIRP releasedIrp = nullptr;
  Lock();
  switch (code) {
    case SIM_509_IOCTL_RXFAULT: {
      Card* card = SideCard(buffer, in, sizeof(Sim509RxFault));
      if (card == nullptr) {
        *status = STATUS_INVALID_PARAMETER;
        break;
      }
      Sim509RxFault fault;
      RtlCopyMemory(&fault, buffer, sizeof fault);
      card->rxFaultSet = true;
      card->rxFaultStatus = fault.status;
      card->rxFaultLost = fault.lost != 0 ? 1 : 0;
      break;
    }
    case SIM_509_IOCTL_TXRESULT: {
      Card* card = SideCard(buffer, in, sizeof(Sim509TxResult));
      Sim509TxResult result;
      if (card != nullptr) RtlCopyMemory(&result, buffer, sizeof result);
      // Accepts -4 to 0, where 0 withdraws an answer set earlier.
      if (card == nullptr || result.result < -4 || result.result > 0) {
        *status = STATUS_INVALID_PARAMETER;
        break;
      }
      card->txResult = result.result;
      break;
    }
    case SIM_509_IOCTL_FAILCODE: {
      Card* card = SideCard(buffer, in, sizeof(Sim509FailCode));
      if (card == nullptr) {
        *status = STATUS_INVALID_PARAMETER;
        break;
      }
      Sim509FailCode fail;
      RtlCopyMemory(&fail, buffer, sizeof fail);
      card->failCode = fail.code;
      card->failStatus = static_cast<NTSTATUS>(fail.status);
      break;
    }
    case SIM_509_IOCTL_HOLDTX: {
      Card* card = SideCard(buffer, in, sizeof(Sim509HoldTx));
      if (card == nullptr) {
        *status = STATUS_INVALID_PARAMETER;
        break;
      }
      Sim509HoldTx hold;
      RtlCopyMemory(&hold, buffer, sizeof hold);
      card->holdTx = hold.hold != 0;
      if (!card->holdTx) {
        released = card;
        releasedIrp = TakeHeld(card, nullptr);
      }
      break;
    }
    case SIM_509_IOCTL_STATE: {
      Card* card = SideCard(buffer, in, 4);
      if (card == nullptr || out < sizeof(Sim509State)) {
        *status = STATUS_INVALID_PARAMETER;
        break;
      }
      // The state overwrites the index in the same buffer, which SideCard has already read.
      FillState(card, reinterpret_cast<Sim509State*>(buffer));
      *information = sizeof(Sim509State);
      break;
    }
    default:
      Unlock();
      return false;
  }
  Unlock();
  if (releasedIrp != nullptr) SendHeld(released, releasedIrp);
  return true;
}
