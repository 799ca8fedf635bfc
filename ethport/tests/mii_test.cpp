// MII management frames and auto-negotiation against the simulated PHYs.
#include <gtest/gtest.h>

#include <string>

#include "ethport/tests/simcardhost.h"

namespace ethtest {
namespace {

// The bits the host drove, one per rising clock edge, as text.
std::string DrivenBits(const SimEthCard& sim) {
  std::string bits;
  uint16_t last = 0;
  for (uint32_t i = 0; i < sim.logCount; ++i) {
    const SimEthLogEntry& entry = sim.log[i];
    // Only 16-bit accesses to offset 0x08 in window 4 move the management lines; the rest of the
    // log is skipped.
    if (entry.width != 2 || entry.window != 4 || entry.offset != 0x08) continue;
    uint16_t lines = static_cast<uint16_t>(entry.value);
    // Bit 0 is the clock. A bit counts once, when the clock goes from 0 to 1, so repeated entries
    // with the clock high add nothing.
    if ((last & 1) == 0 && (lines & 1) != 0) {
      bits += (lines & 4) == 0 ? 'z' : ((lines & 2) != 0 ? '1' : '0');
    }
    last = lines;
  }
  return bits;
}

TEST(EthportMii, ReadFrameBitByBit) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  // 0xA5C3 reads 0xC3A5 with its bits reversed, so a wrong bit order would show.
  host.sim->phys[24].regs[3] = 0xA5C3;
  // Logging starts just before the call, so the log holds this one frame.
  host.sim->logging = true;
  EXPECT_EQ(NicMIIReadReg(&host.card, 24, 3), 0xA5C3);
  // Preamble, start 01, read 10, PHY 24, register 3, then the turnaround,
  // 16 data clocks and a final one with the line released.
  EXPECT_EQ(DrivenBits(*host.sim), std::string(32, '1') + "01" "10" "11000" "00011" + std::string(18, 'z'));
  EXPECT_EQ(host.sim->window, 0) << "the window is selected again";
}

TEST(EthportMii, WriteFrameBitByBit) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  host.sim->logging = true;
  NicMIIWriteReg(&host.card, 24, 4, 0x0061);
  EXPECT_EQ(host.sim->phys[24].regs[4], 0x0061);
  // After the register number come the driven turnaround 10, the 16 data bits with the highest
  // first, and one clock with the line released: 65 clocks in all.
  EXPECT_EQ(DrivenBits(*host.sim),
            std::string(32, '1') + "01" "01" "11000" "00100" "10" "0000000001100001" "z");
}

TEST(EthportMii, AbsentPhyReadsZero) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  EXPECT_EQ(NicMIIReadReg(&host.card, 5, 1), 0);
  // Register 1 is the MII status register; bits 0 and 3 report extended registers and the ability
  // to auto-negotiate.
  EXPECT_EQ(NicMIIReadReg(&host.card, 24, 1) & 0x0009, 0x0009) << "the next frame still works";
}

// The advertised and partner words are ANDed and the best common ability wins: 0x01E1 & 0x0080
// leaves 100 Mbit/s half duplex, media 4. Media 0 is 10 Mbit/s, and also what a failed negotiation
// leaves.
struct NegotiationCase {
  const char* name;
  uint16_t advertised;
  uint16_t partner;
  bool ok;
  uint16_t media;
  bool fullDuplex;
};

TEST(EthportMii, AutoNegotiation) {
  const NegotiationCase cases[] = {
      {"both everything", 0x01E1, 0x01E0, true, 4, true},
      {"partner 10 half only", 0x01E1, 0x0020, true, 0, false},
      {"partner 100 half", 0x01E1, 0x0080, true, 4, false},
      {"partner 10 full", 0x01E1, 0x0040, true, 0, true},
      {"nothing in common", 0x0101, 0x0040, false, 0, false},
      {"no partner", 0x01E1, 0x0000, false, 0, false},
  };
  for (const NegotiationCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestNetwork network;
    SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
    host.sim->phys[24].advertised = c.advertised;
    SimEthSetPartner(host.sim.get(), c.partner);
    // The time is virtual; 200 polls of 10 ms make the 2000000 microseconds expected below.
    uint64_t before = VirtualMicroseconds();
    EXPECT_EQ(NicAutoNegotiation(&host.card, 24), c.ok);
    EXPECT_EQ(host.card.media, c.media);
    EXPECT_EQ(host.card.fullDuplex, c.fullDuplex);
    if (c.partner == 0) {
      EXPECT_GE(VirtualMicroseconds() - before, 2000000u) << "it waited 200 x 10 ms for completion";
    }
  }
}

TEST(EthportMii, ResetBitWaitedForAndGivenUp) {
  // A reset bit that clears after 5 reads is waited out; one that lasts 100000 reads must end in
  // failure, not in an endless loop.
  for (uint32_t reads : {5u, 100000u}) {
    TestNetwork network;
    SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
    host.sim->phys[24].resetReads = reads;
    EXPECT_EQ(NicAutoNegotiation(&host.card, 24), reads < 200) << reads << " reads with the reset bit";
  }
}

TEST(EthportMii, ExternalPhyWhenTheInternalOneFails) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  SimEthSetPartner(host.sim.get(), 0);  // the internal PHY sees nobody
  host.sim->mdioPullUp = true;
  SimEthPhy& external = host.sim->phys[9];
  external.present = true;
  external.advertised = 0x01E1;
  // The common ability is 0x01E1 & 0x0080 = 0x0080, hence media 4 without full duplex below.
  external.partner = 0x0080;
  ASSERT_TRUE(host.Start());
  EXPECT_EQ((host.sim->internalConfig >> 20) & 0xF, 0x9u);
  EXPECT_EQ(host.card.phyAddress, 9u);
  EXPECT_EQ(host.card.media, 4);
  EXPECT_FALSE(host.card.fullDuplex);
}

TEST(EthportMii, LinkEventIsAcknowledgedThroughThePhy) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  ASSERT_TRUE(host.Start());
  // A new partner after the start raises the link event, bit 0x0100. It is checked as set first,
  // so that finding it clear at the end proves the acknowledgement.
  SimEthSetPartner(host.sim.get(), 0x0020);
  EXPECT_NE(host.sim->intStatus & 0x0100, 0);
  host.Pump();
  // The link event is indicated but does not interrupt; the next interrupt's
  // DPC acknowledges it.
  SimEthRaiseHostError(host.sim.get());
  host.Pump();
  EXPECT_EQ(host.sim->intStatus & 0x0100, 0);
}

}  // namespace
}  // namespace ethtest
