// DEQNA units under Wine on the simulated network driver's cards (a 3C90x
// through ethport's simulated build, and a 3C509), with the unit's own
// threads and the card layers: frames the PDP-11 sends seen on the wire,
// frames injected on the wire received into its list, loopback with the
// status words, setup frames switching the card's filter, the DECNET
// filter, non-existent memory, resets while frames move, and Delete.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/framework/devicetable.h"
#include "core/log/initmsg.h"
#include "devices/disk/tests/roadtest.h"
#include "devices/ethernet/deqnatype.h"
#include "devices/ethernet/deqnaunit.h"
#include "devices/ethernet/tests/deqnadriver.h"
#include "ethport/tests/simservice.h"
#include "sim/nic509/nic509control.h"
#include "testsupport/boardroad.h"
#include "testsupport/waits.h"

DeviceType* const gDeviceTypeTable[] = {&gNa509Type, &gNa90xType, nullptr};

namespace {

const uint8_t OUTSIDE[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t STRANGER[6] = {0x02, 0x99, 0x88, 0x77, 0x66, 0x55};
const uint8_t IP_HOST[6] = {0x00, 0xA0, 0x24, 0x99, 0x88, 0x77};
const uint8_t DEC_HOST[6] = {0xAA, 0x00, 0x04, 0x00, 0x12, 0x34};
const Sim509CardRecord CARD509 = {0x0300, 10, 0x0000, {0x00, 0x20, 0xAF, 0x12, 0x34, 0x56}, 14};

struct Family {
  DeviceType* type;
  const char* name;
};
const Family FAMILIES[] = {{&gNa90xType, "NA90X"}, {&gNa509Type, "NA509"}};

// The simulated driver with one 3C90x card and one 3C509 card, for the
// whole suite. A fatal call on a unit's request thread fails the test.
class DeqnaTypes : public RoadTest {
 protected:
  static void SetUpTestSuite() {
    gRequestThreadBody = GuardedRequestThreadBody;
    service_ = new SimService;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&CARD509);
    service_->SetBinary("Simulated509Cards", std::vector<uint8_t>(bytes, bytes + sizeof CARD509));
    ASSERT_EQ(service_->Install({{0, 11, 0x9055, 0x9055}}, {{"MulticastListSize", 14}}), "");
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
    gRequestThreadBody = RequestThreadMain;
  }
  void SetUp() override {
    RoadTest::SetUp();
    rom_ = dir.Write("XHBOOT.ROM", std::string(4096, '\x5A'));
    ASSERT_TRUE(wire.ok());
    wire.Drain();
  }

  // A started unit of the keyword and the test's driver for it. The unit
  // an earlier call started is deleted first: units share the PDP-11's
  // memory and the wire.
  DeqnaDriver Started(DeviceType* type, const std::string& options, Unit** out = nullptr) {
    Retire();
    Unit* unit = Line(type, "/ROM:'" + rom_ + "' " + options);
    current_ = unit;
    if (out) *out = unit;
    DeqnaBoardAccess access;
    SimBoard* b = board();
    access.write = [b](BoardAddress at, const void* data, uint32_t n) { return SimWriteMemory(b, at, data, n); };
    access.read = [b](BoardAddress at, void* data, uint32_t n) { return SimReadMemory(b, at, data, n); };
    access.raise = [b](const UnitRequest& r) { return SimRaiseRequest(b, r); };
    access.served = [b](uint16_t unit) { return SimWaitServed(b, unit, HANG_WAIT_MS); };
    access.events = [b](uint32_t ms) {
      if (!SimWaitEvents(b, 1, ms)) return std::vector<BoardEvent>{};
      return SimTakeEvents(b);
    };
    return DeqnaDriver(access, unit->physicalIndex, true, unit->deviceBlock, unit->x86DeviceId);
  }
  void Retire() {
    if (current_) Delete(current_);
    current_ = nullptr;
  }
  // Started, reset and in the CSR state; the station address.
  DeqnaDriver Running(DeviceType* type, const std::string& options, uint16_t csr, uint8_t station[6],
                      Unit** out = nullptr) {
    DeqnaDriver pdp = Started(type, options, out);
    std::vector<uint8_t> record = pdp.Reset();
    memcpy(station, record.data(), 6);
    pdp.State(csr);
    pdp.WaitQuiet(100);
    return pdp;
  }

  // The 3C509 card's state as its stand-in shows it.
  Sim509State Card509() {
    Sim509State state = {};
    const uint32_t card = 0;
    EXPECT_EQ(wire.Control(SIM_509_IOCTL_STATE, &card, sizeof card, &state, sizeof state), long{sizeof state});
    return state;
  }
  // While hold is set, the 3C509 card's next send waits.
  void HoldSends509(bool hold) {
    const Sim509HoldTx record = {0, hold ? 1u : 0u};
    EXPECT_EQ(wire.Control(SIM_509_IOCTL_HOLDTX, &record, sizeof record, nullptr, 0), 0);
  }

  SimWireTap wire;

 private:
  static SimService* service_;
  std::string rom_;
  Unit* current_ = nullptr;
};
SimService* DeqnaTypes::service_;

TEST_F(DeqnaTypes, FramesGoToTheWireAndComeFromIt) {
  for (const Family& family : FAMILIES) {
    SCOPED_TRACE(family.name);
    uint8_t station[6];
    DeqnaDriver pdp = Running(family.type, "", 0x0101, station);
    EXPECT_EQ(station[0] & 1, 0);
    pdp.QueueReceive(4);

    // Sent by the PDP-11: on the wire as given. 1600 bytes, more than the
    // wire takes, and 10 bytes, fewer than the card sends, do not go out and
    // are completed with the error summary.
    auto small = DeqnaTestFrame(OUTSIDE, station, 100);
    auto big = DeqnaTestFrame(OUTSIDE, station, 1600, 0x6003, 9);
    auto tiny = DeqnaTestFrame(OUTSIDE, station, 10);
    pdp.QueueTransmit({small, big, tiny});
    ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x0010)) << "the transmit list ends";
    EXPECT_EQ(wire.WaitCapture(), small);
    EXPECT_TRUE(wire.Capture().empty()) << "the failed sends were completed before the list ended";
    EXPECT_EQ(pdp.TxStatus(0).first & 0x4100, 0);
    EXPECT_EQ(pdp.TxStatus(1).first & 0x4100, 0x4100);
    EXPECT_EQ(pdp.TxStatus(2).first & 0x4000, 0x4000);

