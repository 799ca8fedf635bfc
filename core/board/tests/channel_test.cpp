// Character channels on the simulated board's rings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/board/channels.h"
#include "core/board/tests/openedboard.h"
#include "core/framework/device.h"

namespace {

// A character line laid out by the x86: an output and an input header with
// 16-byte rings; the input has a status ring.
constexpr uint16_t SEGMENT = 0x2000;  // linear 0x20000
// The headers lie 0x40 apart and the rings 0x100 apart, so nothing overlaps and a byte written
// outside its ring does not land in a neighbour.
constexpr FarPointer OUT_HEADER = MakeFarPointer(SEGMENT, 0x0000);
constexpr FarPointer IN_HEADER = MakeFarPointer(SEGMENT, 0x0040);
constexpr FarPointer OUT_RING = MakeFarPointer(SEGMENT, 0x0100);
constexpr FarPointer IN_RING = MakeFarPointer(SEGMENT, 0x0200);
constexpr FarPointer IN_STATUS = MakeFarPointer(SEGMENT, 0x0300);
constexpr uint16_t RING_SIZE = 16;

// Gives each test a fresh board with an output and an input channel of one unit. The tests play
// the x86 side with the Sim calls and the host side with the Channel calls, then compare the ring
// bytes and header words in board memory with what the host was told.
class Channels : public ::testing::TestWithParam<uint16_t> {  // the board kind
 protected:
  void SetUp() override {
    ASSERT_TRUE(opened_.ok());
    // The last argument 0 leaves the output without a status ring, while the input gets one; the
    // status tests rely on this difference.
    SimWriteChannelHeader(board(), OUT_HEADER, OUT_RING, RING_SIZE, 0);
    SimWriteChannelHeader(board(), IN_HEADER, IN_RING, RING_SIZE, IN_STATUS);
    unit_.x86DeviceId = 0x0105;
    output_ = OpenCharChannel(&unit_, OUT_HEADER);
    input_ = OpenCharChannel(&unit_, IN_HEADER);
    // The pairing is set on the output: loop-back starts from the output channel and finds the
    // input through it.
    ChannelSetPaired(output_, input_);
  }
  SimBoard* board() { return opened_.board(); }

  // Sets a ring's indexes behind the host's back (as the x86 moves them).
  void SetIndexes(FarPointer header, uint16_t put, uint16_t get) {
    // Put and get are the first two words of the header. Only board memory changes here, so the
    // channel's cached copies are stale until a host call reads the header again.
    uint16_t words[2] = {put, get};
    SimWriteMemory(board(), FarToLinear(header), words, 4);
  }
  // The offset is in bytes: 0 is put, 2 is get. The word comes from board memory, not from the
  // descriptor's cache.
  uint16_t HeaderWord(FarPointer header, uint16_t offset) {
    uint16_t word = 0;
    SimReadMemory(board(), FarToLinear(header) + offset, &word, 2);
    return word;
  }
  std::string Ring(FarPointer ring) {
    std::string bytes(RING_SIZE, 0);
    SimReadMemory(board(), FarToLinear(ring), bytes.data(), RING_SIZE);
    return bytes;
  }
  void FillRing(FarPointer ring, char c) {
    std::string bytes(RING_SIZE, c);
    SimWriteMemory(board(), FarToLinear(ring), bytes.data(), RING_SIZE);
  }
  void ExpectCachedCurrent(CharChannel* channel) {
    EXPECT_EQ(channel->cachedPut, HeaderWord(channel->header, 0));
    EXPECT_EQ(channel->cachedGet, HeaderWord(channel->header, 2));
  }

  OpenedBoard opened_{SimDefaultScenario(GetParam())};
  Unit unit_{};
  CharChannel* output_ = nullptr;
  CharChannel* input_ = nullptr;
};

}  // namespace

// Kind 2 opens without mapped memory windows and kind 5 with them, so the same expectations are
// checked over both ways of reaching board memory.
INSTANTIATE_TEST_SUITE_P(IsaAndPci, Channels, ::testing::Values(2, 5));

