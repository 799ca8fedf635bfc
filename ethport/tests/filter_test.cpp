// The receive filter (card filter, hash and the software multicast check)
// and the exact multicast list.
#include <gtest/gtest.h>

#include <cstring>

#include "ethport/tests/simcardhost.h"

namespace ethtest {
namespace {

// These tests send control codes to a simulated card and check which frames its receive filter
// lets through and what the multicast list holds. They look at the simulated registers, at the
// driver's own card state, or at a frame injected on the wire, pumped through the driver and then
// read back. The card selects listed multicasts by a hash bit that several addresses can share, so
// an exact software comparison has to follow. SameHashAsM1 supplies an address with a shared bit,
// which tells the two stages apart.
const uint8_t OTHER[6] = {0x00, 0x60, 0x08, 0x99, 0x99, 0x99};
const uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t M2[6] = {0x09, 0x00, 0x2B, 0x00, 0x00, 0x07};

// The mode code takes a two-byte word, the add and remove codes a six-byte address and the last
// two no input; the driver refuses any other length.
constexpr uint32_t SET_RX_MODE = 0x222020;
constexpr uint32_t ADD_MULTICAST = 0x222014;
constexpr uint32_t REMOVE_MULTICAST = 0x222018;
constexpr uint32_t CLEAR_MULTICAST = 0x22201C;
constexpr uint32_t RX_ENABLE = 0x222000;

// The braces select the vector's iterator-range constructor, since pointers do not convert to
// uint8_t, so the result holds the six address bytes.
std::vector<uint8_t> Bytes(const uint8_t address[6]) { return {address, address + 6}; }

// A multicast address other than M1 with M1's hash bit.
std::vector<uint8_t> SameHashAsM1() {
  // The search varies the last two bytes only, so the candidate stays a multicast address; i =
  // 0x0102 ends in 01 02. The first match is returned.
  uint8_t candidate[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x00};
  for (int i = 0; i < 65536; ++i) {
    candidate[4] = static_cast<uint8_t>(i >> 8);
    candidate[5] = static_cast<uint8_t>(i);
    if (NicHashAddress(candidate) == NicHashAddress(M1)) return Bytes(candidate);
  }
  // ADD_FAILURE is used because the fatal assertions need a function that returns void.
  ADD_FAILURE() << "no address shares M1's hash bit";
  return {};
}

struct FilterCase {
  const char* name;
  uint16_t mode;
  std::vector<uint8_t> destination;
  bool received;
};

TEST(EthportFilter, ReceiveModes) {
  const std::vector<uint8_t> sameHash = SameHashAsM1();
  // The cases differ by mode bit: 0x0001 admits the card's own address, 0x0002 listed multicasts,
  // 0x0004 broadcasts, 0x0008 every frame and 0x8000 every multicast. The last two also switch the
  // software check off, so an unlisted address with M1's hash then arrives.
  const FilterCase cases[] = {
      {"individual: own address", 0x0001, Bytes(STATION), true},
      {"individual: another station", 0x0001, Bytes(OTHER), false},
      {"individual: broadcast", 0x0001, Bytes(BROADCAST), false},
      {"individual: listed multicast", 0x0001, Bytes(M1), false},
      {"broadcast on", 0x0005, Bytes(BROADCAST), true},
      {"list: listed multicast", 0x0007, Bytes(M1), true},
      {"list: other multicast", 0x0007, Bytes(M2), false},
      {"list: same hash, not listed (software check)", 0x0007, sameHash, false},
      {"list: broadcast passes the software check", 0x0006, Bytes(BROADCAST), true},
      {"all multicast: unlisted", 0x8007, Bytes(M2), true},
      {"all multicast: same hash, check off", 0x8007, sameHash, true},
      {"all frames: another station", 0x000F, Bytes(OTHER), true},
      {"all frames: same hash, check off", 0x000F, sameHash, true},
      {"nothing asked for", 0x0000, Bytes(STATION), false},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new network and card for each case keep a mode, a list entry or a waiting frame from
    // reaching the next one.
    TestNetwork network;
    SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
    ASSERT_TRUE(host.Start());
    // M1 is listed whatever the mode, so the "individual: listed multicast" case shows that an
    // entry alone admits nothing.
    ASSERT_EQ(host.Ioctl(ADD_MULTICAST, Bytes(M1), 0), 0u);
    ASSERT_EQ(host.Ioctl(SET_RX_MODE, Word(c.mode), 0), 0u);
    ASSERT_EQ(host.Ioctl(RX_ENABLE, {}, 0), 0u);
    std::vector<uint8_t> frame = Frame(c.destination.data(), OTHER, 100);
    SimEthInject(&network.wire, frame.data(), 100);
    host.Pump();
    // The read comes after the pump, so it completes at once if the filter kept the frame and
    // stays pending if the frame was dropped.
    TestRequest* read = host.Read(1514);
    EXPECT_EQ(read->completed, c.received);
    if (c.received) {
      EXPECT_EQ(read->status, NIC_STATUS_SUCCESS);
      EXPECT_EQ(read->count, 100u);
      EXPECT_EQ(0, std::memcmp(read->data.data(), frame.data(), 100));
    }
  }
}

TEST(EthportFilter, RxModeSetsCardFilterAndSoftwareCheck) {
  // Mode 0x0007 gives filter 0x15; adding 0x8000 to the mode adds 0x02 to the filter, and adding
  // 0x0008 adds 0x08. Only the first of these needs the software check, as the other two admit
  // unlisted multicasts anyway.
  struct {
    uint16_t mode;
    uint16_t filter;
    bool check;
  } cases[] = {{0x8007, 0x17, false}, {0x0007, 0x15, true}, {0x000F, 0x1D, false}, {0x7FF0, 0x00, false}};
  for (const auto& c : cases) {
    TestNetwork network;
    SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
    ASSERT_TRUE(host.Start());
    ASSERT_EQ(host.Ioctl(SET_RX_MODE, Word(c.mode), 0), 0u);
    EXPECT_EQ(host.sim->rxFilter, c.filter) << "mode " << c.mode;
    EXPECT_EQ(host.card.softwareMulticastCheck, c.check) << "mode " << c.mode;
    // Mode bits outside 0x800F are not stored: 0x7FF0 leaves 0.
    EXPECT_EQ(host.card.receiveMode, c.mode & 0x800F);
  }
}

TEST(EthportFilter, MulticastListFullAndDuplicates) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  NicBoardParams params{};
  // With room for three entries, the fourth distinct address finds the list full.
  params.multicastListSize = {true, 3};
  ASSERT_TRUE(host.Start(NicGetDeviceParams(&params)));
  const uint8_t addresses[4][6] = {{0x01, 0, 0x5E, 0, 0, 1}, {0x01, 0, 0x5E, 0, 0, 2},
                                   {0x01, 0, 0x5E, 0, 0, 3}, {0x01, 0, 0x5E, 0, 0, 4}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(host.Ioctl(ADD_MULTICAST, Bytes(addresses[i]), 0), 0u);
    EXPECT_TRUE(SimEthHashBit(host.sim.get(), NicHashAddress(addresses[i])));
  }
  // The list is already full here, so the driver must look for an equal entry before it looks for
  // a free one, or this call would fail.
  EXPECT_EQ(host.Ioctl(ADD_MULTICAST, Bytes(addresses[0]), 0), 0u) << "a duplicate takes no entry";
  EXPECT_EQ(host.Ioctl(ADD_MULTICAST, Bytes(addresses[3]), 0), NIC_NT_INVALID_PARAMETER) << "the list is full";
  EXPECT_EQ(host.Ioctl(ADD_MULTICAST, Bytes(OTHER), 0), NIC_NT_INVALID_PARAMETER) << "not a multicast address";
  EXPECT_EQ(host.Ioctl(0x222010, Bytes(M1), 0), NIC_NT_INVALID_PARAMETER) << "a station address must be individual";
  EXPECT_EQ(host.Ioctl(REMOVE_MULTICAST, Bytes(addresses[1]), 0), 0u);
  EXPECT_EQ(host.Ioctl(ADD_MULTICAST, Bytes(addresses[3]), 0), 0u) << "the freed entry is used again";
  ASSERT_EQ(host.Ioctl(CLEAR_MULTICAST, {}, 0), 0u);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int bit = 0; bit < 256; ++bit) EXPECT_FALSE(SimEthHashBit(host.sim.get(), static_cast<uint8_t>(bit)));
  for (const NicMulticastEntry& entry : host.card.multicast) EXPECT_EQ(entry.used, 0);
}