    // Injected on the wire: into the receive list, a receive interrupt.
    auto in = DeqnaTestFrame(station, OUTSIDE, 200, 0x6003, 3);
    ASSERT_TRUE(wire.Inject(in));
    ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8000));
    EXPECT_EQ(pdp.Received(0, 200), in);
    EXPECT_EQ(pdp.RxStatus(0), std::make_pair(uint16_t{0x0080}, uint16_t{0x8C8C})) << "140 bytes shown";
    // To a stranger: the card's filter keeps it out.
    ASSERT_TRUE(wire.Inject(DeqnaTestFrame(STRANGER, OUTSIDE, 100)));
    ASSERT_TRUE(wire.Inject(DeqnaTestFrame(station, OUTSIDE, 100, 0x6003, 4)));
    ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8000));
    EXPECT_EQ(pdp.Received(1, 100), DeqnaTestFrame(station, OUTSIDE, 100, 0x6003, 4));
    wire.Drain();
  }
}

TEST_F(DeqnaTypes, LoopbackModesReturnFramesWithTheirStatusWords) {
  for (const Family& family : FAMILIES) {
    SCOPED_TRACE(family.name);
    uint8_t station[6];
    // Internal loopback: the host turns the frame round.
    DeqnaDriver pdp = Running(family.type, "", 0x0001, station);
    pdp.QueueReceive(3);
    auto frame = DeqnaTestFrame(station, OUTSIDE, 64);
    pdp.QueueTransmit({frame});
    ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8000));
    EXPECT_EQ(pdp.Received(0, 64), frame);
    EXPECT_EQ(pdp.RxStatus(0), std::make_pair(uint16_t{0x2000}, uint16_t{0x4040}));
    ASSERT_TRUE(pdp.WaitCompletions(1));
    EXPECT_EQ(pdp.TxStatus(0).first & 0x4100, 0x0100) << "loopback, no error";

    // External loopback: short frames turned round by the host, others by
    // the card; nothing reaches the wire.
    pdp.State(0x0300);
    pdp.QueueTransmit({DeqnaTestFrame(station, OUTSIDE, 50)});
    ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8000));
    EXPECT_EQ(pdp.Received(1, 50), DeqnaTestFrame(station, OUTSIDE, 50));
    EXPECT_EQ(pdp.RxStatus(1), std::make_pair(uint16_t{0x0000}, uint16_t{0x3232}));
    ASSERT_TRUE(pdp.WaitCompletions(2));
    pdp.QueueTransmit({DeqnaTestFrame(station, OUTSIDE, 100)});
    ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8000));
    EXPECT_EQ(pdp.Received(2, 100), DeqnaTestFrame(station, OUTSIDE, 100));
    EXPECT_EQ(pdp.RxStatus(2), std::make_pair(uint16_t{0x2000}, uint16_t{0x6464}));
    EXPECT_TRUE(wire.Capture().empty());
  }
}

