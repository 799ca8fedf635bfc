// DEQNA units on a fake card layer: the line's options and their errors,
// the init report, the requests' effects on the card, and the frame paths
// (loopback, sending, setup frames, the boot ROM, the DECNET filter,
// non-existent memory) with the status words the PDP-11 finds. The test
// plays the unit's threads and the firmware: it runs the transmit steps
// and answers each completion with NETTXDONE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/config/reader.h"
#include "core/framework/requests.h"
#include "core/framework/timerloop.h"
#include "core/log/initmsg.h"
#include "core/util/memory.h"
#include "devices/ethernet/deqnaunit.h"
#include "devices/ethernet/nicresult.h"
#include "devices/ethernet/tests/deqnamemory.h"
#include "testsupport/testing.h"
#include "testsupport/unitfixture.h"

namespace {

// ---- Board memory: the J11's 4 MB (the list tests' memory) and a little x86 memory ----

std::map<uint32_t, uint8_t> gX86;
struct Posted {
  uint16_t code;
  uint32_t value;
  bool operator==(const Posted&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Posted& p) {
  return out << p.code << ":" << std::hex << p.value;
}
std::vector<Posted> gEvents;

}  // namespace

bool BoardReadMemory(BoardAddress address, void* buffer, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (BoardSpaceOf(address) == BOARD_SPACE_J11) {
    uint32_t at = address & BOARD_OFFSET_MASK;
    if (count > gDeqnaMemory.size() - at) return false;
    memcpy(out, gDeqnaMemory.data() + at, count);
    return true;
  }
  for (uint32_t i = 0; i < count; i++) out[i] = gX86.count(address + i) ? gX86[address + i] : 0;
  return true;
}

bool BoardWriteMemory(BoardAddress address, const void* data, uint32_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  if (BoardSpaceOf(address) == BOARD_SPACE_J11) {
    uint32_t at = address & BOARD_OFFSET_MASK;
    if (count > gDeqnaMemory.size() - at) return false;
    memcpy(gDeqnaMemory.data() + at, in, count);
    return true;
  }
  for (uint32_t i = 0; i < count; i++) gX86[address + i] = in[i];
  return true;
}

bool PostEvent(Unit*, uint16_t code, uint32_t value) {
  gEvents.push_back({code, value});
  return true;
}

namespace {

// ---- The fake card layer ----

const uint8_t CARD_ADDRESS[6] = {0x00, 0xA0, 0x24, 0x11, 0x22, 0x33};

struct FakeCard {
  std::vector<std::string> calls;
  std::deque<FrameBuffer*> ring;
  std::vector<std::vector<uint8_t>> sent;
  int32_t sendResult = 0;
  uint32_t lost = 0;
  uint32_t multicastRoom = 14;
  bool refuseOpen = false;
  uint16_t loopbackSent = 0xFFFF;
  std::string openedName;
  uint32_t openedSlots = 0;
  void* ownerWake = nullptr;
};
FakeCard* gCard;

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
  memcpy(info->address, CARD_ADDRESS, 6);
}
void FakeOwnerWake(void*, void* event) { gCard->ownerWake = event; }
void FakeOn(void*) { gCard->calls.push_back("on"); }
void FakeOff(void*) { gCard->calls.push_back("off"); }
void FakePurge(void*) {
  gCard->calls.push_back("purge");
  for (FrameBuffer* f : gCard->ring) FrameBufferFree(f);
  gCard->ring.clear();
}
void FakeForget(void*) { gCard->loopbackSent = 0xFFFF; }
void FakeLoopback(void*, uint16_t value) {
  if (value == gCard->loopbackSent) return;
  gCard->loopbackSent = value;
  gCard->calls.push_back(Call("loop", value));
}
void FakeMode(void*, uint16_t mode, uint32_t all) { gCard->calls.push_back(Call("mode", mode | (all ? 0x8000 : 0))); }
void FakeAddress(void*, const uint8_t a[6]) { gCard->calls.push_back("address " + Hex(a)); }
int32_t FakeMulticast(void*, const uint8_t a[6]) {
  if (gCard->multicastRoom == 0) return NIC_ERR_MULTICAST_FULL;
  gCard->multicastRoom--;
  gCard->calls.push_back("multicast " + Hex(a));
  return 0;
}
uint32_t FakeWaiting(void*) { return static_cast<uint32_t>(gCard->ring.size()); }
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
  gCard->sent.emplace_back(data, data + length);
  return gCard->sendResult;
}
uint32_t FakeTakeLost(void*) {
  uint32_t n = gCard->lost;
  gCard->lost = 0;
  return n;
}

const DeqnaCardOps FAKE_CARD = {FakeOpen,   FakeClose,     FakeDescribe, FakeOwnerWake, FakeOn,
                                FakeOff,    FakePurge,     FakeForget,   FakeLoopback,  FakeMode,
                                FakeAddress, FakeMulticast, FakeWaiting, FakeRxFrame,   FakeIncRxGet,
                                FakeTxFrame, FakeTakeLost,  Deqna90xReceiveStatus, 0x0010};

