// The control-code dispatch: code checks, exact record sizes, the lock, and
// the handlers that reset the receiver.
#include <gtest/gtest.h>

#include <cstring>

#include "ethport/tests/simcardhost.h"

namespace ethtest {
namespace {

// These tests send control codes to a simulated card and check the returned status, the output
// size and the state left in card and driver. A table of codes with their exact sizes drives one
// test through matching, overlong and short requests. The others cover codes outside the table,
// the version text, and the codes that purge, enable or disable the receiver, where later calls
// depend on the state earlier ones left.
struct Row {
  uint32_t code;
  uint32_t input;
  uint32_t output;
};
// The codes run in steps of 4 from 0x222000 to 0x22202C, twelve in all, because the low two bits
// of a Windows control code hold the transfer method, 0 here.
const Row ROWS[] = {{0x222000, 0, 0}, {0x222004, 0, 0}, {0x222008, 0, 0},  {0x22200C, 2, 0},
                    {0x222010, 6, 0}, {0x222014, 6, 0}, {0x222018, 6, 0},  {0x22201C, 0, 0},
                    {0x222020, 2, 0}, {0x222024, 28, 28}, {0x222028, 0, 0}, {0x22202C, 0, 80}};

// Inputs each handler accepts.
std::vector<uint8_t> GoodInput(const Row& row) {
  switch (row.code) {
    case 0x222010: return {0x00, 0x60, 0x08, 0x01, 0x02, 0x03};
    // Zeros would not do here: a multicast address needs the low bit of its first byte set.
    case 0x222014: case 0x222018: return {M1, M1 + 6};
    default: return std::vector<uint8_t>(row.input, 0);
  }
}

TEST(EthportIoctl, EveryRowWithItsExactSizes) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  ASSERT_TRUE(host.Start());
  for (const Row& row : ROWS) {
    SCOPED_TRACE(testing::Message() << std::hex << row.code);
    std::vector<uint8_t> output;
    EXPECT_EQ(host.Ioctl(row.code, GoodInput(row), row.output, &output), NIC_NT_SUCCESS);
    EXPECT_EQ(output.size(), row.output);
    std::vector<uint8_t> longer = GoodInput(row);
    // One byte too many must be refused, even for codes that take no input.
    longer.push_back(0);
    EXPECT_EQ(host.Ioctl(row.code, longer, row.output, &output), NIC_NT_INVALID_PARAMETER);
    EXPECT_TRUE(output.empty());
    // An output buffer larger than the record is refused too, not just partly filled.
    EXPECT_EQ(host.Ioctl(row.code, GoodInput(row), row.output + 1, &output), NIC_NT_INVALID_PARAMETER);
    // Codes without input have nothing to shorten, and pop_back on an empty vector is undefined.
    if (row.input > 0) {
      std::vector<uint8_t> shorter = GoodInput(row);
      shorter.pop_back();
      EXPECT_EQ(host.Ioctl(row.code, shorter, row.output), NIC_NT_INVALID_PARAMETER);
    }
    // This follows the refused calls as well, so the error paths must release the locks too.
    EXPECT_FALSE(host.locks[NIC_LOCK_CARD] || host.locks[NIC_LOCK_READ]) << "a lock was kept";
  }
}

TEST(EthportIoctl, CodesOutsideTheTable) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  ASSERT_TRUE(host.Start());
  // Codes below or above the table, or with an access bit added (0x226000 is 0x222000 + 0x4000),
  // are not implemented. A nonzero transfer method gives the other status: 0x22202A is 0x222028
  // with method 2.
  struct {
    uint32_t code;
    uint32_t status;
  } cases[] = {
      {0x221FFC, NIC_NT_NOT_IMPLEMENTED}, {0x222030, NIC_NT_NOT_IMPLEMENTED},
      {0x226000, NIC_NT_NOT_IMPLEMENTED}, {0x222001, NIC_NT_UNSUCCESSFUL},
      {0x222002, NIC_NT_UNSUCCESSFUL},    {0x22202A, NIC_NT_UNSUCCESSFUL},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> output;
    EXPECT_EQ(host.Ioctl(c.code, {}, 0, &output), c.status) << std::hex << c.code;
    EXPECT_TRUE(output.empty());
  }
}

TEST(EthportIoctl, DriverVersion) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  std::vector<uint8_t> output;
  // The card has not been started; the version is answered all the same.
  ASSERT_EQ(host.Ioctl(0x22202C, {}, 80, &output), NIC_NT_SUCCESS);
  ASSERT_EQ(output.size(), 80u);
  EXPECT_STREQ(reinterpret_cast<const char*>(output.data()), "B5.30");
}

TEST(EthportIoctl, PurgeDropsFramesAndTheListButKeepsTheMode) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  ASSERT_TRUE(host.Start());
  ASSERT_EQ(host.Ioctl(0x222014, {M1, M1 + 6}, 0), 0u);
  // The mode word is little-endian, so these bytes mean 0x0007.
  ASSERT_EQ(host.Ioctl(0x222020, {0x07, 0x00}, 0), 0u);
  ASSERT_EQ(host.Ioctl(0x222000, {}, 0), 0u);
  std::vector<uint8_t> frame = Frame(STATION, M1, 80);
  SimEthInject(&network.wire, frame.data(), 80);
  host.Pump();
  ASSERT_EQ(host.Ioctl(0x222008, {}, 0), 0u);
  // This read stays pending after the purge, and the second injected frame completes it below.
  EXPECT_FALSE(host.Read(1514)->completed) << "the waiting frame was dropped";
  EXPECT_EQ(host.card.multicast[0].used, 0);
  EXPECT_FALSE(SimEthHashBit(host.sim.get(), NicHashAddress(M1)));
  // 0x15 is the card filter for mode 0x0007, so it must be in force after the receiver reset.
  EXPECT_EQ(host.sim->rxFilter, 0x15);
  EXPECT_TRUE(host.sim->rxEnabled);
  EXPECT_EQ(host.card.receiveMode, 0x0007);
  EXPECT_TRUE(host.card.softwareMulticastCheck);
  SimEthInject(&network.wire, frame.data(), 80);
  host.Pump();
  EXPECT_TRUE(host.requests.back()->completed) << "the receiver works after the purge";
}

TEST(EthportIoctl, ReceiverEnableAndDisable) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  ASSERT_TRUE(host.Start());
  ASSERT_EQ(host.Ioctl(0x222000, {}, 0), 0u);
  EXPECT_TRUE(host.sim->rxEnabled && host.card.receiverEnabled);
  ASSERT_EQ(host.Ioctl(0x222004, {}, 0), 0u);
  EXPECT_FALSE(host.sim->rxEnabled || host.card.receiverEnabled);
  // Changing the station address must restore the receiver's earlier state, not simply enable it.
  ASSERT_EQ(host.Ioctl(0x222010, {0x00, 0x60, 0x08, 0x01, 0x02, 0x03}, 0), 0u);
  EXPECT_FALSE(host.sim->rxEnabled) << "a disabled receiver stays disabled across a change";
}

}  // namespace
}  // namespace ethtest
