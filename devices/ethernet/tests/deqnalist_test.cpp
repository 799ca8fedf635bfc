// Descriptor-list walks on a plain PDP-11 memory: buffer bytes taken,
// descriptors marked, status words written, and where each list ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/ethernet/deqnalist.h"
#include "devices/ethernet/tests/deqnamemory.h"

namespace {

void Fill(uint32_t at, uint32_t count, uint8_t seed) {
  for (uint32_t i = 0; i < count; i++) gDeqnaMemory[at + i] = static_cast<uint8_t>(seed + i);
}

class DeqnaList : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDeqnaMemory();
    list = {};
    list.memory = &DEQNA_TEST_MEMORY;
  }
  DescriptorList list;
};

constexpr uint16_t V = DEQNA_VALID, C = DEQNA_CHAIN, E = DEQNA_END_OF_MESSAGE;

TEST_F(DeqnaList, TransmitByteBoundsOfOneBuffer) {
  struct Case {
    uint16_t bits;
    int words;
    uint32_t offset, bytes;  // first byte taken from the buffer, bytes taken
  } cases[] = {
      {0, 3, 0, 6},
      {DEQNA_STARTS_HIGH_BYTE, 1, 1, 1},
      {DEQNA_STARTS_HIGH_BYTE | DEQNA_ENDS_LOW_BYTE, 2, 1, 2},
      {DEQNA_ENDS_LOW_BYTE, 2, 0, 3},
  };
  for (const Case& c : cases) {
    SetUp();
    Fill(0x2000, 16, 0x40);
    PokeDescriptor(0x1000, static_cast<uint16_t>(V | E | c.bits), 0x2000, c.words);
    list.next = 0x1000;
    uint8_t frame[16] = {};
    uint32_t total = 99;
    EXPECT_EQ(TransmitFromList(&list, frame, &total, sizeof frame, 0), WALK_END_OF_MESSAGE);
    EXPECT_EQ(total, c.bytes) << "bits " << c.bits;
    EXPECT_EQ(frame[0], 0x40 + c.offset) << "bits " << c.bits;
    EXPECT_EQ(frame[c.bytes], 0) << "bits " << c.bits;  // nothing past the buffer's end
    EXPECT_EQ(list.current, 0x1000u);
    EXPECT_EQ(list.next, 0x100Cu);
  }
}

TEST_F(DeqnaList, TransmitFrameAcrossBuffersAndChain) {
  for (uint32_t loopback : {0u, 1u}) {
    SetUp();
    // Two buffers at 0x1000, a chain at 0x1018 to a final buffer at 0x3000.
    PokeDescriptor(0x1000, V, 0x20000, 2);
    PokeDescriptor(0x100C, V, 0x20100, 1);
    PokeDescriptor(0x1018, V | C, 0x3000, 0);
    PokeDescriptor(0x3000, V | E, 0x204FF, 0);  // no data, odd address ignored
    PokeWord(0x3006, static_cast<uint16_t>(-3));
    Fill(0x20000, 4, 1);
    Fill(0x20100, 2, 11);
    Fill(0x204FE, 6, 21);
    list.next = 0x1000;
    uint8_t frame[32] = {};
    uint32_t total = 0;
    ASSERT_EQ(TransmitFromList(&list, frame, &total, sizeof frame, loopback), WALK_END_OF_MESSAGE);
    const uint8_t expected[] = {1, 2, 3, 4, 11, 12, 21, 22, 23, 24, 25, 26};
    ASSERT_EQ(total, sizeof expected);
    EXPECT_EQ(memcmp(frame, expected, sizeof expected), 0);
    uint16_t nonFinal = loopback ? 0x0000 : 0xFFFF;
    for (uint32_t d : {0x1000u, 0x100Cu}) {
      EXPECT_EQ(PeekWord(d + 8), nonFinal) << std::hex << d;
      EXPECT_EQ(PeekWord(d + 10), nonFinal) << std::hex << d;
    }
    // Descriptors after a used buffer and the chain's target are marked; the
    // first and the chain descriptor are not.
    EXPECT_EQ(PeekWord(0x1000), 0x8000);
    EXPECT_EQ(PeekWord(0x100C), 0xFFFF);
    EXPECT_EQ(PeekWord(0x1018), 0xFFFF);  // it follows a used buffer
    EXPECT_EQ(PeekWord(0x3000), 0xFFFF);
    EXPECT_EQ(PeekWord(0x3008), 0x8000);  // the final status is the caller's
    EXPECT_EQ(list.current, 0x3000u);
    EXPECT_EQ(list.next, 0x300Cu);
  }
}