TEST_F(DeqnaTypes, SetupFramesSwitchTheCardsFilter) {
  for (const Family& family : FAMILIES) {
    SCOPED_TRACE(family.name);
    uint8_t station[6];
    Unit* unit = nullptr;
    DeqnaDriver pdp = Running(family.type, "", 0x0101, station, &unit);
    pdp.QueueReceive(6);
    const uint8_t multicast[6] = {0xAB, 0x00, 0x00, 0x03, 0x00, 0x00};
    auto Setup = [&](uint32_t length) {
      std::vector<uint8_t> setup(length, 0);
      for (int j = 0; j < 6; j++) {
        setup[1 + 8 * j] = station[j];
        setup[2 + 8 * j] = multicast[j];
      }
      return setup;
    };
    // 129 bytes: all multicast; looped back as a setup frame.
    pdp.QueueTransmit({Setup(129)}, 0xB000);
    ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8000));
    EXPECT_EQ(pdp.Received(0, 129), Setup(129));
    EXPECT_EQ(pdp.RxStatus(0).first & 0x2000, 0x2000);
    EXPECT_EQ(DeqnaOf(unit)->allMulticast, 1u);
    const uint8_t otherGroup[6] = {0x09, 0x00, 0x2B, 0x00, 0x00, 0x0F};
    ASSERT_TRUE(wire.Inject(DeqnaTestFrame(otherGroup, OUTSIDE, 80)));
    ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8000)) << "any multicast frame";
    EXPECT_EQ(pdp.Received(1, 80), DeqnaTestFrame(otherGroup, OUTSIDE, 80));

    // 130 bytes: promiscuous; a frame to a stranger comes in.
    ASSERT_TRUE(pdp.WaitCompletions(1));
    pdp.QueueTransmit({Setup(130)}, 0xB000);
    ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8000));
    EXPECT_EQ(DeqnaOf(unit)->promiscuous, 1u);
    EXPECT_EQ(DeqnaOf(unit)->allMulticast, 0u);
    ASSERT_TRUE(wire.Inject(DeqnaTestFrame(STRANGER, OUTSIDE, 90)));
    ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8000));
    EXPECT_EQ(pdp.Received(3, 90), DeqnaTestFrame(STRANGER, OUTSIDE, 90));
    wire.Drain();
  }
}

