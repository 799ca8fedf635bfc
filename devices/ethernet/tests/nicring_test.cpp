// The card layers' portable logic: the receive ring and the mappings of
// driver statuses to slot statuses and results.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/ethernet/niccodes.h"
#include "devices/ethernet/nicresult.h"
#include "devices/ethernet/nicring.h"

namespace {

// Fills the next slot as the receive thread would: false when the ring is full.
bool Put(NicRing* ring, uint16_t length, uint8_t mark) {
  FrameBuffer* slot = NicRingPutSlot(ring);
  if (slot == nullptr) return false;
  slot->length = length;
  memset(slot->data, mark, length);
  NicRingAdvancePut(ring);
  return true;
}

TEST(NicRing, TwoSlotsHoldOneFrame) {
  NicRing ring = {};
  NicRingInit(&ring, 2);
  EXPECT_TRUE(NicRingEmpty(&ring));
  ASSERT_TRUE(Put(&ring, 60, 1));
  EXPECT_EQ(NicRingPutSlot(&ring), nullptr) << "full after one frame";
  EXPECT_EQ(NicRingPending(&ring), 1u);
  uint32_t length = 1600;
  FrameBuffer* slot = nullptr;
  ASSERT_EQ(NicRingTake(&ring, &length, &slot), NIC_OK);
  EXPECT_EQ(length, 60u);
  EXPECT_EQ(slot->data[59], 1);
  EXPECT_EQ(NicRingPutSlot(&ring), nullptr) << "a taken slot stays until released";
  NicRingRelease(&ring);
  EXPECT_TRUE(NicRingEmpty(&ring));
  EXPECT_NE(NicRingPutSlot(&ring), nullptr);
  NicRingFree(&ring);
}

// Frames go through a three-slot ring several times round, in order, with
// the waiting count taken modulo the ring.
TEST(NicRing, WrapsInOrder) {
  NicRing ring = {};
  NicRingInit(&ring, 3);
  uint8_t next = 0, expected = 0;
  for (int round = 0; round < 5; round++) {
    while (Put(&ring, 100, next)) next++;
    EXPECT_EQ(NicRingPending(&ring), 2u) << "at most slotCount - 1 frames";
    uint32_t length = 100;
    FrameBuffer* slot = nullptr;
    ASSERT_EQ(NicRingTake(&ring, &length, &slot), NIC_OK);
    EXPECT_EQ(slot->data[0], expected++);
    NicRingRelease(&ring);
    EXPECT_EQ(NicRingPending(&ring), 1u);
  }
  EXPECT_GE(next, 6) << "the indexes went round";
  NicRingPurge(&ring);
  EXPECT_TRUE(NicRingEmpty(&ring));
  EXPECT_EQ(NicRingPending(&ring), 0u);
  NicRingFree(&ring);
}

TEST(NicRing, TakeLimitAndLostFrames) {
  NicRing ring = {};
  NicRingInit(&ring, 4);
  ASSERT_TRUE(Put(&ring, 1514, 7));
  uint32_t length = 1513;
  FrameBuffer* slot = nullptr;
  EXPECT_EQ(NicRingTake(&ring, &length, &slot), NIC_ERR_TRUNCATED);
  EXPECT_EQ(length, 1513u) << "the limit stays";
  EXPECT_EQ(slot->length, 1514);
  NicRingAddLost(&ring, 2);
  NicRingAddLost(&ring, 1);
  EXPECT_EQ(NicRingTakeLost(&ring), 3u);
  EXPECT_EQ(NicRingTakeLost(&ring), 0u);
  NicRingFree(&ring);
}

TEST(NicCodes, SlotStatusesToResults) {
  struct Case {
    uint16_t status;
    int32_t before, after;
  };
  const Case nic90x[] = {
      {0x0000, NIC_OK, NIC_OK},
      {0x0000, NIC_ERR_TRUNCATED, NIC_ERR_TRUNCATED},
      {0x0100, NIC_OK, NIC_OK},  // lost frames before this one: no error of its own
      {0x0001, NIC_OK, NIC_OK},  // overrun: the unit maps it
      {0x0002, NIC_OK, NIC_ERR_RUNT},
      {0x0010, NIC_OK, NIC_ERR_OVERSIZE},
      {0x0006, NIC_OK, NIC_ERR_ALIGNMENT},
      {0x0018, NIC_ERR_TRUNCATED, NIC_ERR_CRC},
  };
  for (const Case& c : nic90x) EXPECT_EQ(Nic90xSlotResult(c.status, c.before), c.after) << std::hex << c.status;
  const Case nic509[] = {
      {0x4000, NIC_OK, NIC_ERR_RX_OVERRUN},
      {0x4800, NIC_OK, NIC_ERR_OVERSIZE},
      {0x5800, NIC_OK, NIC_ERR_RUNT},
      {0x6000, NIC_ERR_TRUNCATED, NIC_ERR_ALIGNMENT},
      {0x6800, NIC_OK, NIC_ERR_CRC},
      {0x7000, NIC_ERR_TRUNCATED, NIC_ERR_TRUNCATED},  // a code of no meaning
      {0x1800, NIC_OK, NIC_OK},                        // no error bit
  };
  for (const Case& c : nic509) EXPECT_EQ(Nic509SlotResult(c.status, c.before), c.after) << std::hex << c.status;
}

TEST(NicCodes, SendStatusesToResults) {
  const struct {
    uint32_t error;
    int32_t result;
  } cases[] = {
      {0, NIC_OK},
      {0x20220000, NIC_OK},  // the driver's success, as Wine reports it
      {0xE0221000, NIC_ERR_TX_OTHER},
      {0xE0221001, NIC_ERR_TX_TIMEOUT},
      {0xE0221002, NIC_ERR_TX_COLLISIONS},
      {0xE0221003, NIC_ERR_FRAME_SIZE},
      {1784, NIC_ERR_TX_TIMEOUT},  // a length the driver refused
  };
  for (const auto& c : cases) EXPECT_EQ(Nic90xTxResult(c.error), c.result) << std::hex << c.error;
}

TEST(NicCodes, ReadOutcomes) {
  const struct {
    uint32_t error;
    NicReadAction action;
    uint16_t status;
    uint32_t lost;
  } cases[] = {
      {0, NIC_READ_FRAME, 0, 0},
      {0x20220000, NIC_READ_FRAME, 0, 0},
      {0xE0222002, NIC_READ_FRAME, 0x0002, 0},
      {0xE0222109, NIC_READ_FRAME, 0x0109, 1},
      {0xE0222040, NIC_READ_FRAME, 0x0000, 0},  // bit 0x40 is not a status bit
      {0xE0222020, NIC_READ_DROP, 0x0020, 0},   // length outside 60 to 1514
      {0xE0222120, NIC_READ_DROP, 0x0120, 1},
      {995, NIC_READ_RETRY, 0, 0},  // the read was cancelled: not a driver status
      {1784, NIC_READ_RETRY, 0, 0},
  };
  for (const auto& c : cases) {
    NicReadOutcome outcome = Nic90xReadOutcome(c.error);
    EXPECT_EQ(outcome.action, c.action) << std::hex << c.error;
    EXPECT_EQ(outcome.status, c.status) << std::hex << c.error;
    EXPECT_EQ(outcome.lost, c.lost) << std::hex << c.error;
  }
}

// The pauses grow, stay bounded, and the failures that end the program
// come after some seconds, not at once and not never.
TEST(NicCodes, ReadBackoff) {
  uint32_t total = 0, last = 0;
  for (uint32_t failures = 1; failures < NIC_READ_FAILURE_LIMIT; failures++) {
    uint32_t ms = NicReadBackoffMs(failures);
    EXPECT_GE(ms, last);
    EXPECT_LE(ms, 1000u);
    EXPECT_GT(ms, 0u);
    last = ms;
    total += ms;
  }
  EXPECT_EQ(NicReadBackoffMs(1), 10u);
  EXPECT_GE(total, 5000u);
  EXPECT_LE(total, 30000u);
}

TEST(NicCodes, FunctionNames) {
  EXPECT_STREQ(Nic90xFunctionName(0x222024), "CARDINIT");
  EXPECT_STREQ(Nic90xFunctionName(0x222031), "RXFRAME");
  EXPECT_STREQ(Nic90xFunctionName(0x222036), "TXFRAME");
  EXPECT_STREQ(Nic90xFunctionName(0x22202C), "Unknown");
  EXPECT_STREQ(Nic509FunctionName(0x222000), "DOCOMMAND");
  EXPECT_STREQ(Nic509FunctionName(0x22202C), "CARDRELEASE");
  EXPECT_STREQ(Nic509FunctionName(0x222030), "Unknown");
}

}  // namespace