TEST_P(Channels, OpenFillsTheDescriptorFromTheHeader) {
  uint16_t words[5] = {3, 9, RING_SIZE, 0x6666, 0x8888};
  // Only the first ten bytes are replaced. The ring pointers behind them stay as SetUp wrote them,
  // which the data ring check below needs.
  SimWriteMemory(board(), FarToLinear(OUT_HEADER), words, sizeof words);
  CharChannel* channel = OpenCharChannel(&unit_, OUT_HEADER);
  EXPECT_EQ(channel->header, OUT_HEADER);
  EXPECT_EQ(channel->cachedPut, 3);
  EXPECT_EQ(channel->cachedGet, 9);
  EXPECT_EQ(channel->size, RING_SIZE);
  EXPECT_EQ(channel->driverWord6, 0x6666);
  EXPECT_EQ(channel->driverWord8, 0x8888);
  EXPECT_EQ(channel->deviceId, 0x0105);
  EXPECT_EQ(channel->dataRing, FarToLinear(OUT_RING));
  EXPECT_EQ(channel->statusRing, 0u);
  EXPECT_EQ(input_->statusRing, FarToLinear(IN_STATUS));
  // A second descriptor on the same header starts unpaired although output_ is paired: the pairing
  // belongs to the descriptor, not to the header on the board.
  EXPECT_EQ(channel->paired, 0u);
  EXPECT_EQ(channel->reserved, 0u);
  EXPECT_EQ(channel->mode, 0u);
  EXPECT_EQ(ChannelPaired(output_), input_);
}

TEST_P(Channels, WritesFillTheRingWithWrapAroundUntilFull) {
  // Free space is (get - put - 1) modulo 16, as one slot stays empty to tell a full ring from an
  // empty one. Put 14 and get 5 give 6: two bytes go to slots 14 and 15, four wrap to slots 0 to
  // 3, and put ends at 4. A write is blocked only when count exceeds the free space, so exactly 6
  // bytes are not.
  struct Case {
    uint16_t put, get;
    uint32_t count;
    uint32_t free;       // before the write
    uint32_t accepted;
    bool blocked;
    uint16_t newPut;
    const char* ring;    // afterwards, '.' untouched
  } cases[] = {
      {3, 10, 10, 6, 6, true, 9, "...abcdef......."},
      {10, 3, 5, 8, 5, false, 15, "..........abcde."},
      {14, 5, 6, 6, 6, false, 4, "cdef..........ab"},
      {5, 5, 20, 15, 15, true, 4, "lmno.abcdefghijk"},
      {6, 7, 1, 0, 0, true, 6, "................"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "put " << c.put << " get " << c.get << " count " << c.count);
    SetIndexes(IN_HEADER, c.put, c.get);
    FillRing(IN_RING, '.');
    EXPECT_EQ(ChannelFreeSpace(input_), c.free);
    // The 99 makes sure that a count of 0 was stored by the call and not left over.
    uint32_t written = 99;
    SetLastError(0);
    EXPECT_EQ(ChannelWrite(input_, "abcdefghijklmnopqrst", c.count, &written), c.blocked);
    EXPECT_EQ(written, c.accepted);
    EXPECT_EQ(GetLastError(), c.blocked ? 0xC0000001u : 0u);
    EXPECT_EQ(HeaderWord(IN_HEADER, 0), c.newPut);
    EXPECT_EQ(HeaderWord(IN_HEADER, 2), c.get);
    EXPECT_EQ(Ring(IN_RING), c.ring);
    ExpectCachedCurrent(input_);
  }
}