TEST_F(DeqnaTypes, DecnetFilterKeepsDecnetArpAndDecHosts) {
  uint8_t station[6];
  DeqnaDriver pdp = Running(&gNa90xType, "/DECNET:ON", 0x0101, station);
  pdp.QueueReceive(4);
  ASSERT_TRUE(wire.Inject(DeqnaTestFrame(station, IP_HOST, 100, 0x0800)));  // IP: dropped
  ASSERT_TRUE(wire.Inject(DeqnaTestFrame(station, IP_HOST, 110, 0x0806)));  // ARP
  ASSERT_TRUE(wire.Inject(DeqnaTestFrame(station, DEC_HOST, 120, 0x0800)));
  ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8000));
  ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8000));
  EXPECT_EQ(pdp.Received(0, 110), DeqnaTestFrame(station, IP_HOST, 110, 0x0806));
  EXPECT_EQ(pdp.Received(1, 120), DeqnaTestFrame(station, DEC_HOST, 120, 0x0800));
}

TEST_F(DeqnaTypes, NonExistentMemoryInEitherListInvalidatesBoth) {
  uint8_t station[6];
  DeqnaDriver pdp = Running(&gNa90xType, "", 0x0101, station);
  pdp.Descriptor(DeqnaDriver::TX_LIST, 0xA000, 0x3FF000, 64);
  pdp.Raise(REQUEST_NETTXQUEUE, DeqnaDriver::TX_LIST);
  ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x00B4));
  EXPECT_TRUE(wire.Capture().empty());

  pdp.QueueReceive(2, 0x3FF000);
  ASSERT_TRUE(wire.Inject(DeqnaTestFrame(station, OUTSIDE, 100)));
  ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x00B4));
  // The unit goes on with new lists.
  pdp.QueueReceive(2);
  pdp.QueueTransmit({DeqnaTestFrame(OUTSIDE, station, 100)});
  EXPECT_EQ(wire.WaitCapture(), DeqnaTestFrame(OUTSIDE, station, 100));
}

// Lists that loop back to a buffer moving no data: each walk ends its
// list, and the unit still serves a reset, sends the next list's frame
// and is deleted.
TEST_F(DeqnaTypes, LoopingListsEndAndTheUnitGoesOn) {
  for (const Family& family : FAMILIES) {
    SCOPED_TRACE(family.name);
    uint8_t station[6];
    DeqnaDriver pdp = Running(family.type, "", 0x0101, station);
    pdp.Descriptor(DeqnaDriver::TX_LIST, 0x8000, DeqnaDriver::TX_DATA, 0);
    pdp.Descriptor(DeqnaDriver::TX_LIST + 12, 0xC000, DeqnaDriver::TX_LIST, 0);
    pdp.Raise(REQUEST_NETTXQUEUE, DeqnaDriver::TX_LIST);
    ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x0010)) << "the transmit list ends";
    pdp.Descriptor(DeqnaDriver::RX_LIST, 0x8000, DeqnaDriver::RX_DATA, 0);
    pdp.Descriptor(DeqnaDriver::RX_LIST + 12, 0xC000, DeqnaDriver::RX_LIST, 0);
    pdp.Raise(REQUEST_NETRXQUEUE, DeqnaDriver::RX_LIST);
    ASSERT_TRUE(wire.Inject(DeqnaTestFrame(station, OUTSIDE, 100)));
    ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8020)) << "the receive list ends";

    pdp.Raise(REQUEST_NETRESET, J11_MEMORY_BASE + DeqnaDriver::STATION_AT);
    ASSERT_TRUE(pdp.Served()) << "the reset was not served";
    pdp.State(0x0101);
    auto frame = DeqnaTestFrame(OUTSIDE, station, 100);
    pdp.QueueTransmit({frame});
    EXPECT_EQ(wire.WaitCapture(), frame);
    ASSERT_TRUE(pdp.WaitCompletions(1));
    Retire();
    wire.Drain();
  }
}

