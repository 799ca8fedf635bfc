/*
 * Plays the operating system for the card logic, in one thread and without real hardware. The
 * constructor wires a platform table to a simulated card and attaches the buffers, and Start must
 * follow before frames can move. Read and Write hand requests to the card logic, which calls back
 * through the table to map pages, arm cancellation and complete them. Interrupt service and DPC
 * run from Pump, so a test decides when they happen. Locks and the interrupt's level are plain
 * flags, checked on use to expose wrong nesting.
 */
#include "ethport/tests/simcardhost.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace ethtest {

// The fault hook may return, as a gtest failure does, so abort is what keeps the noreturn promise.
[[noreturn]] void SimCardHostFatal(const char* what) {
  SimCardHostFault(what);
  std::abort();  // a real processor would hang here
}

namespace {

uint64_t gMicroseconds = 0;

// Reading the clock moves it one microsecond, so a loop that polls for a later tick ends: 1000
// reads make one tick. The counter is shared by every host in the process.
uint64_t TickCount(void*) { return ++gMicroseconds / 1000; }
uint32_t TickMicroseconds(void*) { return 1000; }
bool TickCanAdvance(void*) { return true; }
void Raise(void*, bool) {}
void Stall(void*, uint32_t microseconds) { gMicroseconds += microseconds; }

const NicTimeSource VIRTUAL_TIME = {nullptr, TickCount, TickMicroseconds, TickCanAdvance, Raise, Stall};

SimCardHost* Host(void* context) { return static_cast<SimCardHost*>(context); }
// Relies on owner pointing back to the enclosing TestRequest, so whoever fills in a NicRequest
// must set it.
TestRequest* Test(NicRequest* request) { return static_cast<TestRequest*>(request->owner); }

uint8_t Read8(void* c, uint32_t offset) { return static_cast<uint8_t>(SimEthRead(Host(c)->sim.get(), offset, 1)); }
uint16_t Read16(void* c, uint32_t offset) { return static_cast<uint16_t>(SimEthRead(Host(c)->sim.get(), offset, 2)); }
uint32_t Read32(void* c, uint32_t offset) { return SimEthRead(Host(c)->sim.get(), offset, 4); }
void Write8(void* c, uint32_t offset, uint8_t value) { SimEthWrite(Host(c)->sim.get(), offset, 1, value); }
// Once the card runs, the control codes, the DPC and the interrupt share its
// register window: it may change only under the card lock or at the
// interrupt's level.
void Write16(void* c, uint32_t offset, uint16_t value) {
  SimCardHost* host = Host(c);
  // The check starts once Start has finished, because initialisation may select windows before
  // anything else can compete for them.
  if (host->started && offset == NIC_REG_COMMAND && (value & 0xF800) == NIC_CMD_SELECT_WINDOW &&
      !host->locks[NIC_LOCK_CARD] && !host->isrHeld) {
    SimCardHostFault("a window was selected without the card lock");
  }
  SimEthWrite(host->sim.get(), offset, 2, value);
}
void Write32(void* c, uint32_t offset, uint32_t value) { SimEthWrite(Host(c)->sim.get(), offset, 4, value); }

// Spin locks are not recursive: a second acquisition would hang a real
// processor, so it ends the test program here.
void Lock(void* c, NicLockId lock) {
  bool& held = Host(c)->locks[lock];
  if (held) SimCardHostFatal("a lock was taken twice");
  // Spin locks are taken below the interrupt's level, so acquiring one inside the interrupt
  // service or a synchronised routine is an order error.
  if (Host(c)->isrHeld) SimCardHostFatal("a lock was taken at the interrupt's level");
  held = true;
}

void Unlock(void* c, NicLockId lock) {
  bool& held = Host(c)->locks[lock];
  if (!held) SimCardHostFault("a lock was released but not held");
  held = false;
}

void SyncWithIsr(void* c, NicSyncRoutine routine, NicCard* card, void* argument) {
  SimCardHost* host = Host(c);
  if (host->isrHeld) SimCardHostFatal("the interrupt lock was taken twice");
  // The flag makes Lock refuse and window selection pass while the routine runs, just as during
  // the interrupt service in Pump.
  host->isrHeld = true;
  routine(card, argument);
  host->isrHeld = false;
}

void QueueDpc(void* c) { Host(c)->dpcQueued = true; }
void FlushRxBuffer(void* c, uint32_t) { ++Host(c)->rxFlushes; }

void AllocateWriteChannel(void* c, NicRequest* request, uint32_t mapRegisters) {
  SimCardHost* host = Host(c);
  Test(request)->mapRegisters = mapRegisters;
  // The channel is granted at once, so the callback runs nested inside the call that asked for it.
  // It finds its host with inAdapterControl set, which is cleared again afterwards.
  host->inAdapterControl = Test(request);
  NicAdapterControlWrite(&host->card);
  host->inAdapterControl = nullptr;
}

// Maps up to the end of the (simulated) page, as a map register does.
uint32_t MapWritePiece(void* c, NicRequest* request, uint32_t offset, uint32_t* length) {
  SimCardHost* host = Host(c);
  TestRequest* test = Test(request);
  // With 4096-byte pages, a 60-byte frame at page offset 4090 first gets 4096 - 4090 = 6 bytes.
  // The next call, at offset 6, starts a new page and maps the other 54.
  uint32_t page = NIC_PAGE_SIZE - (request->pageOffset + offset) % NIC_PAGE_SIZE;
  if (*length > page) *length = page;
  uint32_t bus = SimEthDmaMap(host->network.dma.get(), request->buffer + offset, *length);
  test->mappings.push_back(bus);
  return bus;
}

void ReleaseWriteMapping(void* c, NicRequest* request) {
  TestRequest* test = Test(request);
  for (uint32_t bus : test->mappings) SimEthDmaUnmap(Host(c)->network.dma.get(), bus);
  test->mappings.clear();
}

bool ArmCancel(void*, NicRequest* request, bool) {
  TestRequest* test = Test(request);
  // A request cancelled earlier is never armed; false tells the caller that no cancel call will
  // follow for it.
  if (test->cancelled) return false;
  test->armed = true;
  return true;
}

// The result says whether the request was still armed. False means Cancel got there first, or that
// it was never armed.
bool DisarmCancel(void*, NicRequest* request) {
  TestRequest* test = Test(request);
  bool was = test->armed;
  test->armed = false;
  return was;
}

bool IsCancelled(void*, NicRequest* request) { return Test(request)->cancelled; }

void Complete(void*, NicRequest* request, uint32_t status, uint32_t count) {
  TestRequest* test = Test(request);
  if (test->completed) SimCardHostFault("a request was completed twice");
  if (!test->mappings.empty()) SimCardHostFault("a request was completed with its pages still mapped");
  test->completed = true;
  test->status = status;
  test->count = count;
}

void Tap(void* context, const uint8_t* frame, uint32_t length) {
  static_cast<TestNetwork*>(context)->tapped.emplace_back(frame, frame + length);
}
}  // namespace