// ---- The host's events ----

struct FakeEvent {
  bool set;
};
int32_t gEventError;
std::vector<std::unique_ptr<FakeEvent>> gFakeEvents;
int32_t FakeCreateEvents(DeqnaUnit* u) {
  if (gEventError) return gEventError;
  for (void** e : {&u->txWake, &u->txDoneAck, &u->rxWake, &u->txEnded, &u->rxEnded}) {
    gFakeEvents.push_back(std::make_unique<FakeEvent>());
    *e = gFakeEvents.back().get();
  }
  return 0;
}
void FakeSignal(void* e) { static_cast<FakeEvent*>(e)->set = true; }
void FakeClear(void* e) { static_cast<FakeEvent*>(e)->set = false; }
const DeqnaHostOps FAKE_HOST = {FakeCreateEvents, FakeSignal, FakeClear};

DeqnaFamily gFamily90x = {"NA90X", "Cvn3C90X", "3C90X", true, &FAKE_CARD, 0, 0, nullptr};
DeqnaFamily gFamily509 = {"NA509", "Cvn3C509", "3C509", false, &FAKE_CARD, 0, 0, nullptr};

Unit* Create90x(DeviceType* type) { return DeqnaCreate(type, &gFamily90x, &FAKE_HOST); }
Unit* Create509(DeviceType* type) { return DeqnaCreate(type, &gFamily509, &FAKE_HOST); }
DeviceType gNa90x = {"NA90X", DEVICE_KIND_NETWORK, nullptr, Create90x, nullptr, nullptr, nullptr, nullptr, nullptr};
DeviceType gNa905c = {"NA905C", DEVICE_KIND_NETWORK, nullptr, Create90x, nullptr, nullptr, nullptr, nullptr, nullptr};
DeviceType gNa509 = {"NA509", DEVICE_KIND_NETWORK, nullptr, Create509, nullptr, nullptr, nullptr, nullptr, nullptr};

// ---- PDP-11 memory ----

std::vector<uint8_t> Frame(const uint8_t destination[6], const uint8_t source[6], uint32_t length,
                           uint16_t type = 0x0060) {
  std::vector<uint8_t> f(std::max<uint32_t>(length, 14));
  memcpy(f.data(), destination, 6);
  memcpy(f.data() + 6, source, 6);
  f[12] = static_cast<uint8_t>(type >> 8);
  f[13] = static_cast<uint8_t>(type);
  for (uint32_t i = 14; i < length; i++) f[i] = static_cast<uint8_t>(i * 7);
  f.resize(length);
  return f;
}

const uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t STRANGER[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t DEC_HOST[6] = {0xAA, 0x00, 0x04, 0x00, 0x12, 0x34};
const uint8_t IP_HOST[6] = {0x00, 0xA0, 0x24, 0x99, 0x88, 0x77};

constexpr uint32_t TX_LIST = 0x1000, RX_LIST = 0x2000;
constexpr uint32_t TX_DATA = 0x10000, RX_DATA = 0x20000;
constexpr uint32_t STATION_AT = 0x3000;
constexpr uint32_t RX_BUFFER = 1600;

class DeqnaUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDeqnaMemory();
    gX86.clear();
    gEvents.clear();
    gEventError = 0;
    card = FakeCard{};
    gCard = &card;
    for (DeqnaFamily* f : {&gFamily90x, &gFamily509}) f->unitCounter = 0;
    InitMessagesClear();
    rom = dir.Write("XHBOOT.ROM", std::string(4096, '\x5A'));
  }
  void TearDown() override {
    for (DeviceType* type : {&gNa90x, &gNa905c, &gNa509}) {
      while (type->controllers) Release(DeqnaOf(type->controllers->units));
    }
    for (FrameBuffer* f : card.ring) FrameBufferFree(f);
    card.ring.clear();
    gFakeEvents.clear();
  }

  // Delete's part, and the record that the program keeps to its end.
  static void Release(DeqnaUnit* u) {
    DeqnaRelease(u, true);
    FreeMemory(u->name);
    FreeMemory(u);
  }
  Unit* Make(DeviceType* type, const std::string& options) {
    Unit* unit = nullptr;
    try {
      unit = CreateFromLine(type, "NA /ROM:'" + rom + "' " + options + " = 1");
    } catch (const HookCall& call) {
      ADD_FAILURE() << call.message;
      throw;
    }
    unit->deviceBlock = MakeFarPointer(0x2000, 0x40);
    Timer* timer = LinkTimer(SanityTimerTick);
    timer->context = &DeqnaOf(unit)->sanity;
    SanityTimerInit(&DeqnaOf(unit)->sanity, timer);
    return unit;
  }
  HookCall Refused(DeviceType* type, const std::string& options) {
    return ExpectHook([&] { CreateFromLine(type, "NA /ROM:'" + rom + "' " + options + " = 1"); });
  }
  // A unit after its first reset, in the mode the CSR value selects.
  DeqnaUnit* Running(const std::string& options = "", uint32_t csr = 0x0100) {
    DeqnaUnit* u = DeqnaOf(Make(&gNa90x, options));
    DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    DeqnaRequest(u, REQUEST_NETSTATE, csr);
    card.calls.clear();
    gEvents.clear();
    return u;
  }

  // Receive descriptors of RX_BUFFER bytes each.
  void QueueReceive(DeqnaUnit* u, int count) {
    for (int i = 0; i < count; i++) PokeDescriptor(RX_LIST + 12 * i, 0x8000, RX_DATA + RX_BUFFER * i, RX_BUFFER / 2);
    PokeWord(RX_LIST + 12 * count + 2, 0);  // V clear: the list ends
    DeqnaRequest(u, REQUEST_NETRXQUEUE, RX_LIST);
    DeqnaReceivePending(u);
  }
  // One frame in one transmit descriptor (E, and S for a setup frame).
  void QueueTransmit(DeqnaUnit* u, const std::vector<uint8_t>& frame, uint16_t bits = 0xA000) {
    memcpy(gDeqnaMemory.data() + TX_DATA, frame.data(), frame.size());
    PokeDescriptor(TX_LIST, static_cast<uint16_t>(bits | (frame.size() % 2 ? 0x0080 : 0)), TX_DATA,
                   static_cast<int>((frame.size() + 1) / 2));
    PokeWord(TX_LIST + 14, 0);  // the next descriptor is not valid
    DeqnaRequest(u, REQUEST_NETTXQUEUE, TX_LIST);
  }
  // The transmit thread and the firmware, until the thread would wait for
  // work (or, without acknowledging, for the acknowledgement).
  void Pump(DeqnaUnit* u, bool acknowledge = true) {
    for (int guard = 0; guard < 16 && DeqnaTransmitReady(u); guard++) {
      DeqnaTxStep step = DeqnaTransmitWalk(u);
      if (step == DEQNA_TX_SEND) step = DeqnaTransmitSent(u, FakeTxFrame(u->adapter, u->txBuffer->length, u->txBuffer->data));
      if (step != DEQNA_TX_AWAIT_ACK) continue;
      if (!acknowledge) return;
      Acknowledge(u);
      DeqnaTransmitAcked(u);
    }
  }
  // The firmware's answer to a completion: the status words into the
  // descriptor, NETTXDONE with the list's next descriptor.
  void Acknowledge(DeqnaUnit* u) {
    uint8_t record[8];
    BoardReadMemory(FarToLinear(u->unit->deviceBlock), record, 8);
    uint32_t at;
    memcpy(&at, record, 4);
    memcpy(gDeqnaMemory.data() + at, record + 4, 4);
    DeqnaRequest(u, REQUEST_NETTXDONE, at + 4);
  }
  // The transmit completion's status words.
  std::pair<uint16_t, uint16_t> TxStatus() { return {PeekWord(TX_LIST + 8), PeekWord(TX_LIST + 10)}; }
  std::pair<uint16_t, uint16_t> RxStatus(int descriptor) {
    return {PeekWord(RX_LIST + 12 * descriptor + 8), PeekWord(RX_LIST + 12 * descriptor + 10)};
  }
  std::vector<uint8_t> Received(int descriptor, uint32_t count) {
    const uint8_t* at = gDeqnaMemory.data() + RX_DATA + RX_BUFFER * descriptor;
    return {at, at + count};
  }
  void Arrive(const std::vector<uint8_t>& frame, uint16_t status = 0) {
    FrameBuffer* slot = FrameBufferAllocate(FRAME_SLOT_SIZE);
    slot->status = status;
    slot->length = static_cast<uint16_t>(frame.size());
    memcpy(slot->data, frame.data(), frame.size());
    card.ring.push_back(slot);
  }

  FakeCard card;
  TempDir dir;
  std::string rom;
};

// ---- Options and creation ----