TEST_F(DeqnaList, ChainDescriptorItselfStaysUnmarked) {
  PokeDescriptor(0x1000, V | C, 0x2000, 0);
  PokeDescriptor(0x2000, V | E | DEQNA_SETUP, 0x5000, 4);
  list.next = 0x1000;
  uint8_t frame[16];
  uint32_t total;
  EXPECT_EQ(TransmitFromList(&list, frame, &total, sizeof frame, 0), WALK_END_OF_SETUP);
  EXPECT_EQ(total, 8u);
  EXPECT_EQ(PeekWord(0x1000), 0x8000);
  EXPECT_EQ(PeekWord(0x2000), 0xFFFF);
}

TEST_F(DeqnaList, TransmitLargerThanSpaceCopiesWhatFits) {
  PokeDescriptor(0x1000, V, 0x2000, 8);
  PokeDescriptor(0x100C, V | E, 0x3000, 8);
  Fill(0x2000, 16, 0);
  Fill(0x3000, 16, 16);
  list.next = 0x1000;
  uint8_t frame[24 + 1] = {};
  uint32_t total;
  EXPECT_EQ(TransmitFromList(&list, frame, &total, 24, 0), WALK_NO_SPACE);
  EXPECT_EQ(total, 24u);
  EXPECT_EQ(frame[23], 23);
  EXPECT_EQ(frame[24], 0);
  EXPECT_EQ(list.count, 8);
  EXPECT_EQ(list.current, 0x100Cu);
}

// A frame longer than the space given is walked to its end of message,
// in the list it began in or, when that list ends first, in the next one:
// its other buffers get the non-final status, and the walk ends on its
// last descriptor, where the caller completes it. The frame after it is
// walked as its own.
TEST_F(DeqnaList, TransmitTooLongIsWalkedToItsEnd) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "tail in the next list" : "one list");
    SetUp();
    const uint32_t tail = split ? 0x2000 : 0x1018;
    PokeDescriptor(0x1000, V, 0x10000, 4);
    PokeDescriptor(0x100C, V, 0x10008, 4);
    if (split) PokeWord(0x101A, 0);  // the first list ends
    PokeDescriptor(tail, V | E, 0x10010, 4);
    PokeDescriptor(tail + 12, V | E, 0x10020, 2);
    Fill(0x10000, 48, 0);
    list.next = 0x1000;
    uint8_t frame[12 + 1] = {};
    uint32_t total;
    if (split) {
      EXPECT_EQ(TransmitFromList(&list, frame, &total, 12, 0), WALK_LIST_ENDED);
      list.next = tail;  // the next list queued
    }
    EXPECT_EQ(TransmitFromList(&list, frame, &total, 12, 0), WALK_NO_SPACE);
    EXPECT_EQ(list.current, tail);
    EXPECT_EQ(list.next, tail + 12);
    for (uint32_t d : {0x1000u, 0x100Cu}) {
      EXPECT_EQ(PeekWord(d + 8), 0xFFFF) << std::hex << d;
      EXPECT_EQ(PeekWord(d + 10), 0xFFFF) << std::hex << d;
    }
    EXPECT_EQ(PeekWord(tail + 8), 0x8000) << "the final status is the caller's";
    EXPECT_EQ(frame[12], 0) << "nothing past the space";

    EXPECT_EQ(TransmitFromList(&list, frame, &total, 12, 0), WALK_END_OF_MESSAGE);
    EXPECT_EQ(total, 4u);
    EXPECT_EQ(frame[0], 0x20);
    EXPECT_EQ(list.current, tail + 12);
  }
}