TEST_F(DeqnaTypes, BootRomAndResetsWhileFramesMove) {
  uint8_t station[6];
  DeqnaDriver pdp = Running(&gNa90xType, "", 0x0101, station);
  pdp.QueueReceive(4);
  pdp.LoadRom();
  ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0));
  EXPECT_EQ(pdp.Received(0, 16), std::vector<uint8_t>(16, 0x5A));
  EXPECT_EQ(pdp.RxStatus(2).first & 0x4000, 0);

  // A reset while the transmit thread waits for the acknowledgement of the
  // first frame of a long list: the rest of the list is dropped, and the
  // unit sends the next list.
  pdp.answering = false;
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 20; i++) frames.push_back(DeqnaTestFrame(OUTSIDE, station, 1000, 0x6003, static_cast<uint8_t>(i)));
  pdp.QueueTransmit(frames);
  EXPECT_EQ(wire.WaitCapture(), frames[0]);
  pdp.Reset();
  pdp.answering = true;
  pdp.State(0x0101);
  auto after = DeqnaTestFrame(OUTSIDE, station, 300, 0x6003, 77);
  pdp.QueueTransmit({after});
  EXPECT_EQ(wire.WaitCapture(), after);
  EXPECT_TRUE(wire.Capture().empty());
}

// Delete ends the unit's threads, one of them waiting for an
// acknowledgement that never comes, and closes the card: a new unit then
// opens the same card.
TEST_F(DeqnaTypes, DeleteEndsTheThreadsAndFreesTheCard) {
  for (const Family& family : FAMILIES) {
    SCOPED_TRACE(family.name);
    Unit* unit = nullptr;
    DeqnaDriver pdp = Started(family.type, "", &unit);
    uint8_t station[6];
    memcpy(station, pdp.Reset().data(), 6);
    pdp.State(0x0101);
    pdp.Descriptor(DeqnaDriver::TX_LIST, 0xA000, DeqnaDriver::TX_DATA, 100);
    pdp.Put(DeqnaDriver::TX_DATA, DeqnaTestFrame(OUTSIDE, station, 100));
    pdp.Raise(REQUEST_NETTXQUEUE, DeqnaDriver::TX_LIST);
    EXPECT_FALSE(wire.WaitCapture().empty());
    Retire();
    wire.Drain();
    DeqnaDriver again = Started(family.type, "");
    EXPECT_EQ(again.Reset(), pdp.Get(DeqnaDriver::STATION_AT, 8));
  }
}

// Delete while the card sends a frame: the transmit thread ends without
// waiting for an acknowledgement of that frame, and the card is closed (on
// the 3C509 stand-in, which can hold a send).
TEST_F(DeqnaTypes, DeleteWhileTheCardSendsClosesTheCard) {
  uint8_t station[6];
  Unit* unit = nullptr;
  DeqnaDriver pdp = Running(&gNa509Type, "", 0x0101, station, &unit);
  const uint32_t releases = Card509().cardReleases;
  HoldSends509(true);
  auto frame = DeqnaTestFrame(OUTSIDE, station, 100);
  pdp.QueueTransmit({frame});
  const bool held = WaitForCondition([&] { return Card509().sendsHeld == 1; }, HANG_WAIT_MS);
  // Delete waits for the threads, so it runs on a thread of its own; the
  // send ends once Delete has stopped the unit.
  std::thread deleting([&] { Retire(); });
  const bool stopped = WaitForCondition([&] { return DeqnaOf(unit)->stop != 0; }, HANG_WAIT_MS);
  HoldSends509(false);
  deleting.join();
  ASSERT_TRUE(held) << "the send was not held";
  ASSERT_TRUE(stopped);
  EXPECT_EQ(wire.WaitCapture(), frame);
  EXPECT_EQ(Card509().cardReleases, releases + 1) << "the card was not closed";
}

}  // namespace
