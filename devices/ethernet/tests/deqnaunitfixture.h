// What the tests of DEQNA units on a fake card layer share: a board memory
// of the test's own (the J11's 4 MB of the list tests and a little x86
// memory) with the events posted, the fake card with its wire, the host's
// events, the two families and their keywords, and a fixture that makes
// units and plays the unit's transmit thread and the firmware.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/framework/requests.h"
#include "core/framework/timerloop.h"
#include "core/log/initmsg.h"
#include "core/util/memory.h"
#include "devices/ethernet/deqnaunit.h"
#include "devices/ethernet/tests/deqnamemory.h"
#include "testsupport/testing.h"
#include "testsupport/unitfixture.h"

// ---- Board memory and events ----

extern std::map<uint32_t, uint8_t> gX86;
struct Posted {
  uint16_t code;
  uint32_t value;
  bool operator==(const Posted&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Posted& p) {
  return out << p.code << ":" << std::hex << p.value;
}
extern std::vector<Posted> gEvents;
// Called for each write to J11 memory, and for each event as it is posted
// (when set).
extern std::function<void(uint32_t at, uint32_t count)> gJ11Written;
extern std::function<void(const Posted&)> gPosting;
// J11 accesses are counted from 0; the one numbered gJ11RefusedAccess
// fails, as the board fails an access it cannot make (none by default).
extern uint32_t gJ11Accesses;
extern uint32_t gJ11RefusedAccess;

// ---- The fake card layer ----

extern const uint8_t CARD_ADDRESS[6];

// A transmit completion as the unit hands it to the firmware in its device
// block: the descriptor's PDP-11 address and the status words for it.
struct TxAnswer {
  uint32_t at;
  uint16_t s1, s2;
};

inline TxAnswer ReadTxAnswer(const DeqnaUnit* u) {
  uint8_t record[8];
  BoardReadMemory(FarToLinear(u->unit->deviceBlock), record, 8);
  TxAnswer a;
  memcpy(&a.at, record, 4);
  memcpy(&a.s1, record + 4, 2);
  memcpy(&a.s2, record + 6, 2);
  return a;
}

struct FakeCard {
  std::vector<std::string> calls;
  std::deque<FrameBuffer*> ring;
  std::vector<std::vector<uint8_t>> sent;  // the wire: a failed send puts nothing on it
  int32_t sendResult = 0;
  uint32_t lost = 0;
  uint32_t multicastRoom = 14;
  bool refuseOpen = false;
  uint16_t loopbackSent = 0xFFFF;
  std::string openedName;
  uint32_t openedSlots = 0;
  void* ownerWake = nullptr;
};
extern FakeCard* gCard;
extern const DeqnaCardOps FAKE_CARD;

// ---- The host's events ----

struct FakeEvent {
  bool set;
};
extern int32_t gEventError;
extern std::vector<std::unique_ptr<FakeEvent>> gFakeEvents;
inline bool IsSet(void* event) { return static_cast<FakeEvent*>(event)->set; }

extern DeqnaFamily gFamily90x, gFamily509;
extern DeviceType gNa90x, gNa905c, gNa509;

// ---- PDP-11 memory ----

inline std::vector<uint8_t> Frame(const uint8_t destination[6], const uint8_t source[6], uint32_t length,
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

inline const uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline const uint8_t STRANGER[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
inline const uint8_t DEC_HOST[6] = {0xAA, 0x00, 0x04, 0x00, 0x12, 0x34};
inline const uint8_t IP_HOST[6] = {0x00, 0xA0, 0x24, 0x99, 0x88, 0x77};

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
    gJ11Accesses = 0;
    gJ11RefusedAccess = UINT32_MAX;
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
      if (step == DEQNA_TX_SEND)
        step = DeqnaTransmitSent(u, FAKE_CARD.TxFrame(u->adapter, u->txBuffer->length, u->txBuffer->data));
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