uint64_t VirtualMicroseconds() { return gMicroseconds; }
void UseVirtualClock() { NicSetTimeSource(&VIRTUAL_TIME); }

TestNetwork::TestNetwork() : dma(std::make_unique<SimEthDma>()) {
  SimEthWireInit(&wire);
  SimEthDmaInit(dma.get());
  // The wire keeps this object's address for Tap, so a TestNetwork must stay where it was built.
  wire.context = this;
  wire.Tap = ethtest::Tap;
}

SimCardHost::SimCardHost(TestNetwork& net, const SimEthModel& model, const uint8_t address[6],
                         uint32_t ringSize, uint32_t txMapRegisters)
    : sim(std::make_unique<SimEthCard>()), network(net) {
  UseVirtualClock();
  SimEthCardInit(sim.get(), &model, address, network.dma.get(), &network.wire);
  platform = {this,        Read8,      Read16,        Read32,        Write8,
              Write16,     Write32,    ethtest::Lock, ethtest::Unlock, SyncWithIsr,
              QueueDpc,    FlushRxBuffer, AllocateWriteChannel, MapWritePiece, ReleaseWriteMapping,
              ArmCancel,   DisarmCancel,  IsCancelled,   ethtest::Complete};
  card.platform = &platform;
  // Buffers on 8-byte boundaries, as common buffers are.
  rxBuffer.assign(ringSize * NIC_RX_SLOT_SIZE + 8, 0);
  txBuffer.assign(NIC_TX_BUFFER_SIZE + 8, 0);
  // The padding is 0 to 7 bytes: an address ending in 3 modulo 8 gets 5, and the outer modulo
  // turns 8 into 0 for an aligned one. The 8 spare bytes cover it.
  uint8_t* rx = rxBuffer.data() + (8 - reinterpret_cast<uintptr_t>(rxBuffer.data()) % 8) % 8;
  uint8_t* tx = txBuffer.data() + (8 - reinterpret_cast<uintptr_t>(txBuffer.data()) % 8) % 8;
  // These two mappings last as long as the host, which is why tests expect two left on the bus
  // when no write is pending.
  rxBus = SimEthDmaMap(network.dma.get(), rx, ringSize * NIC_RX_SLOT_SIZE);
  txBus = SimEthDmaMap(network.dma.get(), tx, NIC_TX_BUFFER_SIZE);
  if (!NicAttachRing(&card, rx, rxBus, ringSize, tx, txBus, txMapRegisters)) SimCardHostFault("the ring was refused");
  location = {0, 11, 0x9055, 0xEC00, 10};
}