TEST(EthportFilter, RemovingKeepsAHashBitAnotherAddressNeeds) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  ASSERT_TRUE(host.Start());
  std::vector<uint8_t> sameHash = SameHashAsM1();
  uint8_t bit = NicHashAddress(M1);
  ASSERT_EQ(host.Ioctl(ADD_MULTICAST, Bytes(M1), 0), 0u);
  ASSERT_EQ(host.Ioctl(ADD_MULTICAST, sameHash, 0), 0u);
  // The bit may be cleared only when no listed address hashes to it; otherwise the card would drop
  // frames for sameHash before the software check saw them.
  ASSERT_EQ(host.Ioctl(REMOVE_MULTICAST, Bytes(M1), 0), 0u);
  EXPECT_TRUE(SimEthHashBit(host.sim.get(), bit)) << "the other address still hashes to it";
  ASSERT_EQ(host.Ioctl(REMOVE_MULTICAST, sameHash, 0), 0u);
  EXPECT_FALSE(SimEthHashBit(host.sim.get(), bit));
  ASSERT_EQ(host.Ioctl(REMOVE_MULTICAST, Bytes(M2), 0), 0u) << "an unlisted address is no error";
}

TEST(EthportFilter, SetAddressChangesWhatIsIndividual) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  ASSERT_TRUE(host.Start());
  ASSERT_EQ(host.Ioctl(SET_RX_MODE, Word(1), 0), 0u);
  ASSERT_EQ(host.Ioctl(RX_ENABLE, {}, 0), 0u);
  // The low bit of 0xAA is clear, which makes this an individual address.
  const uint8_t fresh[6] = {0xAA, 0x00, 0x04, 0x00, 0x01, 0x04};
  ASSERT_EQ(host.Ioctl(0x222010, Bytes(fresh), 0), 0u);
  EXPECT_EQ(0, std::memcmp(host.card.currentAddress, fresh, 6));
  EXPECT_EQ(0, std::memcmp(host.card.stationAddress, STATION, 6)) << "the EEPROM address stays";
  EXPECT_TRUE(host.sim->rxEnabled) << "the receiver is enabled again after the change";
  // In mode 1 this frame passes only if the card's filter, and not just the driver's copy, took
  // the new address.
  std::vector<uint8_t> frame = Frame(fresh, OTHER, 64);
  SimEthInject(&network.wire, frame.data(), 64);
  host.Pump();
  EXPECT_TRUE(host.Read(64)->completed);
}

}  // namespace
}  // namespace ethtest
