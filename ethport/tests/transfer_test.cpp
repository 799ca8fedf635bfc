// Frames through the card: reads and the upload ring, writes and the
// download descriptors, errors, time-outs and cancellation.
#include <gtest/gtest.h>

#include <cstring>

#include "ethport/tests/simcardhost.h"

namespace ethtest {
namespace {

// Differs from STATION in its last three bytes, so it serves as the foreign sender of injected
// frames and as the destination of written ones.
const uint8_t PEER[6] = {0x00, 0x60, 0x08, 0x77, 0x77, 0x77};


// A started card that receives its own address and broadcasts.
struct Station {
  explicit Station(TestNetwork& network, const uint8_t address[6] = STATION, uint32_t ring = 8)
      : host(network, SIM_ETH_3C905B_TX, address, ring) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and cannot
    // be used in a constructor.
    EXPECT_TRUE(host.Start());
    EXPECT_EQ(host.Ioctl(0x222020, Word(0x0005), 0), 0u);
    EXPECT_EQ(host.Ioctl(0x222000, {}, 0), 0u);
  }
  SimCardHost host;
};

void Inject(TestNetwork& network, uint32_t length, uint8_t fill) {
  std::vector<uint8_t> frame = Frame(STATION, PEER, length, fill);
  // The requested length is passed, not the vector's size, since Frame never returns fewer than 12
  // bytes.
  SimEthInject(&network.wire, frame.data(), length);
}

TEST(EthportTransfer, ReadLengthsOutsideAFrameAreRefused) {
  TestNetwork network;
  Station station(network);
  // Both values sit just beyond a limit: 1514 is accepted further down, and writes of 60 bytes
  // succeed in other tests.
  for (uint32_t length : {59u, 1515u}) {
    TestRequest* read = station.host.Read(length);
    EXPECT_TRUE(read->completed) << length;
    EXPECT_EQ(read->status, NIC_NT_INVALID_USER_BUFFER) << length;
  }
  Inject(network, 1514, 1);
  station.host.Pump();
  TestRequest* read = station.host.Read(1514);
  ASSERT_TRUE(read->completed) << "a waiting frame completes the read at once";
  EXPECT_EQ(read->status, NIC_STATUS_SUCCESS);
  EXPECT_EQ(read->count, 1514u);
  TestRequest* write = station.host.Write(std::vector<uint8_t>(59));
  EXPECT_EQ(write->status, NIC_NT_INVALID_USER_BUFFER);
}

TEST(EthportTransfer, QueuedReadsCompleteInOrderAndAFrameWaits) {
  TestNetwork network;
  Station station(network);
  TestRequest* first = station.host.Read(1514);
  TestRequest* second = station.host.Read(1514);
  EXPECT_FALSE(first->completed);
  // Lengths 61, 62 and 63 identify the frames, so the byte count alone shows which read received
  // which frame.
  for (uint8_t i = 1; i <= 3; ++i) Inject(network, 60 + i, i);
  station.host.Pump();
  ASSERT_TRUE(first->completed && second->completed);
  EXPECT_EQ(first->count, 61u);
  EXPECT_EQ(second->count, 62u);
  TestRequest* third = station.host.Read(1514);
  ASSERT_TRUE(third->completed) << "the third frame waited in the ring";
  EXPECT_EQ(third->count, 63u);
  // Byte 14 is the first patterned payload byte, and with fill 3 it holds 17. It shows that the
  // content as well as the length belongs to the third frame.
  EXPECT_EQ(third->data[14], static_cast<uint8_t>(3 + 14));
}

TEST(EthportTransfer, FullRingStallsTheCardAndFramesComeInRingOrder) {
  TestNetwork network;
  Station station(network, STATION, 4);
  // Seven frames against four ring slots: four are uploaded and 7 - 4 = 3 stay in the card's own
  // memory.
  for (uint8_t i = 1; i <= 7; ++i) Inject(network, 100, i);
  station.host.Pump();
  EXPECT_TRUE(station.host.sim->upStalled) << "all UPDs complete, no read: the card waits";
  EXPECT_EQ(station.host.sim->rxCount, 3u);
  for (uint8_t i = 1; i <= 7; ++i) {
    TestRequest* read = station.host.Read(1514);
    ASSERT_TRUE(read->completed) << "frame " << int(i);
    EXPECT_EQ(read->data[20], static_cast<uint8_t>(i + 20)) << "frame " << int(i) << " out of order";
    // A read frees one slot, and pumping lets the card move a stored frame into it. Without this
    // the later frames would not reach the ring.
    station.host.Pump();
  }
  // All seven frames are consumed, so this read stays pending. It is the last entry in requests,
  // and frame 8 has to complete it.
  EXPECT_FALSE(station.host.Read(1514)->completed);
  Inject(network, 100, 8);
  station.host.Pump();
  EXPECT_TRUE(station.host.requests.back()->completed) << "the ring wrapped and still receives";
}

TEST(EthportTransfer, ReceiveErrorsAndLengths) {
  // Injected error bits come back combined with the receive error status, and the count still
  // covers the whole frame. Wrong lengths give a status of their own: 40 bytes copy nothing, 1530
  // are cut to the 1514 the read can hold.
  struct {
    const char* name;
    uint32_t length;
    uint32_t injectError;
    uint32_t status;
    uint32_t count;
  } cases[] = {
      {"CRC error", 100, 0x008, NIC_STATUS_RX_ERROR | 0x008, 100},
      {"overrun and runt", 100, 0x003, NIC_STATUS_RX_ERROR | 0x003, 100},
      {"short frame copies nothing", 40, 0, NIC_STATUS_RX_LENGTH, 0},
      {"long frame is cut", 1530, 0, NIC_STATUS_RX_LENGTH, 1514},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new network and card for each case keep one case's error or leftover frame out of the
    // next.
    TestNetwork network;
    Station station(network);
    station.host.sim->injectRxError = c.injectError;
    Inject(network, c.length, 5);
    station.host.Pump();
    TestRequest* read = station.host.Read(1514);
    ASSERT_TRUE(read->completed);
    EXPECT_EQ(read->status, c.status);
    EXPECT_EQ(read->count, c.count);
    // A slot that was not returned would deliver the same frame again here, so the second read has
    // to stay pending.
    EXPECT_FALSE(station.host.Read(1514)->completed) << "the UPD was handed back";
  }
}

TEST(EthportTransfer, LostFramesAreReportedOnTheNext) {
  TestNetwork network;
  Station station(network, STATION, 2);
  // One frame more than the card's memory holds before it uploads any.
  for (uint8_t i = 0; i < SIM_ETH_RX_FIFO + 1; ++i) Inject(network, 80, i);
  station.host.Pump();
  uint32_t overflowSeen = 0;
  // As many reads as the card's memory holds, since the extra frame was lost. Pumping after each
  // read refills the ring of two from that memory.
  for (uint32_t i = 0; i < SIM_ETH_RX_FIFO; ++i) {
    TestRequest* read = station.host.Read(1514);
    ASSERT_TRUE(read->completed);
    if (read->status == (NIC_STATUS_RX_ERROR | 0x100)) ++overflowSeen;
    station.host.Pump();
  }
  // The loss is flagged by bit 0x100 on a single frame; a count above one would mean the flag was
  // not cleared after being reported.
  EXPECT_EQ(overflowSeen, 1u);
}

TEST(EthportTransfer, FramesBetweenTwoCardsAndInLoopback) {
  TestNetwork network;
  Station a(network, STATION);
  Station b(network, PEER);
  std::vector<uint8_t> frame = Frame(PEER, STATION, 200, 9);
  // The receiving read is queued before the frame is sent. Card a is then pumped first to put the
  // frame on the wire, and card b after it to deliver it.
  TestRequest* read = b.host.Read(1514);
  TestRequest* write = a.host.Write(frame);
  a.host.Pump();
  b.host.Pump();
  ASSERT_TRUE(write->completed);
  EXPECT_EQ(write->status, NIC_STATUS_SUCCESS);
  EXPECT_EQ(write->count, 200u);
  ASSERT_TRUE(read->completed);
  // The read buffer is 1514 bytes long, so only the first count bytes are compared with the 200
  // sent.
  EXPECT_EQ(std::vector<uint8_t>(read->data.begin(), read->data.begin() + read->count), frame);
  ASSERT_EQ(network.tapped.size(), 1u);

  // Loopback: a frame to itself comes back and never reaches the wire.
  ASSERT_EQ(a.host.Ioctl(0x22200C, Word(0x1000), 0), 0u);
  EXPECT_TRUE(a.host.sim->rxEnabled) << "the receiver is enabled again after the resets";
  std::vector<uint8_t> self = Frame(STATION, STATION, 64, 3);
  TestRequest* back = a.host.Read(1514);
  TestRequest* sent = a.host.Write(self);
  a.host.Pump();
  ASSERT_TRUE(sent->completed && back->completed);
  EXPECT_EQ(std::vector<uint8_t>(back->data.begin(), back->data.begin() + back->count), self);
  EXPECT_EQ(network.tapped.size(), 1u);

  // Leaving loopback resets the transmitter under a write the card has not
  // taken yet: that write ends with a time-out, and the next one goes out.
  a.host.sim->holdDownloads = true;
  TestRequest* held = a.host.Write(frame);
  ASSERT_EQ(a.host.Ioctl(0x22200C, Word(0), 0), 0u);
  a.host.sim->holdDownloads = false;
  // Eight periods bound the wait, so a write that never ends fails the assertion below instead of
  // hanging the test.
  for (int period = 0; period < 8 && !held->completed; ++period) a.host.Advance(NIC_COUNTDOWN_AGAIN);
  ASSERT_TRUE(held->completed) << "the write waited for ever";
  EXPECT_EQ(held->status, NIC_STATUS_TX_TIMEOUT);
  TestRequest* next = a.host.Write(frame);
  a.host.Pump();
  EXPECT_EQ(next->status, NIC_STATUS_SUCCESS);
  // One frame from before loopback plus the one just sent: the write that timed out never reached
  // the wire.
  EXPECT_EQ(network.tapped.size(), 2u);
}

TEST(EthportTransfer, LoopbackSelection) {
  struct {
    uint16_t asked;
    uint16_t written;
  } cases[] = {{0x3000, 0x1000}, {0x6000, 0x2000}, {0x4000, 0x4000}, {0x0000, 0}, {0x8FFF, 0}};
  for (const auto& c : cases) {
    TestNetwork network;
    Station station(network);
    ASSERT_EQ(station.host.Ioctl(0x22200C, Word(c.asked), 0), 0u);
    EXPECT_EQ(station.host.sim->netDiag, c.written) << "asked " << c.asked;
    EXPECT_EQ(station.host.sim->window, 0) << "the window is selected again";
  }
}

TEST(EthportTransfer, LaterDescriptorsAreLinkedForTheCardToPoll) {
  TestNetwork network;
  Station a(network, STATION);
  // Logging starts after the station is up, which keeps the register writes of initialisation out
  // of the count below.
  a.host.sim->logging = true;
  std::vector<TestRequest*> writes;
  // Lengths grow by 37 from 60 to 60 + 37 * 39 = 1503, so each frame has its own size and all stay
  // within the 1514 limit.
  for (uint8_t i = 0; i < 40; ++i) writes.push_back(a.host.Write(Frame(PEER, STATION, 60 + 37 * i, i)));
  EXPECT_FALSE(writes[1]->completed);
  for (int round = 0; round < 50; ++round) a.host.Pump();
  uint32_t listWrites = 0;
  for (uint32_t i = 0; i < a.host.sim->logCount; ++i) {
    if (a.host.sim->log[i].offset == 0x24 && a.host.sim->log[i].width == 4) ++listWrites;
  }
  EXPECT_EQ(listWrites, 1u) << "only the first DPD goes to DnListPtr";
  ASSERT_EQ(network.tapped.size(), 40u);
  for (uint8_t i = 0; i < 40; ++i) {
    EXPECT_TRUE(writes[i]->completed);
    EXPECT_EQ(network.tapped[i], writes[i]->data) << "frame " << int(i);
  }
  // The two that remain are the host's receive ring and transmit buffer, which stay mapped until
  // it is destroyed.
  EXPECT_EQ(network.dma->mapped, 2u) << "every frame's mapping was released";
}

TEST(EthportTransfer, FrameAcrossAPageNeedsTwoFragments) {
  TestNetwork network;
  Station a(network);
  std::vector<uint8_t> frame = Frame(PEER, STATION, 60, 4);
  // The offset only pretends where the buffer lies in its page. 4090 + 60 = 4150 crosses the
  // boundary at 4096, giving pieces of 6 and 54 bytes.
  TestRequest* write = a.host.Write(frame, 4090);
  EXPECT_EQ(write->mapRegisters, 2u);
  EXPECT_EQ(write->mappings.size(), 2u);
  a.host.Pump();
  ASSERT_TRUE(write->completed);
  EXPECT_EQ(write->status, NIC_STATUS_SUCCESS);
  ASSERT_EQ(network.tapped.size(), 1u);
  EXPECT_EQ(network.tapped[0], frame);
}

TEST(EthportTransfer, MappingShortOfTheFrameReportsTheBytesMapped) {
  TestNetwork network;
  // Built without Station, which always uses the default of 63 map registers.
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION, 8, 1);  // one map register
  ASSERT_TRUE(host.Start());
  // From offset 3596 only 4096 - 3596 = 500 bytes fit in the page, and the single register cannot
  // reach the second one. The write therefore fails with a count of 500 out of 1000.
  TestRequest* write = host.Write(Frame(PEER, STATION, 1000, 1), 3596);
  host.Pump();
  ASSERT_TRUE(write->completed);
  EXPECT_EQ(write->status, NIC_STATUS_TX_DMA);
  EXPECT_EQ(write->count, 500u);
}