TEST_F(DeqnaList, WalksEndOnInvalidListsAndNxm) {
  struct Case {
    const char* what;
    uint16_t bits;
    uint32_t address;
    int32_t result;
    uint32_t next;
  } cases[] = {
      {"not valid", 0, 0x2000, WALK_LIST_ENDED, 0},
      {"address 0", V, 0, WALK_LIST_ENDED, 0},
      {"buffer in the I/O page", V | E, 0x3FE000, WALK_NXM, 0x3FE000},
      {"chain into the I/O page", V | C, 0x3FFF00, WALK_NXM, 0x3FFF00},
      {"buffer running into the I/O page", V | E, 0x3FDFF0, WALK_NXM, DEQNA_NXM_LIMIT},
  };
  for (const Case& c : cases) {
    for (bool transmit : {true, false}) {
      SetUp();
      PokeDescriptor(0x1000, c.bits, c.address, 16);
      list.next = 0x1000;
      int32_t result;
      if (transmit) {
        uint8_t frame[64];
        uint32_t total;
        result = TransmitFromList(&list, frame, &total, sizeof frame, 0);
      } else {
        uint8_t frame[64] = {};
        result = ReceiveIntoList(&list, frame, sizeof frame, RX_KIND_NORMAL, 0);
        EXPECT_EQ(PeekWord(0x1000), 0xFFFF) << c.what;  // marked before it is read
      }
      EXPECT_EQ(result, c.result) << c.what << (transmit ? " (transmit)" : " (receive)");
      EXPECT_EQ(list.next, c.next) << c.what << (transmit ? " (transmit)" : " (receive)");
    }
  }
}

TEST_F(DeqnaList, EndedListStaysEnded) {
  uint8_t frame[64] = {};
  uint32_t total;
  list.next = 0;
  EXPECT_EQ(TransmitFromList(&list, frame, &total, sizeof frame, 0), WALK_LIST_ENDED);
  EXPECT_EQ(ReceiveIntoList(&list, frame, sizeof frame, RX_KIND_NORMAL, 0), WALK_LIST_ENDED);
  list.next = 0x3FE100;
  EXPECT_EQ(TransmitFromList(&list, frame, &total, sizeof frame, 0), WALK_NXM);
  EXPECT_EQ(ReceiveIntoList(&list, frame, sizeof frame, RX_KIND_NORMAL, 0), WALK_NXM);
  EXPECT_EQ(list.next, 0x3FE100u);
}

TEST_F(DeqnaList, ChainLoopEndsTheList) {
  PokeDescriptor(0x1000, V | C, 0x100C, 0);
  PokeDescriptor(0x100C, V | C, 0x1000, 0);
  list.next = 0x1000;
  uint8_t frame[64] = {};
  uint32_t total;
  EXPECT_EQ(TransmitFromList(&list, frame, &total, sizeof frame, 0), WALK_LIST_ENDED);
  list.next = 0x1000;
  EXPECT_EQ(ReceiveIntoList(&list, frame, sizeof frame, RX_KIND_NORMAL, 0), WALK_LIST_ENDED);
  EXPECT_EQ(list.next, 0u);
}