TEST_F(DeqnaUnits, OptionErrorsNameTheValue) {
  const struct {
    DeviceType* type;
    std::string options;
    std::string message;
  } cases[] = {
      {&gNa90x, "/NAME:Abc /UNIT:1", "/Name or /Unit already specified: Abc"},
      {&gNa90x, "/UNIT:1 /UNIT:1", "/Name or /Unit already specified: Cvn3C90X1"},
      {&gNa90x, "/UNIT:3", "UNIT must be from 0 to 2"},
      {&gNa509, "/UNIT:0", "Invalid option"},
      {&gNa90x, "/RXPKTS:0", "RXPKTS must be from 1 to 1000"},
      {&gNa90x, "/ADDRESS:08-00-2B-12-34", "Ethernet address must be exactly 12 digits"},
      {&gNa90x, "/ADDRESS:08002B1234567", "Ethernet address must be exactly 12 digits"},
      {&gNa90x, "/ADDRESS:08002B12345G", "Invalid ethernet address digit 'G'"},
      {&gNa90x, "/ADDRESS:08--002B123456", "Invalid ethernet address digit '-'"},
      {&gNa90x, "/ADDRESS:09002B123456", "Ethernet address cannot be multicast"},
      {&gNa90x, "/W3:MAYBE", "Option value must be ON, OFF, YES or NO"},
      {&gNa90x, "/RXBDOFF:13", "RXBDOFF must be from 000014 to 001750, octal"},
      {&gNa90x, "/CAS:FF0000", "CAS must be from 0000 to FEFFFF, hex"},
      {&gNa90x, "/SETUPADDR:15", "SETUPADDR must be from 0 to 14"},
      {&gNa90x, "/SPEED:10", "Invalid option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    HookCall call = Refused(c.type, c.options);
    EXPECT_EQ(call.kind, HookCall::CONFIG);
    EXPECT_EQ(call.message, c.message);
    EXPECT_EQ(c.type->controllers, nullptr) << "a refused line leaves no unit";
  }
}

TEST_F(DeqnaUnits, NamesAndTheFamilyLimit) {
  DeqnaUnit* first = DeqnaOf(Make(&gNa90x, "/NAME:cvn3c900b0"));
  EXPECT_STREQ(first->name, "Cvn3C90X0");
  // Two units in the family, under any of its keywords.
  DeqnaUnit* second = DeqnaOf(Make(&gNa905c, ""));
  EXPECT_STREQ(second->name, "Cvn3C90X1");
  HookCall call = Refused(&gNa90x, "/NAME:Other");
  EXPECT_EQ(call.message, "No more than 2 NA90X/DEQNA units may be configured");

  // UNIT:1 names the card and uses up the family.
  TearDown();
  SetUp();
  EXPECT_STREQ(DeqnaOf(Make(&gNa90x, "/UNIT:1"))->name, "Cvn3C90X1");
  EXPECT_EQ(card.openedName, "Cvn3C90X1");
  EXPECT_EQ(Refused(&gNa905c, "").message, "No more than 2 NA90X/DEQNA units may be configured");

  // The same card twice under one keyword; a second NAME on an NA509 line
  // replaces the first.
  TearDown();
  SetUp();
  Make(&gNa509, "/NAME:One /NAME:Cvn3C509x");
  EXPECT_EQ(card.openedName, "Cvn3C509x");
  EXPECT_EQ(Refused(&gNa509, "/NAME:cvn3c509X").message, "Network device already in use: cvn3c509X");
}

TEST_F(DeqnaUnits, OpenAndEventFailuresStopTheLine) {
  card.refuseOpen = true;
  EXPECT_EQ(Refused(&gNa90x, "").message, "Unable to open 3C90X network device: Cvn3C90X0");
  EXPECT_EQ(Refused(&gNa509, "").message, "Unable to open 3C509 network device: Cvn3C5090");
  card.refuseOpen = false;
  gEventError = 8;
  EXPECT_EQ(Refused(&gNa90x, "").message, "CreateEvent failed: 8");
  EXPECT_EQ(card.calls, std::vector<std::string>{"close"});
  EXPECT_EQ(gNa90x.controllers, nullptr);
}

TEST_F(DeqnaUnits, InitReportOfEachFamily) {
  Make(&gNa90x, "/RXPKTS:1");
  EXPECT_EQ(card.openedSlots, 2u);
  EXPECT_STREQ(InitMessagesText(),
               "Initialized 3C90X network device Cvn3C90X0:\r\n"
               "    PCI Bus = 1\r\n    PCI Slot = 11\r\n    PCI Function = 0\r\n    I/O Address = E000\r\n"
               "    Interrupt = 10\r\n    Network Address = 00A024112233\r\n    Device Type = 3C905B-TX\r\n"
               "    Transceiver Type = RJ45 / 100Base-T / Twisted pair\r\n    Frame Defer Mode = 0\r\n"
               "    Multicast List Size = 14\r\n    Receiver Buffer Count = 1\r\n");
  InitMessagesClear();
  Make(&gNa509, "");
  EXPECT_STREQ(InitMessagesText(),
               "Initialized 3C509 network device Cvn3C5090:\r\n    I/O Address = E000\r\n    Interrupt = 10\r\n"
               "    Network Address = 00A024112233\r\n    Transceiver Type = Auxillary port\r\n"
               "    Receiver Buffer Count = 10\r\n");
  char text[32];
  EXPECT_STREQ(DeqnaDeviceTypeText(0x1234, text, sizeof text), "N/A (1234)");
  EXPECT_STREQ(DeqnaMediaText(&gFamily90x, 9, text, sizeof text), "N/A (0009)");
  EXPECT_STREQ(DeqnaMediaText(&gFamily509, 0xC000, text, sizeof text), "Coax");
}

TEST_F(DeqnaUnits, StationRecordWithAddressAndCas) {
  const struct {
    std::string options;
    std::vector<uint8_t> station;  // what NETRESET gives the PDP-11
    std::string cardAddress;
  } cases[] = {
      {"", {0x00, 0xA0, 0x24, 0x11, 0x22, 0x33}, "00-A0-24-11-22-33"},
      {"/ADDRESS:08-00-2B-12-34-56", {0x08, 0x00, 0x2B, 0x12, 0x34, 0x56, 0x7A, 0xAA}, "08-00-2B-12-34-56"},
      {"/ADDRESS:08002B123456", {0x08, 0x00, 0x2B, 0x12, 0x34, 0x56, 0x7A, 0xAA}, "08-00-2B-12-34-56"},
      {"/CAS:AA0004", {0xAA, 0x00, 0x04, 0x11, 0x22, 0x33}, "00-A0-24-11-22-33"},
      {"/CAS:AB0004", {0xAA, 0x00, 0x04, 0x11, 0x22, 0x33}, "00-A0-24-11-22-33"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    TearDown();
    SetUp();
    DeqnaUnit* u = DeqnaOf(Make(&gNa509, c.options));
    EXPECT_EQ(card.calls, (std::vector<std::string>{"loop 2000", "address " + c.cardAddress}));
    DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    std::vector<uint8_t> station(gDeqnaMemory.begin() + STATION_AT, gDeqnaMemory.begin() + STATION_AT + 8);
    std::vector<uint8_t> expected = c.station;
    if (expected.size() == 6) {
      uint8_t record[8];
      BuildStationRecord(expected.data(), record);
      expected.assign(record, record + 8);
    }
    EXPECT_EQ(station, expected);
  }
}

// ---- Requests and the card ----

TEST_F(DeqnaUnits, NothingIsDeliveredBeforeTheFirstReset) {
  DeqnaUnit* u = DeqnaOf(Make(&gNa90x, ""));
  Arrive(Frame(CARD_ADDRESS, STRANGER, 64));
  QueueReceive(u, 2);
  EXPECT_EQ(card.ring.size(), 1u);
  EXPECT_TRUE(gEvents.empty());
  DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"loop 2000", "address 00-A0-24-11-22-33", "off", "loop 2000",
                                                  "mode 0007", "purge"}));
  EXPECT_TRUE(static_cast<FakeEvent*>(u->txDoneAck)->set);
}

