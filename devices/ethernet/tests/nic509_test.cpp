// The 3C509 card layer against the simulated 3C509 cards under Wine: the
// CARDINIT record, frames injected on the simulated wire arriving in the
// ring with the card's receive statuses, frames sent appearing on the
// tap, the card commands and modes, and the layer's close.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "devices/ethernet/nic509.h"
#include "devices/ethernet/niccodes.h"
#include "devices/ethernet/nicresult.h"
#include "devices/ethernet/tests/simwire.h"
#include "sim/nic509/nic509control.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"

namespace {

// Must match the station address in CARDS[0]: tests compare it with what the card reports and
// address frames to it so that card 0 accepts them.
const uint8_t STATION0[6] = {0x00, 0x20, 0xAF, 0x12, 0x34, 0x56};
const uint8_t OUTSIDE[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Card 0 with a list of 14 multicast addresses, card 1 with 2.
const Sim509CardRecord CARDS[2] = {
    {0x0300, 10, 0x0000, {0x00, 0x20, 0xAF, 0x12, 0x34, 0x56}, 14},
    {0x0310, 5, 0xC000, {0x00, 0x20, 0xAF, 0x65, 0x43, 0x21}, 2},
};

// The service is installed once for the whole suite, while adapter_ belongs to a single test,
// because gtest builds a new fixture object for each one. Simulated card state can therefore
// outlast a test, but an open card must not.
class Nic509 : public SimWireTest {
 protected:
  static void SetUpTestSuite() {
    service_ = new SimService;
    // The records go to the service as the raw bytes of the whole array, so the layout of
    // Sim509CardRecord is itself the data format.
    const auto* bytes = reinterpret_cast<const uint8_t*>(CARDS);
    service_->SetBinary("Simulated509Cards", std::vector<uint8_t>(bytes, bytes + sizeof CARDS));
    ASSERT_EQ(service_->Install({{0, 11, 0x9055, 0x9055}}, {}), "");
  }
  void TearDown() override {
    // A test that releases the card itself must set adapter_ back to null, or it would be released
    // a second time here.
    if (adapter_ != nullptr) Nic509Release(adapter_);
    SimWireTest::TearDown();
  }

  // Opens card 0 with its receiver on for its own address, broadcasts and
  // the multicast list.
  void Open(uint32_t slots) {
    adapter_ = Nic509Init(slots, 14, "Cvn3C5090");
    ASSERT_NE(adapter_, nullptr);
    // The mode is set before the receiver is enabled, so no frame is judged by an earlier mode.
    Nic509SetRxMode(adapter_, 7, 0);
    Nic509DoCommand(adapter_, NIC509_COMMAND_RX_ENABLE, 0);
  }

  // Control returns the count of bytes written to the output, so a full record is expected back.
  // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value.
  Sim509State State(uint32_t card) {
    Sim509State state = {};
    EXPECT_EQ(tap_.Control(SIM_509_IOCTL_STATE, &card, 4, &state, sizeof state), long{sizeof state});
    return state;
  }
  // Takes the next frame (waiting at most 5 s): the layer's result, and
  // the frame's data, released.
  int32_t Take(std::vector<uint8_t>* data = nullptr) {
    // The limit lies above the longest frame of 1514 bytes, so the result is never a truncation.
    uint32_t length = 1600;
    FrameBuffer* slot = nullptr;
    int32_t result = Nic509RxFrame(adapter_, 5000, &length, &slot);
    // After a timeout there is no slot to read or release. Any other result, errors included,
    // still comes with a slot that has to be given back.
    if (result == NIC_ERR_RX_TIMEOUT) return result;
    // The data is copied before the release, since the receive thread may refill the slot
    // afterwards.
    if (data != nullptr) *data = std::vector<uint8_t>(slot->data, slot->data + slot->length);
    Nic509IncRxGet(adapter_);
    return result;
  }
  void ExpectFrame(const std::vector<uint8_t>& expected) {
    std::vector<uint8_t> data;
    ASSERT_EQ(Take(&data), NIC_OK);
    EXPECT_EQ(data, expected);
  }

  Nic509Adapter* adapter_ = nullptr;
};

// CARDINIT carries the ring size and the addresses needed to the driver
// and brings back the card's description; the card is then set to its own
// address with an empty multicast list, and opens again after a release.
TEST_F(Nic509, OpensWithTheCardRecordAndOpensAgainAfterRelease) {
  for (int round = 0; round < 2; round++) {
    Nic509Adapter* adapter = Nic509Init(11, 14, "Cvn3C5090");
    ASSERT_NE(adapter, nullptr) << "round " << round;
    EXPECT_EQ(adapter->cardInit.ioAddress, 0x300);
    EXPECT_EQ(adapter->cardInit.interrupt, 10);
    EXPECT_EQ(adapter->cardInit.transceiver, 0);
    EXPECT_EQ(memcmp(adapter->cardInit.station, STATION0, 6), 0);
    EXPECT_EQ(adapter->cardInit.slotCount, 11u);
    EXPECT_EQ(adapter->ring.slotCount, 11u);
    Sim509State state = State(0);
    EXPECT_EQ(state.initSlotCount, 11u);
    EXPECT_EQ(state.initMulticastNeeded, 14u);
    EXPECT_EQ(memcmp(state.station, STATION0, 6), 0);
    EXPECT_EQ(state.multicastCount, 0);
    // The counter is compared as a difference, so releases made by earlier tests do not matter.
    uint32_t releases = state.cardReleases;
    Nic509Release(adapter);
    EXPECT_EQ(State(0).cardReleases, releases + 1);
  }
  EXPECT_EQ(Nic509Init(11, 14, "Cvn3C5097"), nullptr) << "no such card";
}

TEST_F(Nic509, SecondOpenerIsRefused) {
  Open(4);
  Nic509Adapter* second = nullptr;
  // The name is spelled with the device prefix and in another case, so the refusal cannot depend
  // on the spelling. The join settles second before it is checked.
  std::thread([&] { second = Nic509Init(4, 14, "\\\\.\\CVN3C5090"); }).join();
  EXPECT_EQ(second, nullptr);
}

TEST_F(Nic509, CommandsModesAndAddresses) {
  Open(4);
  EXPECT_EQ(State(0).receiverOn, 1);
  EXPECT_EQ(State(0).lastCommand, 0x2000);
  Nic509DoCommand(adapter_, NIC509_COMMAND_RX_DISABLE, 0);
  EXPECT_EQ(State(0).receiverOn, 0);
  // A nonzero last argument adds bit 0x8000, so 7 becomes 0x8007.
  Nic509SetRxMode(adapter_, 7, 1);
  EXPECT_EQ(State(0).rxMode, 0x8007);
  // With a last argument of 0 the layer clears that bit even when the caller's mode has it: 0x800F
  // becomes 0x000F.
  Nic509SetRxMode(adapter_, 0x800F, 0);
  EXPECT_EQ(State(0).rxMode, 0x000F);
  Nic509SetLoopback(adapter_, 0x4000);
  EXPECT_EQ(State(0).loopback, 0x4000);
  Nic509SetLoopback(adapter_, 0);
  EXPECT_EQ(State(0).loopback, 0);
  const uint8_t address[6] = {0xAA, 0x00, 0x04, 0x00, 0x12, 0x34};
  Nic509SetAddress(adapter_, address);
  EXPECT_EQ(memcmp(State(0).station, address, 6), 0);
  const uint8_t group[6] = {0x09, 0x00, 0x2B, 0x00, 0x00, 0x0F};
  EXPECT_EQ(Nic509AddMulticast(adapter_, group), NIC_OK);
  EXPECT_EQ(State(0).multicastCount, 1);
  Nic509ClearMulticast(adapter_);
  EXPECT_EQ(State(0).multicastCount, 0);
}

TEST_F(Nic509, FullMulticastListIsAResult) {
  // Card 1 holds only 2 addresses, yet asking for 14 still opens it; the shortage shows only when
  // the third address is added.
  adapter_ = Nic509Init(4, 14, "Cvn3C5091");
  ASSERT_NE(adapter_, nullptr);
  uint8_t group[6] = {0x09, 0x00, 0x2B, 0x00, 0x00, 0x00};
  for (uint8_t i = 0; i < 2; i++) {
    group[5] = i;
    EXPECT_EQ(Nic509AddMulticast(adapter_, group), NIC_OK);
  }
  group[5] = 2;
  EXPECT_EQ(Nic509AddMulticast(adapter_, group), NIC_ERR_MULTICAST_FULL);
}

// Any other failed control code ends the program, naming the code.
TEST_F(Nic509, FailedControlCodeEndsTheProgram) {
  Open(4);
  // The driver fails with the status 0xC0000001, which Windows turns into error 31
  // (ERROR_GEN_FAILURE), hence the 0000001F in the message.
  Sim509FailCode fail = {0, SIM_509_SETADDRESS, 0xC0000001};
  Side(SIM_509_IOCTL_FAILCODE, &fail, sizeof fail);
  HookCall call = ExpectHook([&] { Nic509SetAddress(adapter_, STATION0); });
  EXPECT_EQ(call.message, "Fatal 3COM 3C509 IOCTL status on function SETADDRESS: 0000001F");
}

TEST_F(Nic509, InjectedFramesArriveAndWakeTheOwner) {
  // An auto-reset event: two frames may leave it signaled just once, so the test waits on it once
  // and then takes both frames from the ring.
  HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  adapter_ = Nic509Init(11, 14, "Cvn3C5090");
  ASSERT_NE(adapter_, nullptr);
  // Set before the receiver is enabled, which is why this test does not use Open.
  adapter_->port.ownerWake = wake;
  Nic509SetRxMode(adapter_, 7, 0);
  Nic509DoCommand(adapter_, NIC509_COMMAND_RX_ENABLE, 0);
  std::vector<uint8_t> small = Frame(STATION0, OUTSIDE, 60, 1), large = Frame(BROADCAST, OUTSIDE, 1514, 2);
  Inject(small);
  Inject(large);
  EXPECT_EQ(WaitForSingleObject(wake, HANG_WAIT_MS), WAIT_OBJECT_0);
  ExpectFrame(small);
  ExpectFrame(large);
  EXPECT_EQ(adapter_->ring.lostFrames, 0u);
  // The receive thread runs until TearDown, so the event is detached before its handle is closed.
  adapter_->port.ownerWake = nullptr;
  CloseHandle(wake);
}

// The card's receive statuses become the layer's results; a lost flag is
// counted for the unit.
TEST_F(Nic509, ReceiveStatusesAndLostFrames) {
  Open(4);
  const struct {
    uint16_t status;
    uint32_t lost;
    int32_t result;
  } cases[] = {
      {0x0000, 1, NIC_OK},
      {0x4000, 0, NIC_ERR_RX_OVERRUN},
      {0x4800, 0, NIC_ERR_OVERSIZE},
      {0x5800, 0, NIC_ERR_RUNT},
      {0x6000, 0, NIC_ERR_ALIGNMENT},
      {0x6800, 1, NIC_ERR_CRC},
  };
  for (const auto& c : cases) {
    // Each fault is set just before its frame, and the frame is taken before the next fault, so
    // status and result stay paired.
    Sim509RxFault fault = {0, c.status, 0, c.lost};
    Side(SIM_509_IOCTL_RXFAULT, &fault, sizeof fault);
    Inject(Frame(STATION0, OUTSIDE, 100, 3));
    EXPECT_EQ(Take(), c.result) << std::hex << c.status;
  }
  // Two of the cases, 0x0000 and 0x6800, carry a lost flag, giving 1 + 1 = 2.
  EXPECT_EQ(NicRingTakeLost(&adapter_->ring), 2u);
  std::vector<uint8_t> data;
  Inject(Frame(STATION0, OUTSIDE, 1530, 4));
  EXPECT_EQ(Take(&data), NIC_ERR_OVERSIZE) << "a frame longer than the wire's";
  // The frame is still delivered, cut from 1530 to 1514 bytes.
  EXPECT_EQ(data.size(), 1514u);
}

TEST_F(Nic509, SentFramesAppearOnTheWireAndCardResultsReturn) {
  Open(4);
  for (size_t length : {60u, 1514u}) {
    std::vector<uint8_t> frame = Frame(OUTSIDE, STATION0, length, 7);
    EXPECT_EQ(Nic509TxFrame(adapter_, static_cast<uint32_t>(frame.size()), frame.data()), NIC_OK);
    EXPECT_EQ(Captured(), frame);
  }
  std::vector<uint8_t> frame = Frame(OUTSIDE, STATION0, 64, 8);
  for (int32_t result : {NIC_ERR_FRAME_SIZE, NIC_ERR_TX_COLLISIONS, NIC_ERR_TX_OTHER}) {
    Sim509TxResult answer = {0, result};
    Side(SIM_509_IOCTL_TXRESULT, &answer, sizeof answer);
    EXPECT_EQ(Nic509TxFrame(adapter_, 64, frame.data()), result);
  }
  // The service is shared by the suite, so the forced answer is put back to 0 for later tests.
  Sim509TxResult clear = {0, 0};
  Side(SIM_509_IOCTL_TXRESULT, &clear, sizeof clear);
  // Frames answered with an error never reach the tap.
  EXPECT_TRUE(Captured().empty());
}

TEST_F(Nic509, LoopbackBringsSentFramesBack) {
  Open(4);
  Nic509SetLoopback(adapter_, 0x1000);
  // Addressed to the card itself, so the receive mode lets the returning frame in.
  std::vector<uint8_t> frame = Frame(STATION0, STATION0, 100, 8);
  ASSERT_EQ(Nic509TxFrame(adapter_, 100, frame.data()), NIC_OK);
  ExpectFrame(frame);
  EXPECT_TRUE(Captured().empty());
}

TEST_F(Nic509, SmallRingFillsAndWraps) {
  for (uint32_t slots : {2u, 3u}) {
    Open(slots);
    std::vector<std::vector<uint8_t>> frames;
    // A ring holds one frame fewer than its slots, so 7 frames overfill both sizes before the
    // first is taken. Lengths from 60 to 120 and differing fills make a lost or swapped frame
    // visible.
    for (int i = 0; i < 7; i++) {
      frames.push_back(Frame(STATION0, OUTSIDE, 60 + 10 * i, static_cast<uint8_t>(i)));
      Inject(frames.back());
    }
    for (const auto& frame : frames) ExpectFrame(frame);
    EXPECT_EQ(NicRingPending(&adapter_->ring), 0u);
    Nic509Release(adapter_);
    adapter_ = nullptr;
  }
}

TEST_F(Nic509, PurgeDropsWaitingFrames) {
  HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  Open(4);
  adapter_->port.ownerWake = wake;
  // Three frames are all that 4 slots can hold. The test waits for all of them, because one
  // arriving after the purge would be taken in place of the later frame.
  for (int i = 0; i < 3; i++) Inject(Frame(STATION0, OUTSIDE, 80, static_cast<uint8_t>(i)));
  while (NicRingPending(&adapter_->ring) < 3) ASSERT_EQ(WaitForSingleObject(wake, HANG_WAIT_MS), WAIT_OBJECT_0);
  Nic509RxPurge(adapter_);
  EXPECT_TRUE(NicRingEmpty(&adapter_->ring));
  std::vector<uint8_t> after = Frame(STATION0, OUTSIDE, 90, 9);
  Inject(after);
  ExpectFrame(after);
  adapter_->port.ownerWake = nullptr;
  CloseHandle(wake);
}

TEST_F(Nic509, ReleaseWithAReadPending) {
  Open(4);
  // No event tells when the thread's RXFRAME reached the card.
  for (int tries = 0; State(0).readsPending != 1; tries++) {
    // 500 tries of 10 ms bound the wait to about 5 s.
    ASSERT_LT(tries, 500) << "the thread's RXFRAME waits";
    Sleep(10);
  }
  Nic509Release(adapter_);
  adapter_ = nullptr;
  // State goes through the side device, so it works with the card closed.
  EXPECT_EQ(State(0).readsPending, 0u);
  // Reopening shows that the ended read does not swallow the next frame.
  Open(2);
  std::vector<uint8_t> frame = Frame(STATION0, OUTSIDE, 64, 3);
  Inject(frame);
  ExpectFrame(frame);
}

}  // namespace
