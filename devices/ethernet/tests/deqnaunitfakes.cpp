// The fake board memory, card layer and host events of the DEQNA unit tests.
#include <cstdio>
#include <cstring>

#include "devices/ethernet/nicresult.h"
#include "devices/ethernet/tests/deqnaunitfixture.h"

// Board accesses are split by address space: J11 addresses use the gDeqnaMemory array, all others
// the sparse byte map gX86. The card and host operations reach the unit code as tables of
// functions, through the families that the device types' create functions pass to DeqnaCreate.
// They leave their traces in the card gCard points to and in gFakeEvents, where a test reads them
// back. gCard must be set before a card operation runs, since they use it and ignore the handle
// they are given.
std::map<uint32_t, uint8_t> gX86;
std::vector<Posted> gEvents;
std::function<void(uint32_t, uint32_t)> gJ11Written;
std::function<void(const Posted&)> gPosting;
uint32_t gJ11Accesses;
uint32_t gJ11RefusedAccess = UINT32_MAX;

bool BoardReadMemory(BoardAddress address, void* buffer, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (BoardSpaceOf(address) == BOARD_SPACE_J11) {
    uint32_t at = address & BOARD_OFFSET_MASK;
    // Reads and writes share one count, and a refused access uses up its number too: with
    // gJ11RefusedAccess at 2 the third access fails and the fourth goes through.
    if (gJ11Accesses++ == gJ11RefusedAccess) return false;
    if (count > gDeqnaMemory.size() - at) return false;
    memcpy(out, gDeqnaMemory.data() + at, count);
    return true;
  }
  // Bytes never written read as 0. Asking count() first keeps a read from adding entries to the
  // map.
  for (uint32_t i = 0; i < count; i++) out[i] = gX86.count(address + i) ? gX86[address + i] : 0;
  return true;
}

bool BoardWriteMemory(BoardAddress address, const void* data, uint32_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  if (BoardSpaceOf(address) == BOARD_SPACE_J11) {
    uint32_t at = address & BOARD_OFFSET_MASK;
    if (gJ11Accesses++ == gJ11RefusedAccess) return false;
    if (count > gDeqnaMemory.size() - at) return false;
    memcpy(gDeqnaMemory.data() + at, in, count);
    // Runs after the copy, so the hook sees the new bytes; a refused write doesn't reach it.
    if (gJ11Written) gJ11Written(at, count);
    return true;
  }
  for (uint32_t i = 0; i < count; i++) gX86[address + i] = in[i];
  return true;
}

bool PostEvent(Unit*, uint16_t code, uint32_t value) {
  gEvents.push_back({code, value});
  // The hook gets a reference into gEvents, which holds only until the next event is added.
  if (gPosting) gPosting(gEvents.back());
  return true;
}

const uint8_t CARD_ADDRESS[6] = {0x00, 0xA0, 0x24, 0x11, 0x22, 0x33};

FakeCard* gCard;