TEST_F(DeqnaUnits, CsrStateSetsLoopbackModeAndReceiver) {
  const struct {
    uint32_t csr;
    bool promiscuous;
    std::vector<std::string> calls;
  } cases[] = {
      {0x0100, false, {"loop 0000", "mode 0007"}},
      {0x0100, true, {"loop 0000", "mode 000F"}},
      {0x0101, false, {"loop 0000", "mode 0007", "on"}},
      {0x0000, false, {"loop 1000", "mode 800F"}},
      {0x0300, false, {"loop 4000", "mode 800F", "on"}},
      {0x0200, false, {"mode 800F", "on"}},  // the reset's loopback value stands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.csr << (c.promiscuous ? " promiscuous" : ""));
    TearDown();
    SetUp();
    DeqnaUnit* u = Running("", 0x0200);
    DeqnaRequest(u, REQUEST_NETSTATE, 0x0100);  // receiver off, loopback 0
    u->promiscuous = c.promiscuous;
    DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    u->promiscuous = c.promiscuous;
    card.calls.clear();
    DeqnaRequest(u, REQUEST_NETSTATE, c.csr);
    EXPECT_EQ(card.calls, c.calls);
    EXPECT_EQ(u->receiverOn, c.calls.back() == "on" ? 1u : 0u);
  }
  // A receiver turned on goes off again with the bit.
  DeqnaUnit* u = DeqnaOf(gNa90x.controllers->units);
  card.calls.clear();
  DeqnaRequest(u, REQUEST_NETSTATE, 0x0100);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"loop 0000", "mode 0007", "off"}));
}

// ---- Frame paths ----

TEST_F(DeqnaUnits, InternalLoopbackReturnsFramesWithTheirStatusWords) {
  DeqnaUnit* u = Running("", 0x0001);  // internal loopback, receiver on
  QueueReceive(u, 2);
  auto frame = Frame(CARD_ADDRESS, STRANGER, 64);
  QueueTransmit(u, frame);
  Pump(u);
  EXPECT_TRUE(card.sent.empty());
  EXPECT_EQ(Received(0, 64), frame);
  EXPECT_EQ(RxStatus(0), std::make_pair(uint16_t{0x2000}, uint16_t{0x4040}));
  EXPECT_EQ(TxStatus().first & 0x4000, 0);
  EXPECT_EQ(TxStatus().first & 0x0100, 0x0100) << "loopback active";

  // A short frame to nobody the station knows comes back marked.
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 40));
  Pump(u);
  EXPECT_EQ(RxStatus(1).first & 0x6800, 0x4800);
  // Completed, delivered after the acknowledgement (the receive list used
  // up), then the transmit list's end.
  EXPECT_EQ(gEvents.end()[-3].code, DEQNA_EVENT_TXDONE);
  EXPECT_EQ(gEvents.end()[-2], (Posted{DEQNA_EVENT_STATE, DEQNA_CSR_RX_INTERRUPT | DEQNA_CSR_RX_INVALID}));
  EXPECT_EQ(gEvents.end()[-1], (Posted{DEQNA_EVENT_STATE, DEQNA_CSR_TX_INVALID}));
}