TEST(EthportTransfer, TransmitErrors) {
  // Status and wire are checked separately because they can differ: after a status overflow the
  // write succeeds although no frame was seen, while an underrun sends the frame once by repeating
  // it.
  struct {
    const char* name;
    uint8_t error;
    uint32_t status;
    size_t framesOnWire;
  } cases[] = {
      {"reclaim error", 0x02, NIC_STATUS_TX_ERROR, 0},
      {"maximum collisions", 0x08, NIC_STATUS_TX_ERROR, 0},
      {"status overflow", 0x04, NIC_STATUS_SUCCESS, 0},
      {"underrun: the frame goes again", 0x10, NIC_STATUS_SUCCESS, 1},
      {"jabber", 0x20, NIC_STATUS_TX_ERROR, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestNetwork network;
    Station a(network);
    a.host.sim->injectTxError = c.error;
    std::vector<uint8_t> frame = Frame(PEER, STATION, 120, 2);
    TestRequest* write = a.host.Write(frame);
    a.host.Pump();
    ASSERT_TRUE(write->completed);
    EXPECT_EQ(write->status, c.status);
    EXPECT_EQ(network.tapped.size(), c.framesOnWire);
    // The transmitter works afterwards, and this write completes by itself.
    TestRequest* next = a.host.Write(frame);
    a.host.Pump();
    ASSERT_TRUE(next->completed);
    EXPECT_EQ(next->status, NIC_STATUS_SUCCESS);
    // Exactly one more frame may appear; two would mean the failed frame had been sent late as
    // well.
    EXPECT_EQ(network.tapped.size(), c.framesOnWire + 1);
  }
}

TEST(EthportTransfer, UntransmittedFrameTimesOut) {
  TestNetwork network;
  Station a(network);
  a.host.sim->holdDownloads = true;  // the card never takes the descriptor
  TestRequest* write = a.host.Write(Frame(PEER, STATION, 60));
  TestRequest* queued = a.host.Write(Frame(PEER, STATION, 61));
  a.host.Pump();
  EXPECT_EQ(a.host.sim->countdown, NIC_COUNTDOWN_FIRST);
  // The write survives the first countdown and three repeats, and the fourth repeat ends it. The
  // check inside the loop comes before each advance, so ending early fails too.
  a.host.Advance(NIC_COUNTDOWN_FIRST);
  for (int period = 1; period <= 4; ++period) {
    EXPECT_FALSE(write->completed) << "period " << period;
    a.host.Advance(NIC_COUNTDOWN_AGAIN);
  }
  ASSERT_TRUE(write->completed);
  EXPECT_EQ(write->status, NIC_STATUS_TX_TIMEOUT);
  EXPECT_FALSE(queued->completed) << "the next write starts";
  // Downloads must be released before pumping, or the queued write would be held like the first
  // one.
  a.host.sim->holdDownloads = false;
  a.host.Pump();
  ASSERT_TRUE(queued->completed);
  EXPECT_EQ(queued->status, NIC_STATUS_SUCCESS);
  EXPECT_EQ(a.host.sim->countdown, 0) << "the timer stops with the write";
}

TEST(EthportTransfer, CancelledRequests) {
  TestNetwork network;
  Station a(network);
  TestRequest* current = a.host.Read(1514);
  TestRequest* queued = a.host.Read(1514);
  TestRequest* last = a.host.Read(1514);
  // The middle request goes first, then the one at the head, so that removal from both places has
  // to leave the last read intact and next in line.
  a.host.Cancel(queued);
  EXPECT_EQ(queued->status, NIC_NT_CANCELLED);
  a.host.Cancel(current);
  EXPECT_EQ(current->status, NIC_NT_CANCELLED);
  Inject(network, 90, 1);
  a.host.Pump();
  ASSERT_TRUE(last->completed) << "the read after the cancelled ones gets the frame";
  EXPECT_EQ(last->count, 90u);

  // This request lives on the stack and not in the host's list, so it must be finished when
  // NicWrite returns. Its owner field is set by hand because the platform callbacks find the
  // TestRequest through it.
  TestRequest early;
  early.cancelled = true;  // cancelled before it reached the driver
  early.data.assign(100, 0);
  early.request = {early.data.data(), 100, 0, &early, nullptr};
  NicWrite(&a.host.card, &early.request);
  EXPECT_EQ(early.status, NIC_NT_CANCELLED);
}

TEST(EthportTransfer, CardReleaseCancelsEverythingAndKeepsTheReceiveMode) {
  TestNetwork network;
  Station a(network);
  ASSERT_EQ(a.host.Ioctl(0x222020, Word(0x000F), 0), 0u);  // all frames
  a.host.sim->holdDownloads = true;
  TestRequest* reads[2] = {a.host.Read(1514), a.host.Read(1514)};
  // With downloads held, the first write is already with the card and the second waits behind it,
  // so the release has to clear both places.
  TestRequest* writes[2] = {a.host.Write(Frame(PEER, STATION, 70)), a.host.Write(Frame(PEER, STATION, 71))};
  ASSERT_EQ(a.host.Ioctl(0x222028, {}, 0), 0u);
  for (TestRequest* request : {reads[0], reads[1], writes[0], writes[1]}) {
    ASSERT_TRUE(request->completed);
    EXPECT_EQ(request->status, NIC_NT_CANCELLED);
    EXPECT_EQ(request->count, 0u);
  }
  EXPECT_EQ(a.host.sim->dnListPtr, 0u) << "the card no longer holds the cancelled frame";
  // Only the host's two lasting buffers remain mapped, so the cancelled write's pages were
  // released too.
  EXPECT_EQ(network.dma->mapped, 2u);
  EXPECT_EQ(a.host.sim->rxFilter, 0x1D) << "the filter follows the stored receive mode";
  EXPECT_TRUE(a.host.sim->rxEnabled);
  a.host.sim->holdDownloads = false;
  // A write after the release shows that cancelling left the transmitter usable and no stale
  // request in the queue.
  TestRequest* write = a.host.Write(Frame(PEER, STATION, 72));
  a.host.Pump();
  EXPECT_EQ(write->status, NIC_STATUS_SUCCESS);
}

TEST(EthportTransfer, HostErrorResetsTheCardAndItCarriesOn) {
  TestNetwork network;
  Station a(network);
  a.host.sim->injectHostError = true;
  Inject(network, 100, 1);
  a.host.Pump();
  // rxBus is the bus address of the ring's first slot, so the card starts again from the beginning
  // of the ring after the reset.
  EXPECT_EQ(a.host.sim->upListPtr, a.host.rxBus) << "the receive ring was given back to the card";
  EXPECT_TRUE(a.host.sim->rxEnabled);
  EXPECT_TRUE(a.host.sim->txEnabled);
  // The first frame only triggers the error. The second has to pass through the restored ring and
  // arrive with a normal status.
  Inject(network, 100, 2);
  a.host.Pump();
  TestRequest* read = a.host.Read(1514);
  ASSERT_TRUE(read->completed);
  EXPECT_EQ(read->status, NIC_STATUS_SUCCESS);

  // A bus error while the card downloads a frame: the reset drops its
  // descriptor, and the write ends with a time-out instead of waiting for ever.
  a.host.sim->injectHostError = true;
  TestRequest* lost = a.host.Write(Frame(PEER, STATION, 80));
  a.host.Pump();
  for (int period = 0; period < 8 && !lost->completed; ++period) a.host.Advance(NIC_COUNTDOWN_AGAIN);
  ASSERT_TRUE(lost->completed) << "the write waited for ever";
  EXPECT_EQ(lost->status, NIC_STATUS_TX_TIMEOUT);
  // Shows that the timed-out write no longer blocks the queue and that the transmitter works after
  // the second reset.
  TestRequest* next = a.host.Write(Frame(PEER, STATION, 81));
  a.host.Pump();
  EXPECT_EQ(next->status, NIC_STATUS_SUCCESS);
}

}  // namespace
}  // namespace ethtest
