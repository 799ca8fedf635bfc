// The DEQNA device types at the Windows edge: the five keyword records, the
// card operations of the 3C90x and 3C509 layers, the unit's events and
// lock, its request, receive and transmit threads, and Delete.
//
//   Na90xCreate / Na509Create   DeqnaCreate with the family's card table
//   DeqnaStart                  request thread, sanity timer, the two threads
//   DeqnaRequestSlot            one request under the unit's lock
//   DeqnaDelete                 stops the threads, then frees what they used
//   ReceiveThread               a receive pass for every wake
//   TransmitThread              the transmit steps, sending without the lock
#include <windows.h>

#include <cstring>
#include <initializer_list>

#include "core/framework/requestthread.h"
#include "core/framework/timer.h"
#include "core/hooks.h"
#include "core/util/memory.h"
#include "devices/ethernet/deqnatype.h"
#include "devices/ethernet/deqnaunit.h"
#include "devices/ethernet/nic509.h"
#include "devices/ethernet/nic90x.h"
#include "devices/ethernet/nicring.h"

namespace {

constexpr DWORD THREAD_STACK = 1024;
constexpr uint32_t REQUEST_STACK_WORDS = 1024;
constexpr int REQUEST_PRIORITY = 2;
constexpr DWORD STOP_WAIT_MS = 2000;
constexpr uint16_t RECEIVER_ON_COMMAND = 0x2000;
constexpr uint16_t RECEIVER_OFF_COMMAND = 0x1800;

// What the edge keeps per unit beside the portable record.
struct DeqnaEdge {
  CRITICAL_SECTION lock;
  RequestThread requestThread;
  HANDLE rxThread;
  HANDLE txThread;
  Timer* timer;
};

DeqnaEdge* EdgeOf(DeqnaUnit* u) { return static_cast<DeqnaEdge*>(u->edge); }

class Locked {
 public:
  explicit Locked(DeqnaUnit* u) : lock_(&EdgeOf(u)->lock) { EnterCriticalSection(lock_); }
  ~Locked() { LeaveCriticalSection(lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  void Release() { LeaveCriticalSection(lock_); }
  void Take() { EnterCriticalSection(lock_); }

 private:
  CRITICAL_SECTION* lock_;
};

// ---- The host's events ----

int32_t CreateUnitEvents(DeqnaUnit* u) {
  for (void** event : {&u->txWake, &u->txDoneAck, &u->rxWake, &u->txEnded, &u->rxEnded}) {
    *event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!*event) return static_cast<int32_t>(GetLastError());
  }
  DeqnaEdge* edge = AllocateRecord<DeqnaEdge>();
  InitializeCriticalSection(&edge->lock);
  u->edge = edge;
  return 0;
}
void SignalEvent(void* event) { SetEvent(static_cast<HANDLE>(event)); }
void ClearEvent(void* event) { ResetEvent(static_cast<HANDLE>(event)); }
const DeqnaHostOps HOST = {CreateUnitEvents, SignalEvent, ClearEvent};

// ---- The 3C90x layer ----

Nic90xBAdapter* A90(void* adapter) { return static_cast<Nic90xBAdapter*>(adapter); }
void* Open90(uint32_t slots, uint32_t multicast, const char* name) { return Nic90xBInit(slots, multicast, name); }
void Close90(void* a) { Nic90xBRelease(A90(a)); }
void Describe90(void* a, DeqnaCardInfo* info) {
  const CardInitRecord& c = A90(a)->cardInit;
  info->bus = c.bus;
  info->slot = c.device;
  info->function = c.function;
  info->ioAddress = c.ioAddress;
  info->interrupt = c.interrupt;
  memcpy(info->address, c.station, 6);
  info->subsystemId = c.subsystemId;
  info->media = c.media;
  info->deferMode = c.frameDeferMode;
  info->multicastSize = c.multicastListSize;
}
void OwnerWake90(void* a, void* event) { A90(a)->port.ownerWake = static_cast<HANDLE>(event); }
void On90(void* a) { Nic90xBRxEnable(A90(a)); }
void Off90(void* a) { Nic90xBRxDisable(A90(a)); }
void Purge90(void* a) { Nic90xBRxPurge(A90(a)); }
void Forget90(void* a) { A90(a)->loopbackSent = 0xFFFF; }  // no value the unit sends
void Loopback90(void* a, uint16_t value) { Nic90xBSetLoopback(A90(a), value); }
void Mode90(void* a, uint16_t mode, uint32_t all) { Nic90xBSetRxMode(A90(a), mode, all); }
void Address90(void* a, const uint8_t address[6]) { Nic90xBSetAddress(A90(a), address); }
int32_t Multicast90(void* a, const uint8_t address[6]) { return Nic90xBAddMulticast(A90(a), address); }
uint32_t Waiting90(void* a) { return NicRingPending(&A90(a)->ring); }
int32_t RxFrame90(void* a, uint32_t timeout, uint32_t* length, FrameBuffer** slot) {
  return Nic90xBRxFrame(A90(a), timeout, length, slot);
}
void IncRxGet90(void* a) { Nic90xBIncRxGet(A90(a)); }
int32_t TxFrame90(void* a, uint32_t length, const uint8_t* data) { return Nic90xBTxFrame(A90(a), length, data); }
uint32_t Lost90(void* a) { return NicRingTakeLost(&A90(a)->ring); }

const DeqnaCardOps CARD_90X = {Open90,    Close90,     Describe90, OwnerWake90, On90,    Off90,
                               Purge90,   Forget90,    Loopback90, Mode90,      Address90, Multicast90,
                               Waiting90, RxFrame90,   IncRxGet90, TxFrame90,   Lost90,  Deqna90xReceiveStatus,
                               0x0010};

// ---- The 3C509 layer ----

Nic509Adapter* A509(void* adapter) { return static_cast<Nic509Adapter*>(adapter); }
void* Open509(uint32_t slots, uint32_t multicast, const char* name) { return Nic509Init(slots, multicast, name); }
void Close509(void* a) { Nic509Release(A509(a)); }
void Describe509(void* a, DeqnaCardInfo* info) {
  const Nic509CardInitRecord& c = A509(a)->cardInit;
  info->ioAddress = c.ioAddress;
  info->interrupt = c.interrupt;
  info->media = c.transceiver;
  memcpy(info->address, c.station, 6);
}
void OwnerWake509(void* a, void* event) { A509(a)->port.ownerWake = static_cast<HANDLE>(event); }
void On509(void* a) { Nic509DoCommand(A509(a), RECEIVER_ON_COMMAND, 0); }
void Off509(void* a) { Nic509DoCommand(A509(a), RECEIVER_OFF_COMMAND, 0); }
void Purge509(void* a) { Nic509RxPurge(A509(a)); }
void Forget509(void*) {}  // every loopback value is sent
void Loopback509(void* a, uint16_t value) { Nic509SetLoopback(A509(a), value); }
void Mode509(void* a, uint16_t mode, uint32_t all) { Nic509SetRxMode(A509(a), mode, all); }
void Address509(void* a, const uint8_t address[6]) { Nic509SetAddress(A509(a), address); }
int32_t Multicast509(void* a, const uint8_t address[6]) { return Nic509AddMulticast(A509(a), address); }
uint32_t Waiting509(void* a) { return NicRingPending(&A509(a)->ring); }
int32_t RxFrame509(void* a, uint32_t timeout, uint32_t* length, FrameBuffer** slot) {
  return Nic509RxFrame(A509(a), timeout, length, slot);
}
void IncRxGet509(void* a) { Nic509IncRxGet(A509(a)); }
int32_t TxFrame509(void* a, uint32_t length, const uint8_t* data) { return Nic509TxFrame(A509(a), length, data); }
uint32_t Lost509(void* a) { return NicRingTakeLost(&A509(a)->ring); }

const DeqnaCardOps CARD_509 = {Open509,    Close509,     Describe509, OwnerWake509, On509,     Off509,
                               Purge509,   Forget509,    Loopback509, Mode509,      Address509, Multicast509,
                               Waiting509, RxFrame509,   IncRxGet509, TxFrame509,   Lost509,   Deqna509ReceiveStatus,
                               0x4800};

DeqnaFamily gFamily90x = {"NA90X", "Cvn3C90X", "3C90X", true, &CARD_90X, 0, 0, nullptr};
DeqnaFamily gFamily509 = {"NA509", "Cvn3C509", "3C509", false, &CARD_509, 0, 0, nullptr};

// ---- Threads ----

DWORD WINAPI ReceiveThread(void* parameter) {
  DeqnaUnit* u = static_cast<DeqnaUnit*>(parameter);
  Locked locked(u);
  for (;;) {
    locked.Release();
    WaitForSingleObject(u->rxWake, INFINITE);
    locked.Take();
    if (u->stop) break;
    if (u->rxList.next) DeqnaReceivePending(u);
  }
  SetEvent(u->rxEnded);
  return 0;
}

DWORD WINAPI TransmitThread(void* parameter) {
  DeqnaUnit* u = static_cast<DeqnaUnit*>(parameter);
  const DeqnaCardOps* card = u->family->card;
  Locked locked(u);
  while (!u->stop) {
    if (!DeqnaTransmitReady(u)) {
      locked.Release();
      WaitForSingleObject(u->txWake, INFINITE);
      locked.Take();
      continue;
    }
    DeqnaTxStep step = DeqnaTransmitWalk(u);
    if (step == DEQNA_TX_SEND) {
      // Only this thread gives the buffer away, so it stays while the card sends.
      FrameBuffer* frame = u->txBuffer;
      uint32_t length = frame->length;
      locked.Release();
      int32_t result = card->TxFrame(u->adapter, length, frame->data);
      locked.Take();
      // Delete came while the card sent: the completion would clear the
      // acknowledgement Delete set, and its wait would never end.
      if (u->stop) break;
      step = DeqnaTransmitSent(u, result);
    }
    if (step == DEQNA_TX_AWAIT_ACK) {
      locked.Release();
      WaitForSingleObject(u->txDoneAck, INFINITE);
      locked.Take();
      if (!u->stop) DeqnaTransmitAcked(u);
    }
  }
  SetEvent(u->txEnded);
  return 0;
}

HANDLE StartThread(DeqnaUnit* u, LPTHREAD_START_ROUTINE body, int priority) {
  HANDLE thread = CreateThread(nullptr, THREAD_STACK, body, u, CREATE_SUSPENDED, nullptr);
  if (!thread) FatalExit("%s Task creation error: %d", u->family->name, static_cast<int>(GetLastError()));
  SetThreadPriority(thread, priority);
  ResumeThread(thread);
  return thread;
}

// ---- Slots ----

Unit* Na90xCreate(DeviceType* type) { return DeqnaCreate(type, &gFamily90x, &HOST); }
Unit* Na509Create(DeviceType* type) { return DeqnaCreate(type, &gFamily509, &HOST); }

void DeqnaStart(Unit* unit) {
  DeqnaUnit* u = DeqnaOf(unit);
  DeqnaEdge* edge = EdgeOf(u);
  edge->requestThread.priority = REQUEST_PRIORITY;
  edge->requestThread.stackWords = REQUEST_STACK_WORDS;
  BindRequestThread(&edge->requestThread, unit, 1);
  edge->timer = CreateTimer(SanityTimerTick);
  edge->timer->context = &u->sanity;
  SanityTimerInit(&u->sanity, edge->timer);
  edge->rxThread = StartThread(u, ReceiveThread, THREAD_PRIORITY_ABOVE_NORMAL);
  edge->txThread = StartThread(u, TransmitThread, THREAD_PRIORITY_NORMAL);
}

uint32_t DeqnaRequestSlot(Unit* unit, UnitRequest* request) {
  DeqnaUnit* u = DeqnaOf(unit);
  Locked locked(u);
  if (!u->stop) DeqnaRequest(u, request->code, request->argument);
  return 0;
}

bool Ended(HANDLE thread, HANDLE endedEvent) {
  if (!thread) return true;  // never started
  return WaitForSingleObject(endedEvent, STOP_WAIT_MS) == WAIT_OBJECT_0;
}

// The threads are stopped and waited for before the card is closed and the
// transmit buffer freed, for both families: the unit's threads call the
// card layer under the unit's lock, so the adapter must outlive them. A
// thread that does not end in time keeps the card and the buffers. The
// record, its lock and events stay until the process ends: a request the
// exit path no longer waits for finds the unit stopped.
void DeqnaDelete(Unit* unit) {
  DeqnaUnit* u = DeqnaOf(unit);
  DeqnaEdge* edge = EdgeOf(u);
  {
    Locked locked(u);
    u->stop = 1;
  }
  SetEvent(u->txWake);
  SetEvent(u->rxWake);
  SetEvent(u->txDoneAck);  // a transmit thread waiting for an acknowledgement
  bool txEnded = Ended(edge->txThread, u->txEnded);
  bool rxEnded = Ended(edge->rxThread, u->rxEnded);
  bool ended = txEnded && rxEnded;
  // The exit path holds the timer thread before it deletes the units.
  if (edge->timer) DisableTimer(edge->timer);
  if (ended) {
    u->family->card->Close(u->adapter);
    u->adapter = nullptr;
  }
  DeqnaRelease(u, ended);
}

}  // namespace

DeviceType gNa509Type = {"NA509", DEVICE_KIND_NETWORK, nullptr, Na509Create, DeqnaStart, DeqnaRequestSlot,
                         nullptr, DeqnaDelete, nullptr};
DeviceType gNa90xType = {"NA90X", DEVICE_KIND_NETWORK, nullptr, Na90xCreate, DeqnaStart, DeqnaRequestSlot,
                         nullptr, DeqnaDelete, nullptr};
DeviceType gNa900bType = {"NA900B", DEVICE_KIND_NETWORK, nullptr, Na90xCreate, DeqnaStart, DeqnaRequestSlot,
                          nullptr, DeqnaDelete, nullptr};
DeviceType gNa905bType = {"NA905B", DEVICE_KIND_NETWORK, nullptr, Na90xCreate, DeqnaStart, DeqnaRequestSlot,
                          nullptr, DeqnaDelete, nullptr};
DeviceType gNa905cType = {"NA905C", DEVICE_KIND_NETWORK, nullptr, Na90xCreate, DeqnaStart, DeqnaRequestSlot,
                          nullptr, DeqnaDelete, nullptr};