TEST_F(DeqnaUnits, NormalModeSendsAndCutsLongFrames) {
  DeqnaUnit* u = Running("/W3:OFF", 0x0101);
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 100));
  Pump(u);
  ASSERT_EQ(card.sent.size(), 1u);
  EXPECT_EQ(card.sent[0], Frame(STRANGER, CARD_ADDRESS, 100));
  EXPECT_EQ(TxStatus().first & 0x4500, 0x0400) << "sent, no loopback, W3 off";

  // 1600 bytes go out as their first 1514, completed with an error.
  auto big = Frame(STRANGER, CARD_ADDRESS, 1600);
  QueueTransmit(u, big);
  Pump(u);
  ASSERT_EQ(card.sent.size(), 2u);
  EXPECT_EQ(card.sent[1], std::vector<uint8_t>(big.begin(), big.begin() + 1514));
  EXPECT_EQ(TxStatus().first & 0x4100, 0x4100);

  // More than the transmit buffer holds is not sent, and fails.
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 1700));
  Pump(u);
  EXPECT_EQ(card.sent.size(), 2u);
  EXPECT_EQ(TxStatus().first & 0x4100, 0x4100);
  EXPECT_EQ(u->txBuffer->length, 0u);

  // Card errors become status bits.
  const struct {
    int32_t result;
    uint16_t bits;
  } errors[] = {{NIC_ERR_TX_OTHER, 0x5000}, {NIC_ERR_TX_COLLISIONS, 0x4200}, {NIC_ERR_TX_TIMEOUT, 0x4800}};
  for (const auto& e : errors) {
    card.sendResult = e.result;
    QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 100));
    Pump(u);
    EXPECT_EQ(TxStatus().first & 0x5A00, e.bits) << e.result;
  }
}

TEST_F(DeqnaUnits, ExternalLoopbackLoopsOnlyOddSizes) {
  DeqnaUnit* u = Running("", 0x0300);
  EXPECT_EQ(card.loopbackSent, 0x4000);
  QueueReceive(u, 2);
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 50));
  Pump(u);
  EXPECT_TRUE(card.sent.empty());
  EXPECT_EQ(Received(0, 50), Frame(STRANGER, CARD_ADDRESS, 50));
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 100));
  Pump(u);
  EXPECT_EQ(card.sent.size(), 1u);
}

TEST_F(DeqnaUnits, ReceivedFramesAndTheDecnetFilter) {
  DeqnaUnit* u = Running("/DECNET:ON", 0x0101);
  Arrive(Frame(CARD_ADDRESS, IP_HOST, 100, 0x0800));  // IP from an outside host: dropped
  Arrive(Frame(CARD_ADDRESS, IP_HOST, 100, 0x0806));  // ARP: kept
  Arrive(Frame(CARD_ADDRESS, DEC_HOST, 1514, 0x0800));  // from a DEC host: kept
  Arrive(Frame(CARD_ADDRESS, IP_HOST, 100, 0x6003), 0x0020);  // length error: dropped, counted
  card.lost = 3;
  QueueReceive(u, 3);
  EXPECT_TRUE(card.ring.empty());
  EXPECT_EQ(Received(0, 100), Frame(CARD_ADDRESS, IP_HOST, 100, 0x0806));
  EXPECT_EQ(RxStatus(0), std::make_pair(uint16_t{0x5081}, uint16_t{0x2828})) << "lost frames, 40 bytes shown";
  EXPECT_EQ(Received(1, 1514), Frame(CARD_ADDRESS, DEC_HOST, 1514, 0x0800));
  EXPECT_EQ(RxStatus(1), std::make_pair(uint16_t{0x0580}, uint16_t{0xAEAE}));
  EXPECT_EQ(u->lengthErrors, 1u);
  EXPECT_EQ(gEvents, (std::vector<Posted>{{23, 0x8000}, {23, 0x8000}}));
}