// A chain back to a buffer that moves no data: every pass takes a buffer
// and the frame never ends. The walk ends the list instead of going round
// while it holds the unit.
TEST_F(DeqnaList, LoopThroughABufferEndsTheList) {
  struct Case {
    const char* what;
    int words;
  } cases[] = {
      {"no words", 0},
      {"a negative length", -1},
  };
  for (const Case& c : cases) {
    for (bool transmit : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (transmit ? " (transmit)" : " (receive)"));
      SetUp();
      PokeDescriptor(0x1000, V, 0x2000, c.words);
      PokeDescriptor(0x100C, V | C, 0x1000, 0);
      list.next = 0x1000;
      uint8_t frame[64] = {};
      uint32_t total = 99;
      int32_t result = transmit ? TransmitFromList(&list, frame, &total, sizeof frame, 0)
                                : ReceiveIntoList(&list, frame, sizeof frame, RX_KIND_NORMAL, 0);
      EXPECT_EQ(result, WALK_LIST_ENDED);
      EXPECT_EQ(list.next, 0u);
      if (transmit) {
        EXPECT_EQ(total, 0u);
      }
    }
  }
}

// The bound on a frame's walk leaves room for the most descriptors a frame
// can use: one byte (transmit) or one word (receive, the 4096-byte boot ROM
// image) per buffer, each buffer behind a chain.
TEST_F(DeqnaList, FramesOverTheMostDescriptorsAreWalkedWhole) {
  constexpr uint32_t LIST = 0x10000, DATA = 0x100000, STEP = 2 * DEQNA_DESCRIPTOR_SIZE;
  Fill(DATA, 4096, 0);
  for (uint32_t i = 0; i < 1600; i++) {
    uint16_t bits = V | DEQNA_STARTS_HIGH_BYTE | (i == 1599 ? E : 0);
    PokeDescriptor(LIST + STEP * i, bits, DATA + 2 * i, 1);
    PokeDescriptor(LIST + STEP * i + DEQNA_DESCRIPTOR_SIZE, V | C, LIST + STEP * (i + 1), 0);
  }
  list.next = LIST;
  std::vector<uint8_t> frame(1600);
  uint32_t total = 0;
  ASSERT_EQ(TransmitFromList(&list, frame.data(), &total, 1600, 0), WALK_END_OF_MESSAGE);
  ASSERT_EQ(total, 1600u);
  for (uint32_t i = 0; i < 1600; i++) ASSERT_EQ(frame[i], gDeqnaMemory[DATA + 2 * i + 1]) << i;

  SetUp();
  for (uint32_t i = 0; i < 2048; i++) {
    PokeDescriptor(LIST + STEP * i, V, DATA + 2 * i, 1);
    PokeDescriptor(LIST + STEP * i + DEQNA_DESCRIPTOR_SIZE, V | C, LIST + STEP * (i + 1), 0);
  }
  const uint32_t following = LIST + STEP * 2048;
  PokeDescriptor(following, V, 0x20000, 1);
  list.next = LIST;
  std::vector<uint8_t> image(4096);
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint8_t>(i * 13);
  ASSERT_EQ(ReceiveIntoList(&list, image.data(), 4096, RX_KIND_BOOT_ROM, 0), WALK_BUFFER);
  EXPECT_EQ(memcmp(gDeqnaMemory.data() + DATA, image.data(), image.size()), 0);
  EXPECT_EQ(list.next, following) << "the look-ahead found the next frame's buffer";
}