SimCardHost::~SimCardHost() {
  SimEthDmaUnmap(network.dma.get(), rxBus);
  SimEthDmaUnmap(network.dma.get(), txBus);
  // Takes the card off the shared wire before its memory goes, filling the gap with the last
  // entry. The network must therefore outlive its hosts.
  for (uint32_t i = 0; i < network.wire.cardCount; ++i) {
    if (network.wire.cards[i] == sim.get()) {
      network.wire.cards[i] = network.wire.cards[--network.wire.cardCount];
      break;
    }
  }
}

// Settings go into the card before the reset and initialisation steps. If initialisation fails,
// the transmitter stays off and started stays false.
bool SimCardHost::Start(const NicBoardSettings& settings) {
  card.multicastListSize = settings.multicastListSize;
  card.frameDeferMode = settings.frameDeferMode;
  card.media = settings.mediaTransceiver;
  card.fullDuplex = settings.fullDuplex;
  NicResetCard(&card);
  NicDeviceInit(&card);
  if (!NicInitialisation(&card)) return false;
  NicEnableTx(&card);
  started = true;
  return true;
}

bool SimCardHost::Start() {
  NicBoardParams none{};
  return Start(NicGetDeviceParams(&none));
}

void SimCardHost::Pump() {
  for (int round = 0; round < 1000; ++round) {
    bool moved = SimEthRun(sim.get());
    bool line = SimEthInterruptLine(sim.get());
    if (line) {
      ++interrupts;
      isrHeld = true;
      NicInterruptService(&card);
      isrHeld = false;
    }
    if (dpcQueued) {
      // Cleared before the call, so that a DPC queued while this one runs is kept for the next
      // round.
      dpcQueued = false;
      ++dpcs;
      NicDpcForIsr(&card);
    }
    // The line was sampled before the interrupt service ran, so a round that served an interrupt
    // is always followed by another. The limit of 1000 rounds turns endless activity into a fault.
    if (!moved && !line && !dpcQueued) return;
  }
  SimCardHostFault("the card never came to rest");
}

void SimCardHost::Advance(uint32_t microseconds) {
  SimEthAdvance(sim.get(), microseconds);
  Pump();
}

uint32_t SimCardHost::Ioctl(uint32_t code, const std::vector<uint8_t>& input, uint32_t outputLength,
                            std::vector<uint8_t>* output) {
  // One guard byte of 0xEE follows the output the call may use; a change to it reveals an overrun.
  std::vector<uint8_t> out(outputLength + 1, 0xEE);
  uint32_t count = 0;
  uint32_t status = NicIoctl(&card, &location, code, input.data(), static_cast<uint32_t>(input.size()),
                             out.data(), outputLength, &count);
  if (out[outputLength] != 0xEE) SimCardHostFault("a control code wrote past its output");
  out.resize(count);
  if (output != nullptr) *output = out;
  return status;
}

TestRequest* SimCardHost::Read(uint32_t length) {
  // Requests are held by pointer, so the returned address stays valid while the vector grows,
  // until the host is destroyed. The request may already be complete on return.
  requests.push_back(std::make_unique<TestRequest>());
  TestRequest* test = requests.back().get();
  test->isRead = true;
  test->data.assign(length, 0);
  test->request = {test->data.data(), length, 0, test, nullptr};
  NicRead(&card, &test->request);
  return test;
}

TestRequest* SimCardHost::Write(const std::vector<uint8_t>& frame, uint32_t pageOffset) {
  requests.push_back(std::make_unique<TestRequest>());
  TestRequest* test = requests.back().get();
  test->data = frame;
  test->request = {test->data.data(), static_cast<uint32_t>(frame.size()), pageOffset, test, nullptr};
  NicWrite(&card, &test->request);
  return test;
}

void SimCardHost::Cancel(TestRequest* request) {
  request->cancelled = true;
  // An unarmed request is only marked, and a later ArmCancel then refuses it. Disarming comes
  // before the call so the card logic sees the cancel as already taken.
  if (request->armed) {
    request->armed = false;
    NicCancelRequest(&card, &request->request, request->isRead);
  }
}

std::vector<uint8_t> Frame(const uint8_t destination[6], const uint8_t source[6], uint32_t length,
                           uint8_t fill) {
  std::vector<uint8_t> frame(length < 12 ? 12 : length, fill);  // room for both addresses
  std::memcpy(frame.data(), destination, 6);
  std::memcpy(frame.data() + 6, source, 6);
  // Payload bytes depend on fill and position, so mixed-up or shifted frames show: with fill 3,
  // byte 14 is 17. Bytes 12 and 13 keep the plain fill value.
  for (uint32_t i = 14; i < length; ++i) frame[i] = static_cast<uint8_t>(fill + i);
  return frame;
}

}  // namespace ethtest
