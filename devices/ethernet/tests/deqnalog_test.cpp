// The bus-log records the descriptor walks write.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/log/buslog.h"
#include "devices/ethernet/deqnalist.h"
#include "devices/ethernet/tests/deqnamemory.h"
#include "devices/ethernet/deqnalog.h"
#include "testsupport/testing.h"

namespace {

// Each test walks a list with the log open on a temporary file, then compares the file's whole
// text, so an extra record fails it too.
class DeqnaLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDeqnaMemory();
    list = {};
    list.memory = &DEQNA_TEST_MEMORY;
    // Clearing the list zeroed these two fields, so they are set after it.
    list.spacing = DEQNA_DESCRIPTOR_SIZE;
    list.visit = '/';
    path = dir.File("bus.log");
    ASSERT_TRUE(BusLogOpen(path.c_str()));
  }
  // Closes the log before reading it, so a test that goes on to another walk calls SetUp again to
  // reopen it.
  std::string Logged() {
    BusLogClose();
    return TempDir::Read(path);
  }
  TempDir dir;
  std::string path;
  DescriptorList list;
};

TEST_F(DeqnaLog, TransmitDescriptorsByNumberOrAddress) {
  struct Case {
    uint16_t logFlags;
    const char* text;
  } cases[] = {
      {0x0010, "\r\n*t00 80 8000 FFFE|"},
      {DEQNA_LOG_ADDRESSES, "\r\n*t0 001000 80 8000 2000 FFFE|"},
  };
  for (const Case& c : cases) {
    SetUp();
    list.isTransmit = 1;
    list.logFlags = c.logFlags;
    // The count of 2 words is stored negated, hence FFFE in the text.
    PokeDescriptor(0x1000, DEQNA_VALID, 0x2000, 2);
    PokeDescriptor(0x100C, DEQNA_VALID | DEQNA_END_OF_MESSAGE, 0x2100, 1);  // taken: left out
    list.next = 0x1000;
    uint8_t frame[16];
    uint32_t total;
    EXPECT_EQ(TransmitFromList(&list, frame, &total, sizeof frame, 0), WALK_END_OF_MESSAGE);
    EXPECT_EQ(Logged(), c.text);
  }
}

TEST_F(DeqnaLog, TransmitListEndAndChangedDescriptor) {
  list.isTransmit = 1;
  list.logFlags = 0x0010;
  list.next = 0x1000;  // all zeros: not valid
  uint8_t frame[16];
  uint32_t total;
  EXPECT_EQ(TransmitFromList(&list, frame, &total, sizeof frame, 0), WALK_LIST_ENDED);
  EXPECT_EQ(Logged(), "\r\n*t00 0000 0000 0000<|t!");

  SetUp();
  list.isTransmit = 1;
  list.logFlags = 0x0010;
  PokeDescriptor(0x1000, DEQNA_VALID | DEQNA_END_OF_MESSAGE, 0x2000, 1);
  list.next = 0x1000;
  EXPECT_EQ(TransmitFromList(&list, frame, &total, sizeof frame, 0), WALK_END_OF_MESSAGE);
  // The edit goes into the list's copy, not into memory, so the record has 1234 before the arrow
  // and memory's 8000 after it.
  list.copy[4] = 0x1234;  // as if the PDP-11 changed the status word meanwhile
  LogDescriptorChange(&list);
  EXPECT_EQ(Logged(), "\r\n*t00 80 A000 FFFF|"
                      "\r\n*t00 8000 A000 2000 FFFF 1234 0000 -> 8000 A000 2000 FFFF 8000 0000");
}

TEST_F(DeqnaLog, ReceiveStatusAndChainStep) {
  list.logFlags = DEQNA_LOG_ALL_STATUS | DEQNA_LOG_CHAINS;
  list.base = 0x1000;
  // 1000 words hold 2000 bytes, so the 1514-byte frame ends in this buffer; 1514 - 60 = 0x5AE is
  // logged as 0580 and AEAE. The look-ahead then follows the chain from 0x100C to 0x1018.
  PokeDescriptor(0x1000, DEQNA_VALID, 0x4000, 1000);
  PokeDescriptor(0x100C, DEQNA_VALID | DEQNA_CHAIN, 0x1018, 0);
  PokeDescriptor(0x1018, DEQNA_VALID, 0x8000, 1000);
  list.next = 0x1000;
  std::vector<uint8_t> frame(1514);
  EXPECT_EQ(ReceiveIntoList(&list, frame.data(), 1514, RX_KIND_NORMAL, 0), WALK_BUFFER);
  EXPECT_EQ(Logged(), "\r\n(r0580/AEAE\r\n*r11.r2");
  EXPECT_EQ(list.next, 0x1018u);
}

// SetUp left logFlags at 0, so neither the ended walk nor the direct call writes a record.
TEST_F(DeqnaLog, NothingWithoutLogFlags) {
  list.next = 0x1000;
  std::vector<uint8_t> frame(64);
  EXPECT_EQ(ReceiveIntoList(&list, frame.data(), 64, RX_KIND_NORMAL, 0), WALK_LIST_ENDED);
  EXPECT_EQ(LogStatusWords(&list, 0xFFFF, 0xFFFF), 0);
  EXPECT_EQ(Logged(), "");
}

}  // namespace
