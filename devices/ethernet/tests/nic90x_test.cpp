// The 3C90x card layer against the simulated ethport driver under Wine:
// frames injected on the simulated wire arrive in the ring, frames sent
// appear on the wire's tap, and the layer's open, modes and close.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "devices/ethernet/niccodes.h"
#include "devices/ethernet/nic90x.h"
#include "devices/ethernet/nicresult.h"
#include "devices/ethernet/tests/simwire.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"

namespace {

const uint8_t CARD0[6] = {0x02, 0x60, 0x8C, 0x00, 0x00, 0x01};
const uint8_t OUTSIDE[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t GROUP[6] = {0x03, 0x00, 0x5E, 0x00, 0x00, 0x07};

// The simulated driver with one card, device Cvn3C90X0, a multicast list
// of 14 entries; the side device puts frames on the wire and shows what
// was sent on it.
class Nic90x : public SimWireTest {
 protected:
  static void SetUpTestSuite() {
    service_ = new SimService;
    ASSERT_EQ(service_->Install({{0, 11, 0x9055, 0x9055}}, {{"MulticastListSize", 14}}), "");
  }
  void TearDown() override {
    if (adapter_ != nullptr) Nic90xBRelease(adapter_);
    SimWireTest::TearDown();
  }

  // Opens the card with its receiver on for its own address, broadcasts and
  // the multicast list.
  void Open(uint32_t slots) {
    adapter_ = Nic90xBInit(slots, 14, "Cvn3C90X0");
    ASSERT_NE(adapter_, nullptr);
    Nic90xBSetRxMode(adapter_, 7, 0);
    Nic90xBRxEnable(adapter_);
  }

  // Takes the next frame (waiting at most 5 s), compares it, releases it.
  void ExpectFrame(const std::vector<uint8_t>& expected) {
    uint32_t length = 1600;
    FrameBuffer* slot = nullptr;
    ASSERT_EQ(Nic90xBRxFrame(adapter_, 5000, &length, &slot), NIC_OK);
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(slot->status, 0);
    EXPECT_EQ(std::vector<uint8_t>(slot->data, slot->data + length), expected);
    Nic90xBIncRxGet(adapter_);
  }

  Nic90xBAdapter* adapter_ = nullptr;
};

TEST_F(Nic90x, OpensWithTheCardsDescriptionAndOpensAgainAfterRelease) {
  for (int round = 0; round < 2; round++) {
    Nic90xBAdapter* adapter = Nic90xBInit(11, 14, "Cvn3C90X0");
    ASSERT_NE(adapter, nullptr) << "round " << round;
    EXPECT_EQ(adapter->cardInit.device, 11);
    EXPECT_EQ(adapter->cardInit.subsystemId, 0x9055);
    EXPECT_EQ(adapter->cardInit.multicastListSize, 14u);
    EXPECT_EQ(memcmp(adapter->cardInit.station, CARD0, 6), 0);
    EXPECT_EQ(adapter->ring.slotCount, 11u);
    Nic90xBRelease(adapter);
  }
  EXPECT_EQ(Nic90xBInit(11, 14, "Cvn3C90X5"), nullptr) << "no such card";
}

// The card's mutex is held by its opener: another program (here another
// thread, which owns no part of it) is refused, under any spelling of the
// name.
TEST_F(Nic90x, SecondOpenerIsRefused) {
  Open(4);
  for (const char* name : {"Cvn3C90X0", "\\\\.\\cvn3c90x0"}) {
    Nic90xBAdapter* second = nullptr;
    std::thread([&] { second = Nic90xBInit(4, 14, name); }).join();
    EXPECT_EQ(second, nullptr) << name;
  }
}

TEST_F(Nic90x, TooSmallMulticastListEndsTheProgram) {
  HookCall call = ExpectHook([] { Nic90xBInit(4, 15, "Cvn3C90X0"); });
  EXPECT_EQ(call.message, "Too many multicast addresses required: 15");
}

TEST_F(Nic90x, InjectedFramesArriveAndWakeTheOwner) {
  HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  adapter_ = Nic90xBInit(11, 14, "Cvn3C90X0");
  ASSERT_NE(adapter_, nullptr);
  adapter_->port.ownerWake = wake;
  Nic90xBSetRxMode(adapter_, 7, 0);
  Nic90xBRxEnable(adapter_);
  std::vector<uint8_t> small = Frame(CARD0, OUTSIDE, 60, 1), large = Frame(BROADCAST, OUTSIDE, 1514, 2);
  Inject(small);
  Inject(large);
  EXPECT_EQ(WaitForSingleObject(wake, HANG_WAIT_MS), WAIT_OBJECT_0);
  ExpectFrame(small);
  ExpectFrame(large);
  EXPECT_EQ(adapter_->ring.lostFrames, 0u);
  adapter_->port.ownerWake = nullptr;
  CloseHandle(wake);
}

TEST_F(Nic90x, TakeLimitsAndTimeout) {
  Open(4);
  uint32_t length = 59;
  FrameBuffer* slot = nullptr;
  EXPECT_EQ(Nic90xBRxFrame(adapter_, 0, &length, &slot), NIC_ERR_FRAME_SIZE) << "no wait below 60";
  length = 1600;
  EXPECT_EQ(Nic90xBRxFrame(adapter_, 10, &length, &slot), NIC_ERR_RX_TIMEOUT);
  Inject(Frame(CARD0, OUTSIDE, 200, 3));
  length = 100;
  EXPECT_EQ(Nic90xBRxFrame(adapter_, 5000, &length, &slot), NIC_ERR_TRUNCATED);
  EXPECT_EQ(length, 100u);
  EXPECT_EQ(slot->length, 200);
  Nic90xBIncRxGet(adapter_);
}

// Frames of a length outside 60 to 1514 are dropped and counted; the next
// good frame follows, and the unit learns of the loss.
TEST_F(Nic90x, LengthErrorFramesAreDropped) {
  Open(4);
  Inject(Frame(CARD0, OUTSIDE, 30, 4));
  Inject(Frame(CARD0, OUTSIDE, 1530, 5));
  std::vector<uint8_t> good = Frame(CARD0, OUTSIDE, 64, 6);
  Inject(good);
  ExpectFrame(good);
  EXPECT_EQ(adapter_->port.rxErrors, 2u);
  EXPECT_EQ(NicRingTakeLost(&adapter_->ring), 2u);
}

// A read that ends without a driver status (here the system's cancel) is
// read again after a pause; frames keep arriving.
TEST_F(Nic90x, ReadEndedWithoutDriverStatusIsRetried) {
  Open(4);
  // The thread's first read goes out as the card opens; no event tells
  // when it reached the driver.
  for (int tries = 0; !CancelIoEx(adapter_->port.receive, nullptr); tries++) {
    ASSERT_LT(tries, 500);
    Sleep(10);
  }
  std::vector<uint8_t> frame = Frame(CARD0, OUTSIDE, 64, 3);
  Inject(frame);
  ExpectFrame(frame);
  EXPECT_EQ(adapter_->port.rxErrors, 0u);
  EXPECT_EQ(adapter_->ring.lostFrames, 0u);
}

// A two-slot ring holds one frame; the rest wait in the driver until the
// slot is released, and come in order many times round the ring.
TEST_F(Nic90x, SmallRingFillsAndWraps) {
  for (uint32_t slots : {2u, 3u}) {
    Open(slots);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 7; i++) {
      frames.push_back(Frame(CARD0, OUTSIDE, 60 + 10 * i, static_cast<uint8_t>(i)));
      Inject(frames.back());
    }
    for (const auto& frame : frames) ExpectFrame(frame);
    EXPECT_EQ(NicRingPending(&adapter_->ring), 0u);
    Nic90xBRelease(adapter_);
    adapter_ = nullptr;
  }
}

TEST_F(Nic90x, PurgeDropsWaitingFrames) {
  HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  Open(4);
  adapter_->port.ownerWake = wake;
  for (int i = 0; i < 3; i++) Inject(Frame(CARD0, OUTSIDE, 80, static_cast<uint8_t>(i)));
  while (NicRingPending(&adapter_->ring) < 3) ASSERT_EQ(WaitForSingleObject(wake, HANG_WAIT_MS), WAIT_OBJECT_0);
  uint32_t length = 1600;
  FrameBuffer* slot = nullptr;
  ASSERT_EQ(Nic90xBRxFrame(adapter_, 5000, &length, &slot), NIC_OK);
  Nic90xBRxPurge(adapter_);
  EXPECT_TRUE(NicRingEmpty(&adapter_->ring));
  std::vector<uint8_t> after = Frame(CARD0, OUTSIDE, 90, 9);
  Inject(after);
  ExpectFrame(after);
  adapter_->port.ownerWake = nullptr;
  CloseHandle(wake);
}

TEST_F(Nic90x, SentFramesAppearOnTheWire) {
  Open(4);
  for (size_t length : {60u, 1514u}) {
    std::vector<uint8_t> frame = Frame(OUTSIDE, CARD0, length, 7);
    EXPECT_EQ(Nic90xBTxFrame(adapter_, static_cast<uint32_t>(frame.size()), frame.data()), NIC_OK);
    EXPECT_EQ(Captured(), frame);
  }
  std::vector<uint8_t> runt = Frame(OUTSIDE, CARD0, 59, 7);
  EXPECT_EQ(Nic90xBTxFrame(adapter_, 59, runt.data()), NIC_ERR_TX_TIMEOUT) << "the driver refuses the length";
  EXPECT_TRUE(Captured().empty());
}

// Internal loopback keeps a sent frame off the wire and brings it back;
// a repeated value is not sent again, and a cleared record always is.
TEST_F(Nic90x, LoopbackBringsSentFramesBack) {
  Open(4);
  Nic90xBSetLoopback(adapter_, 0x1000);
  EXPECT_EQ(adapter_->loopbackSent, 0x1000);
  Nic90xBSetLoopback(adapter_, 0x1000);
  std::vector<uint8_t> frame = Frame(CARD0, CARD0, 100, 8);
  ASSERT_EQ(Nic90xBTxFrame(adapter_, 100, frame.data()), NIC_OK);
  ExpectFrame(frame);
  EXPECT_TRUE(Captured().empty());
  Nic90xBSetLoopback(adapter_, 0);
  ASSERT_EQ(Nic90xBTxFrame(adapter_, 100, frame.data()), NIC_OK);
  EXPECT_EQ(Captured(), frame);
}

// All multicast lets any group frame in; without it only the listed groups
// pass. Each case ends with a broadcast marker, so a filtered frame shows
// as the marker coming first.
TEST_F(Nic90x, ReceiveModesAndMulticastList) {
  Open(4);
  std::vector<uint8_t> group = Frame(GROUP, OUTSIDE, 70, 1), marker = Frame(BROADCAST, OUTSIDE, 64, 2);
  Nic90xBSetRxMode(adapter_, 7, 1);
  Inject(group);
  Inject(marker);
  ExpectFrame(group);
  ExpectFrame(marker);
  Nic90xBSetRxMode(adapter_, 7, 0);
  Inject(group);
  Inject(marker);
  ExpectFrame(marker);
  EXPECT_EQ(Nic90xBAddMulticast(adapter_, GROUP), NIC_OK);
  Inject(group);
  ExpectFrame(group);
  uint8_t other[6] = {0x03, 0, 0, 0, 0, 0};
  for (uint8_t i = 1; i < 14; i++) {
    other[5] = i;
    EXPECT_EQ(Nic90xBAddMulticast(adapter_, other), NIC_OK);
  }
  other[5] = 14;
  EXPECT_EQ(Nic90xBAddMulticast(adapter_, other), NIC_ERR_MULTICAST_FULL);
}

// Release while the receive thread waits on the driver: the read ends and
// the card can be opened again at once.
TEST_F(Nic90x, ReleaseWithAReadPending) {
  Open(4);
  uint32_t length = 1600;
  FrameBuffer* slot = nullptr;
  EXPECT_EQ(Nic90xBRxFrame(adapter_, 50, &length, &slot), NIC_ERR_RX_TIMEOUT) << "the thread's read waits";
  Nic90xBRelease(adapter_);
  adapter_ = nullptr;
  Open(2);
  std::vector<uint8_t> frame = Frame(CARD0, OUTSIDE, 64, 3);
  Inject(frame);
  ExpectFrame(frame);
}

}  // namespace

namespace {

// Failed reads in a row end the program after the last pause, naming the
// card family and the error; a close cuts a pause short.
TEST(NicPort, RepeatedReadFailuresEndTheProgram) {
  NicPort port = {};
  port.stopped = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  NicPortRetryPause(&port, "3C900B", NIC_READ_FAILURE_LIMIT - 1, ERROR_OPERATION_ABORTED);
  HookCall call = ExpectHook([&] { NicPortRetryPause(&port, "3C900B", NIC_READ_FAILURE_LIMIT, 995); });
  EXPECT_EQ(call.message, "3C900B receive failed 16 times in a row: 000003E3");
  CloseHandle(port.stopped);
}

}  // namespace