TEST_P(Channels, ReadsEmptyTheRingWithWrapAround) {
  // The bytes waiting are (put - get) modulo 16. Put 3 and get 10 give 9: slots 10 to 15 hold K to
  // P, slots 0 to 2 hold A to C, and get ends at 3. In the second row max is the smaller number,
  // so get moves by 4 only.
  struct Case {
    uint16_t put, get;
    uint32_t max;
    const char* bytes;
    uint16_t newGet;
  } cases[] = {
      {3, 10, 100, "KLMNOPABC", 3},
      {10, 3, 4, "DEFG", 7},
      {5, 5, 10, "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "put " << c.put << " get " << c.get);
    SimWriteMemory(board(), FarToLinear(OUT_RING), "ABCDEFGHIJKLMNOP", RING_SIZE);
    SetIndexes(OUT_HEADER, c.put, c.get);
    // The buffer starts zeroed because it is compared as a C string below.
    char buffer[100] = {};
    EXPECT_EQ(ChannelRead(output_, buffer, c.max), strlen(c.bytes));
    EXPECT_EQ(std::string(buffer), c.bytes);
    EXPECT_EQ(HeaderWord(OUT_HEADER, 2), c.newGet);
    ExpectCachedCurrent(output_);
  }
}

TEST_P(Channels, FreeSpaceOfARingWithIndexesOutsideItIsNone) {
  // Put 40 lies outside a ring of 16. The wrap formula alone would give (3 - 40 - 1) modulo 16 =
  // 10 free bytes, and a write would then go past the ring.
  SetIndexes(IN_HEADER, 40, 3);
  EXPECT_EQ(ChannelFreeSpace(input_), 0u);
}

TEST_P(Channels, StatusBytesGoAtTheCachedPutAndAreClearedWhenRefused) {
  FillRing(IN_STATUS, '\x77');
  uint32_t written = 0;
  EXPECT_FALSE(ChannelPutChar(input_, 'x', 0x20, &written));
  EXPECT_EQ(written, 1u);
  EXPECT_FALSE(ChannelPutChar(input_, 'y', 0x00, &written));
  char data[4] = {};
  uint8_t status[4] = {};
  ASSERT_EQ(SimRingTake(board(), IN_HEADER, data, status, 4), 2u);
  EXPECT_EQ(std::string(data, 2), "xy");
  EXPECT_EQ(status[0], 0x20);
  EXPECT_EQ(status[1], 0x00);

  // A full ring refuses the character: its status byte goes back to 0.
  SetIndexes(IN_HEADER, 6, 7);
  // Called for its effect on the cached put, since the result is dropped: the status byte goes at
  // the cached index, and SetIndexes changed the header only.
  ChannelFreeSpace(input_);
  EXPECT_TRUE(ChannelPutChar(input_, 'z', 0x40, &written));
  EXPECT_EQ(written, 0u);
  // Slot 6 held the 0x77 filler and was offered 0x40, so a 0 proves that it was cleared, neither
  // left alone nor left written.
  EXPECT_EQ(Ring(IN_STATUS)[6], 0);

  // A channel without a status ring takes the character alone.
  SetIndexes(OUT_HEADER, 0, 0);
  EXPECT_FALSE(ChannelPutChar(output_, 'q', 0x40, &written));
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(Ring(OUT_RING)[0], 'q');
}

TEST_P(Channels, LoopBackSendsTheLinesOutputIntoItsInputAndHoldsHostInput) {
  ChannelSetMode(output_, 1);
  EXPECT_EQ(input_->mode, 1u);
  uint32_t written = 99;
  // True means blocked: the input ring has room, but in loop-back host input is held back so that
  // it cannot mix with the looped bytes.
  EXPECT_TRUE(ChannelWrite(input_, "host", 4, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(ChannelPutChar(input_, 'h', 0, &written));
  EXPECT_EQ(written, 0u);

  ASSERT_EQ(SimRingPut(board(), OUT_HEADER, "0123456789ab", 12), 12u);  // more than one pass of 8
  char buffer[32];
  // The host gets 0 bytes even though 12 were waiting, because the read moves them into the paired
  // input ring instead.
  EXPECT_EQ(ChannelRead(output_, buffer, sizeof buffer), 0u);
  char looped[32] = {};
  EXPECT_EQ(SimRingTake(board(), IN_HEADER, looped, nullptr, sizeof looped), 12u);
  EXPECT_STREQ(looped, "0123456789ab");

  // Normal mode again: host input flows.
  ChannelSetMode(output_, 0);
  EXPECT_FALSE(ChannelWrite(input_, "ok", 2, &written));
  EXPECT_EQ(written, 2u);
}

TEST_P(Channels, LoopBackWithoutAPairedChannelDrainsAndDrops) {
  // SetUp paired the channels, so the pairing has to be undone before the mode is set; otherwise
  // the input would change mode as well.
  ChannelSetPaired(output_, nullptr);
  ChannelSetMode(output_, 1);
  EXPECT_EQ(input_->mode, 0u);
  SimRingPut(board(), OUT_HEADER, "lost", 4);
  char buffer[8];
  EXPECT_EQ(ChannelRead(output_, buffer, sizeof buffer), 0u);
  EXPECT_EQ(HeaderWord(OUT_HEADER, 2), HeaderWord(OUT_HEADER, 0)) << "the output ring is empty";
  char none[8];
  EXPECT_EQ(SimRingTake(board(), IN_HEADER, none, nullptr, sizeof none), 0u);
}

TEST_P(Channels, LoopBackWithTheReservedWordSetDeliversNulsWithStatus8) {
  ChannelSetMode(output_, 1);
  output_->reserved = 1;  // the driver's to set
  SimRingPut(board(), OUT_HEADER, "xyz", 3);
  char buffer[8];
  EXPECT_EQ(ChannelRead(output_, buffer, sizeof buffer), 0u);
  // Ones in the buffer make sure that the NULs found later were really taken from the ring.
  char data[8] = {1, 1, 1};
  uint8_t status[8] = {};
  ASSERT_EQ(SimRingTake(board(), IN_HEADER, data, status, sizeof data), 3u);
  EXPECT_EQ(std::string(data, 3), std::string(3, '\0'));
  EXPECT_EQ(std::vector<uint8_t>(status, status + 3), (std::vector<uint8_t>{8, 8, 8}));

  // An input without a status ring takes the NULs alone: no status byte
  // lands at the bottom of x86 memory.
  const FarPointer plainHeader = MakeFarPointer(SEGMENT, 0x0080);
  const FarPointer plainRing = MakeFarPointer(SEGMENT, 0x0400);
  SimWriteChannelHeader(board(), plainHeader, plainRing, RING_SIZE, 0);
  SetIndexes(plainHeader, 5, 5);
  CharChannel* plain = OpenCharChannel(&unit_, plainHeader);
  ChannelSetPaired(output_, plain);
  // Set again after the new pairing, because the first call reached the input that was paired at
  // that time.
  ChannelSetMode(output_, 1);
  uint8_t low[16], lowAfter[16];
  // With the indexes at 5, a status ring address of 0 taken literally would put the two status
  // bytes at linear 5 and 6, inside these 16 watched bytes.
  memset(low, 0x77, sizeof low);
  SimWriteMemory(board(), 0, low, sizeof low);
  SimRingPut(board(), OUT_HEADER, "ab", 2);
  EXPECT_EQ(ChannelRead(output_, buffer, sizeof buffer), 0u);
  SimReadMemory(board(), 0, lowAfter, sizeof lowAfter);
  EXPECT_EQ(memcmp(low, lowAfter, sizeof low), 0);
  ASSERT_EQ(SimRingTake(board(), plainHeader, data, nullptr, sizeof data), 2u);
  EXPECT_EQ(std::string(data, 2), std::string(2, '\0'));
}

TEST_P(Channels, ShortCountsAndDriverErrorsReachTheCaller) {
  // The driver is made to take 2 of the 4 bytes. A short count is not a blocked write, so the
  // result stays false and only written shows it.
  SimInject(board(), SimInjection{IOCTL_WRITECHANNEL, SIM_ANY, 0, 0, 2, 0, 1});
  uint32_t written = 0;
  EXPECT_FALSE(ChannelWrite(input_, "abcd", 4, &written));
  EXPECT_EQ(written, 2u);
  SimInject(board(), SimInjection{IOCTL_WRITECHANNEL, SIM_ANY, ERROR_IO_DEVICE, 0, SIM_ANY, 0, 1});
  written = 99;
  // False again, now for a failed call: a caller has to look at written and the last error, as the
  // result tells only whether the ring was full.
  EXPECT_FALSE(ChannelWrite(input_, "abcd", 4, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
  SimRingPut(board(), OUT_HEADER, "abc", 3);
  // A driver status on a read does not discard data: the 3 bytes are still returned, and status 9
  // appears as last error 0xC0000009.
  SimInject(board(), SimInjection{IOCTL_READCHANNEL, SIM_ANY, 0, 9, SIM_ANY, 0, 1});
  char buffer[8];
  EXPECT_EQ(ChannelRead(output_, buffer, sizeof buffer), 3u);
  EXPECT_EQ(GetLastError(), 0xC0000009u);
}