// Descriptors, flag words and status words at the top of memory: what
// would reach into the I/O page ends the list as non-existent memory, and
// nothing there is read or written.
TEST_F(DeqnaList, WalksStayBelowTheIoPage) {
  struct Case {
    const char* what;
    bool transmit;
    uint32_t descriptor;  // a valid buffer of 32 words here (0: none)
    uint16_t bits;
    uint32_t start;
    int32_t result;
    uint32_t next;
    uint32_t statusAt;  // non-final status words written here (0: none)
  } cases[] = {
      {"descriptor running into the page", true, 0x3FDFF6, V | E, 0x3FDFF6, WALK_NXM, DEQNA_NXM_LIMIT, 0},
      {"descriptor running into the page", false, 0x3FDFF6, V, 0x3FDFF6, WALK_NXM, DEQNA_NXM_LIMIT, 0},
      {"odd list start", true, 0, 0, 0x3FDFFF, WALK_NXM, DEQNA_NXM_LIMIT, 0},
      {"odd list start", false, 0, 0, 0x3FDFFF, WALK_NXM, DEQNA_NXM_LIMIT, 0},
      // The last descriptor below the page: its status words, then the
      // taken mark of a descriptor in the page.
      {"taken mark of the next descriptor", true, 0x3FDFF4, V, 0x3FDFF4, WALK_NXM, DEQNA_NXM_LIMIT, 0x3FDFFC},
      // The look-ahead leaves a descriptor it cannot read whole to the next walk.
      {"look-ahead", false, 0x3FDFF0, V, 0x3FDFF0, WALK_BUFFER, 0x3FDFFC, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.transmit ? " (transmit)" : " (receive)"));
    SetUp();
    if (c.descriptor) PokeDescriptor(c.descriptor, c.bits, 0x2000, 32);
    list.next = c.start;
    uint8_t frame[64] = {};
    uint32_t total;
    int32_t result = c.transmit ? TransmitFromList(&list, frame, &total, sizeof frame, 0)
                                : ReceiveIntoList(&list, frame, sizeof frame, RX_KIND_NORMAL, 0);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(list.next, c.next);
    EXPECT_EQ(gDeqnaIoPageAccesses, 0u);
    if (c.statusAt) {
      EXPECT_EQ(PeekWord(c.statusAt), 0xFFFF);
      EXPECT_EQ(PeekWord(c.statusAt + 2), 0xFFFF);
    }
    if (result == WALK_BUFFER) {
      EXPECT_EQ(ReceiveIntoList(&list, frame, sizeof frame, RX_KIND_NORMAL, 0), WALK_NXM) << "the next walk";
      EXPECT_EQ(list.next, DEQNA_NXM_LIMIT);
      EXPECT_EQ(gDeqnaIoPageAccesses, 0u);
    }
  }
}