namespace {

std::string Hex(const uint8_t* a) {
  char text[20];
  snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  return text;
}
std::string Call(const char* name, uint32_t value) {
  char text[40];
  snprintf(text, sizeof text, "%s %04X", name, value);
  return text;
}

void* FakeOpen(uint32_t slots, uint32_t multicastNeeded, const char* name) {
  if (gCard->refuseOpen) return nullptr;
  EXPECT_EQ(multicastNeeded, 14u);
  gCard->openedName = name;
  gCard->openedSlots = slots;
  return gCard;
}
void FakeClose(void*) { gCard->calls.push_back("close"); }
void FakeDescribe(void*, DeqnaCardInfo* info) {
  *info = {1, 11, 0, 0xE000, 10, {}, 0x9055, 4, 0, 14};
  // Must follow the assignment above, which zeroes the address.
  memcpy(info->address, CARD_ADDRESS, 6);
}
void FakeOwnerWake(void*, void* event) { gCard->ownerWake = event; }
void FakeOn(void*) { gCard->calls.push_back("on"); }
void FakeOff(void*) { gCard->calls.push_back("off"); }
void FakePurge(void*) {
  gCard->calls.push_back("purge");
  // The ring holds plain pointers and owns the frames, so they are freed before it is emptied.
  for (FrameBuffer* f : gCard->ring) FrameBufferFree(f);
  gCard->ring.clear();
}
// After this, even an unchanged loopback value is recorded again, as 0xFFFF stands for nothing
// sent yet.
void FakeForget(void*) { gCard->loopbackSent = 0xFFFF; }
void FakeLoopback(void*, uint16_t value) {
  // Only changes are recorded: sending 0 twice logs "loop 0000" once.
  if (value == gCard->loopbackSent) return;
  gCard->loopbackSent = value;
  gCard->calls.push_back(Call("loop", value));
}
// The all flag is folded into the top bit: mode 5 with it set logs "mode 8005".
void FakeMode(void*, uint16_t mode, uint32_t all) { gCard->calls.push_back(Call("mode", mode | (all ? 0x8000 : 0))); }
void FakeAddress(void*, const uint8_t a[6]) { gCard->calls.push_back("address " + Hex(a)); }
int32_t FakeMulticast(void*, const uint8_t a[6]) {
  // A refused address isn't logged, and no operation here gives room back.
  if (gCard->multicastRoom == 0) return NIC_ERR_MULTICAST_FULL;
  gCard->multicastRoom--;
  gCard->calls.push_back("multicast " + Hex(a));
  return 0;
}
uint32_t FakeWaiting(void*) { return static_cast<uint32_t>(gCard->ring.size()); }
// The ring must not be empty. length brings in the caller's room and returns the frame's size; the
// frame stays queued, even when truncated, until FakeIncRxGet frees it.
int32_t FakeRxFrame(void*, uint32_t, uint32_t* length, FrameBuffer** slot) {
  *slot = gCard->ring.front();
  if (*length < (*slot)->length) return NIC_ERR_TRUNCATED;
  *length = (*slot)->length;
  return 0;
}
void FakeIncRxGet(void*) {
  FrameBufferFree(gCard->ring.front());
  gCard->ring.pop_front();
}
int32_t FakeTxFrame(void*, uint32_t length, const uint8_t* data) {
  if (gCard->sendResult == NIC_OK) gCard->sent.emplace_back(data, data + length);
  return gCard->sendResult;
}
// Reading clears the count, so a loss is reported once: 3, then 0.
uint32_t FakeTakeLost(void*) {
  uint32_t n = gCard->lost;
  gCard->lost = 0;
  return n;
}

}  // namespace

// The entries are positional and must keep the order of DeqnaCardOps.
const DeqnaCardOps FAKE_CARD = {FakeOpen,   FakeClose,     FakeDescribe, FakeOwnerWake, FakeOn,
                                FakeOff,    FakePurge,     FakeForget,   FakeLoopback,  FakeMode,
                                FakeAddress, FakeMulticast, FakeWaiting, FakeRxFrame,   FakeIncRxGet,
                                FakeTxFrame, FakeTakeLost,  Deqna90xReceiveStatus, 0x0010};

// ---- The host's events ----

int32_t gEventError;
// Owns the events while units hold plain pointers to them, so it is cleared only after the units
// are released.
std::vector<std::unique_ptr<FakeEvent>> gFakeEvents;
namespace {

int32_t FakeCreateEvents(DeqnaUnit* u) {
  // Fails before any event is made, leaving the unit's pointers untouched.
  if (gEventError) return gEventError;
  for (void** e : {&u->txWake, &u->txDoneAck, &u->rxWake, &u->txEnded, &u->rxEnded}) {
    gFakeEvents.push_back(std::make_unique<FakeEvent>());
    *e = gFakeEvents.back().get();
  }
  return 0;
}
// Only sets a flag, which stays set until FakeClear; no thread is woken.
void FakeSignal(void* e) { static_cast<FakeEvent*>(e)->set = true; }
void FakeClear(void* e) { static_cast<FakeEvent*>(e)->set = false; }
const DeqnaHostOps FAKE_HOST = {FakeCreateEvents, FakeSignal, FakeClear};

}  // namespace

DeqnaFamily gFamily90x = {"NA90X", "Cvn3C90X", "3C90X", true, &FAKE_CARD, 0, 0, nullptr};
DeqnaFamily gFamily509 = {"NA509", "Cvn3C509", "3C509", false, &FAKE_CARD, 0, 0, nullptr};

namespace {
Unit* Create90x(DeviceType* type) { return DeqnaCreate(type, &gFamily90x, &FAKE_HOST); }
Unit* Create509(DeviceType* type) { return DeqnaCreate(type, &gFamily509, &FAKE_HOST); }
}  // namespace

DeviceType gNa90x = {"NA90X", DEVICE_KIND_NETWORK, nullptr, Create90x, nullptr, nullptr, nullptr, nullptr, nullptr};
// Shares Create90x, and so the family and its unitCounter, with NA90X.
DeviceType gNa905c = {"NA905C", DEVICE_KIND_NETWORK, nullptr, Create90x, nullptr, nullptr, nullptr, nullptr, nullptr};
DeviceType gNa509 = {"NA509", DEVICE_KIND_NETWORK, nullptr, Create509, nullptr, nullptr, nullptr, nullptr, nullptr};