TEST_F(DeqnaUnits, SetupFramesSetModesAddressesAndSanityPeriod) {
  const struct {
    uint32_t length;
    uint32_t promiscuous, allMulticast;
    uint32_t period;
    std::string mode;
  } cases[] = {
      {129, 0, 1, 2, "mode 8007"}, {130, 1, 0, 2, "mode 000F"}, {128, 0, 0, 2, "mode 0007"},
      {208, 0, 0, 1920, "mode 0007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    TearDown();
    SetUp();
    DeqnaUnit* u = Running("/SETUPADDR:2", 0x0101);
    std::vector<uint8_t> setup(c.length, 0);
    const uint8_t multicast[6] = {0xAB, 0x00, 0x00, 0x03, 0x00, 0x00};
    const uint8_t wanted[6] = {0xAA, 0x00, 0x04, 0x00, 0x01, 0x04};
    for (int j = 0; j < 6; j++) {
      setup[1 + 8 * j] = CARD_ADDRESS[j];
      setup[2 + 8 * j] = multicast[j];
      setup[3 + 8 * j] = wanted[j];
    }
    QueueReceive(u, 2);
    QueueTransmit(u, setup, 0xB000);
    Pump(u);
    EXPECT_EQ(card.calls, (std::vector<std::string>{"multicast AB-00-00-03-00-00", "address AA-00-04-00-01-04",
                                                    c.mode}));
    EXPECT_EQ(u->promiscuous, c.promiscuous);
    EXPECT_EQ(u->allMulticast, c.allMulticast);
    EXPECT_EQ(u->sanity.period, c.period);
    EXPECT_EQ(Received(0, c.length), setup) << "looped back";
    EXPECT_EQ(RxStatus(0).first & 0x2000, 0x2000);
    EXPECT_TRUE(card.sent.empty());
    ASSERT_NE(u->txBuffer, nullptr) << "the buffer came home";
  }
  // A full multicast list: still looped and completed, modes not applied.
  TearDown();
  SetUp();
  DeqnaUnit* u = Running("", 0x0101);
  card.multicastRoom = 0;
  std::vector<uint8_t> setup(130, 0);
  for (int j = 0; j < 6; j++) setup[1 + 8 * j] = static_cast<uint8_t>(0x01 + j);
  QueueReceive(u, 2);
  QueueTransmit(u, setup, 0xB000);
  Pump(u);
  EXPECT_EQ(u->promiscuous, 0u);
  EXPECT_TRUE(card.calls.empty());
  EXPECT_EQ(gEvents.end()[-2].code, DEQNA_EVENT_TXDONE);
}

TEST_F(DeqnaUnits, BootRomGoesToTheReceiveList) {
  DeqnaUnit* u = Running("", 0x0101);
  QueueReceive(u, 3);
  DeqnaRequest(u, REQUEST_NETLOADROM, 0);
  EXPECT_EQ(Received(0, 16), std::vector<uint8_t>(16, 0x5A));
  EXPECT_EQ(RxStatus(2).first & 0x4000, 0) << "4096 bytes without the long-frame bit";
  EXPECT_EQ(gEvents, (std::vector<Posted>{{23, 0x0020}})) << "the list is used up";
}

TEST_F(DeqnaUnits, NonExistentMemoryInEitherList) {
  DeqnaUnit* u = Running("", 0x0101);
  // A transmit buffer in the I/O page.
  PokeDescriptor(TX_LIST, 0xA000, 0x3FF000, 32);
  DeqnaRequest(u, REQUEST_NETTXQUEUE, TX_LIST);
  Pump(u);
  EXPECT_EQ(gEvents, (std::vector<Posted>{{23, DEQNA_CSR_NXM}}));
  EXPECT_EQ(u->txList.next, 0u);
  // A receive buffer there.
  gEvents.clear();
  PokeDescriptor(RX_LIST, 0x8000, 0x3FF000, RX_BUFFER / 2);
  DeqnaRequest(u, REQUEST_NETRXQUEUE, RX_LIST);
  Arrive(Frame(CARD_ADDRESS, STRANGER, 64));
  DeqnaReceivePending(u);
  EXPECT_EQ(gEvents, (std::vector<Posted>{{23, DEQNA_CSR_NXM}}));
  EXPECT_EQ(u->rxList.next, 0u);
  ASSERT_NE(u->txBuffer, nullptr);

  // A receive buffer there met while the card sends a frame, or while a
  // setup frame comes back: the frame belonged to the transmit list now
  // gone and gets no completion (it would name address 8).
  for (uint16_t bits : {uint16_t{0xA000}, uint16_t{0xB000}}) {
    SCOPED_TRACE(bits);
    gEvents.clear();
    QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 130), bits);
    PokeDescriptor(RX_LIST, 0x8000, 0x3FF000, RX_BUFFER / 2);
    DeqnaRequest(u, REQUEST_NETRXQUEUE, RX_LIST);
    DeqnaTxStep step = DeqnaTransmitWalk(u);
    if (step == DEQNA_TX_SEND) {
      Arrive(Frame(CARD_ADDRESS, STRANGER, 64));
      DeqnaReceivePending(u);
      step = DeqnaTransmitSent(u, 0);
    }
    EXPECT_EQ(step, DEQNA_TX_IDLE);
    EXPECT_EQ(gEvents, (std::vector<Posted>{{23, DEQNA_CSR_NXM}}));
    ASSERT_NE(u->txBuffer, nullptr);
    EXPECT_EQ(u->txBuffer->length, 0u);
  }
  // The next list's frame goes out and is completed.
  gEvents.clear();
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 100));
  Pump(u);
  EXPECT_EQ(card.sent.size(), 1u);
  ASSERT_FALSE(gEvents.empty());
  EXPECT_EQ(gEvents[0].code, DEQNA_EVENT_TXDONE);
  EXPECT_EQ(TxStatus().first & 0x4000, 0);
}