TEST_F(DeqnaList, ReceiveFullFrameAcrossBuffers) {
  // 1000 bytes, then a chain to a 600-byte buffer, then the next frame's.
  PokeDescriptor(0x1000, V, 0x10000, 500);
  PokeDescriptor(0x100C, V | C, 0x2000, 0);
  PokeDescriptor(0x2000, V, 0x11000, 300);
  PokeDescriptor(0x200C, V | C, 0x2100, 0);
  PokeDescriptor(0x2100, V, 0x12000, 300);
  list.next = 0x1000;
  std::vector<uint8_t> frame(1514);
  for (size_t i = 0; i < frame.size(); i++) frame[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(ReceiveIntoList(&list, frame.data(), 1514, RX_KIND_NORMAL, 0), WALK_BUFFER);
  EXPECT_EQ(memcmp(gDeqnaMemory.data() + 0x10000, frame.data(), 1000), 0);
  EXPECT_EQ(memcmp(gDeqnaMemory.data() + 0x11000, frame.data() + 1000, 514), 0);
  EXPECT_EQ(gDeqnaMemory[0x11000 + 514], 0);
  // Non-final segment, then 1514 - 60 = 0x5AE in the final words.
  EXPECT_EQ(PeekWord(0x1008), 0xFFFF);
  EXPECT_EQ(PeekWord(0x100A), 0xFFFF);
  EXPECT_EQ(PeekWord(0x2008), 0x0580);
  EXPECT_EQ(PeekWord(0x200A), 0xAEAE);
  for (uint32_t d : {0x1000u, 0x100Cu, 0x2000u, 0x200Cu}) EXPECT_EQ(PeekWord(d), 0xFFFF) << std::hex << d;
  // The look-ahead followed the chain to the next frame's buffer.
  EXPECT_EQ(list.current, 0x2000u);
  EXPECT_EQ(list.next, 0x2100u);
  EXPECT_EQ(PeekWord(0x2100), 0x8000);
}

TEST_F(DeqnaList, ReceiveLookAheadEndsOnInvalidDescriptor) {
  PokeDescriptor(0x1000, V, 0x10000, 32);
  PokeWord(0x100C, 0x8000);  // word 1 not valid
  list.next = 0x1000;
  uint8_t frame[64] = {};
  EXPECT_EQ(ReceiveIntoList(&list, frame, sizeof frame, RX_KIND_INTERNAL_LOOPBACK, 0), WALK_BUFFER);
  EXPECT_EQ(list.next, 0u);
  EXPECT_EQ(PeekWord(0x100C), 0xFFFF);
}

TEST_F(DeqnaList, ReceiveListRunningOutMidFrame) {
  PokeDescriptor(0x1000, V, 0x10000, 16);
  list.next = 0x1000;
  uint8_t frame[100] = {};
  EXPECT_EQ(ReceiveIntoList(&list, frame, sizeof frame, RX_KIND_NORMAL, 0), WALK_LIST_ENDED);
  EXPECT_EQ(PeekWord(0x1008), 0xFFFF);  // only the non-final status
  EXPECT_EQ(PeekWord(0x100A), 0xFFFF);
  EXPECT_EQ(list.next, 0u);
}

TEST_F(DeqnaList, ReceiveStatusWords) {
  struct Case {
    const char* what;
    ReceiveKind kind;
    uint32_t length, status;
    uint16_t s1, s2;
  } cases[] = {
      {"normal, runt", RX_KIND_NORMAL, 40, 0, 0x4880, 0x0000},
      {"normal, minimum", RX_KIND_NORMAL, 60, 0, 0x0080, 0x0000},
      {"normal, long", RX_KIND_NORMAL, 1600, 0, 0x4680, 0x0000},  // 1596 - 60 = 0x600
      {"normal, caller's error bit", RX_KIND_NORMAL, 100, 0x00010000 | 0x0002, 0x5082, 0x2828},
      {"internal loopback", RX_KIND_INTERNAL_LOOPBACK, 64, 0, 0x2000, 0x4040},
      {"internal loopback, short", RX_KIND_INTERNAL_LOOPBACK, 20, 0, 0x0000, 0x1414},
      {"external loopback, long", RX_KIND_EXTERNAL_LOOPBACK, 1600, 0, 0x6600, 0x4040},
      {"extended loopback", RX_KIND_EXTENDED_LOOPBACK, 20, 0, 0x2000, 0x1414},
      {"setup", RX_KIND_SETUP, 128, 0, 0x2000, 0x8080},
      {"boot ROM", RX_KIND_BOOT_ROM, 4096, 0, 0x0000, 0x0000},
      {"boot ROM, 1536", RX_KIND_BOOT_ROM, 1536, 0, 0x0600, 0x0000},
      {"other kind, 1536", static_cast<ReceiveKind>(64), 1536, 0, 0x4600, 0x0000},
  };
  std::vector<uint8_t> frame(4096);
  for (const Case& c : cases) {
    SetUp();
    PokeDescriptor(0x1000, V, 0x10000, 2048);
    list.next = 0x1000;
    EXPECT_EQ(ReceiveIntoList(&list, frame.data(), c.length, c.kind, c.status), WALK_BUFFER) << c.what;
    EXPECT_EQ(PeekWord(0x1008), c.s1) << c.what;
    EXPECT_EQ(PeekWord(0x100A), c.s2) << c.what;
  }
}

TEST_F(DeqnaList, ResetKeepsTheListsIdentity) {
  list = {0x1000, 0x100C, 0x2000, 12, 1, {}, 1, 0x10, '0', 0x1000, 12, &DEQNA_TEST_MEMORY, 1};
  ResetDescriptorList(&list);
  EXPECT_EQ(list.dropping, 0u) << "no frame in progress";
  EXPECT_EQ(list.current | list.next | list.buffer, 0u);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.aborted, 1u);
  EXPECT_EQ(list.isTransmit, 1u);
  EXPECT_EQ(list.base, 0x1000u);
}

}  // namespace