// A transmit list queued at the last byte below the I/O page: its flag
// word would reach into the page, so it is not marked, and the walk ends
// the list as non-existent memory.
TEST_F(DeqnaUnits, TransmitListStartingAtTheTopOfMemory) {
  DeqnaUnit* u = Running("", 0x0101);
  DeqnaRequest(u, REQUEST_NETTXQUEUE, DEQNA_NXM_LIMIT - 1);
  EXPECT_EQ(gDeqnaMemory[DEQNA_NXM_LIMIT - 1], 0);
  EXPECT_EQ(gDeqnaMemory[DEQNA_NXM_LIMIT], 0);
  Pump(u);
  EXPECT_EQ(gEvents, (std::vector<Posted>{{23, DEQNA_CSR_NXM}}));
}

TEST_F(DeqnaUnits, ResetWhileSendingOrWaitingDiscardsTheFrame) {
  DeqnaUnit* u = Running("", 0x0101);
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 100));
  ASSERT_EQ(DeqnaTransmitWalk(u), DEQNA_TX_SEND);
  DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);  // while the card sends
  EXPECT_EQ(DeqnaTransmitSent(u, 0), DEQNA_TX_IDLE);
  EXPECT_TRUE(gEvents.empty()) << "no completion for a frame of the old lists";
  EXPECT_EQ(u->txBuffer->length, 0u);

  // A looped frame waiting for its acknowledgement.
  DeqnaRequest(u, REQUEST_NETSTATE, 0x0001);
  QueueReceive(u, 2);
  QueueTransmit(u, Frame(CARD_ADDRESS, STRANGER, 64));
  Pump(u, false);
  DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
  DeqnaTransmitAcked(u);
  EXPECT_EQ(u->pendingLooped, nullptr);
  EXPECT_EQ(u->parkedLooped, nullptr);
  EXPECT_EQ(PeekWord(RX_LIST + 8), 0x8000) << "nothing delivered";

  // The reset's mark does not cost the next list its frame.
  DeqnaRequest(u, REQUEST_NETSTATE, 0x0101);
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 100));
  Pump(u);
  EXPECT_EQ(card.sent.size(), 1u);
}

TEST_F(DeqnaUnits, LoopedFramesWaitForDelivery) {
  DeqnaUnit* u = Running("", 0x0000);  // internal loopback, receiver off: nothing delivered
  QueueReceive(u, 2);
  QueueTransmit(u, Frame(CARD_ADDRESS, STRANGER, 64));
  Pump(u);
  EXPECT_NE(u->parkedLooped, nullptr);
  EXPECT_EQ(PeekWord(RX_LIST + 8), 0x8000);
  DeqnaRequest(u, REQUEST_NETSTATE, 0x0001);
  EXPECT_EQ(Received(0, 64), Frame(CARD_ADDRESS, STRANGER, 64));
  EXPECT_NE(u->txBuffer, nullptr);
}

TEST_F(DeqnaUnits, ReleaseKeepsWhatARunningThreadUses) {
  DeqnaUnit* u = DeqnaOf(Make(&gNa90x, ""));
  FrameBuffer* image = gFamily90x.bootRom;
  ASSERT_NE(image, nullptr);
  DeqnaUnit* v = DeqnaOf(Make(&gNa90x, ""));
  EXPECT_EQ(gFamily90x.bootRom, image) << "shared";
  Release(u);
  EXPECT_EQ(gFamily90x.bootRom, image);
  Release(v);
  EXPECT_EQ(gFamily90x.bootRom, nullptr);
  EXPECT_EQ(gNa90x.controllers, nullptr);
}

TEST(DeqnaCardStatus, SlotStatusesBecomeStatusWordBits) {
  EXPECT_EQ(Deqna90xReceiveStatus(0x0001), 0x0001);
  EXPECT_EQ(Deqna90xReceiveStatus(0x0002), 0x0800);
  EXPECT_EQ(Deqna90xReceiveStatus(0x0010), 0x0002);
  EXPECT_EQ(Deqna90xReceiveStatus(0x0004), 0x0006);
  EXPECT_EQ(Deqna90xReceiveStatus(0x0060), -1);
  EXPECT_EQ(Deqna90xReceiveStatus(0x0040), 0);
  EXPECT_EQ(Deqna509ReceiveStatus(0x4000), 0x0001);
  EXPECT_EQ(Deqna509ReceiveStatus(0x5800), 0x0800);
  EXPECT_EQ(Deqna509ReceiveStatus(0x6800), 0x0002);
  EXPECT_EQ(Deqna509ReceiveStatus(0x2800), 0);
}

}  // namespace
