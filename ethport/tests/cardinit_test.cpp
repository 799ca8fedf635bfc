// Card set-up against the simulated card: the command sequence of the
// initialisation, media choice, EEPROM and station address, the hash, the
// CardInitRecord and the delays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ethport/tests/simcardhost.h"

namespace ethtest {
namespace {

// Commands written to the command port, without window selections.
std::vector<uint16_t> Commands(const SimEthCard& sim) {
  std::vector<uint16_t> commands;
  for (uint32_t i = 0; i < sim.logCount; ++i) {
    const SimEthLogEntry& entry = sim.log[i];
    // The top five bits of a command word are its code and the low eleven its argument. Code 1
    // selects a window, so 0x0803 is dropped whatever window it names.
    if (entry.width == 0 && (entry.value & 0xF800) != 0x0800) {
      commands.push_back(static_cast<uint16_t>(entry.value));
    }
  }
  return commands;
}

// Sequences are compared as text so that a failed check prints the commands in hexadecimal.
std::string Hex(const std::vector<uint16_t>& values) {
  std::string text;
  char buffer[8];
  for (uint16_t value : values) {
    std::snprintf(buffer, sizeof buffer, "%04X ", value);
    text += buffer;
  }
  return text;
}

std::vector<uint16_t> WithHashClear(std::vector<uint16_t> before, std::vector<uint16_t> after) {
  // One command for each of the 256 hash bits, 0xC800 to 0xC8FF, put between the two given parts.
  for (uint16_t bit = 0; bit < 256; ++bit) before.push_back(static_cast<uint16_t>(0xC800 + bit));
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

TEST(EthportInit, CommandSequenceOfDeviceCreation) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  // Must be on before Start, or the first commands would be missing from the log.
  host.sim->logging = true;
  ASSERT_TRUE(host.Start());
  // Reset and masks off; the DC converter off for twisted pair; transmit
  // reset with its threshold; receive reset with the hash cleared and the
  // default filter; statistics off; masks on; transmit enable.
  std::vector<uint16_t> expected = WithHashClear(
      {0x0000, 0x7800, 0x7000, 0xB800, 0x5800, 0xC010, 0x8800, 0x2800},
      {0x8015, 0x8800, 0xB000, 0x7800 | 0x07F6, 0x7000 | 0x0646, 0x4800});
  // In all 8 + 256 + 6 = 270 commands, compared in order. The masks are written twice, first as 0
  // and near the end as 0x7FF6 and 0x7646, so they open only once both directions are set up.
  EXPECT_EQ(Hex(Commands(*host.sim)), Hex(expected));
  EXPECT_TRUE(host.sim->txEnabled);
  EXPECT_FALSE(host.sim->rxEnabled) << "the receiver waits for RxEnable";
  // The argument of command 0x8015.
  EXPECT_EQ(host.sim->rxFilter, 0x15);
  EXPECT_EQ(host.sim->dnPoll, 32);
  EXPECT_EQ(host.sim->upPoll, 32);
  EXPECT_EQ(host.sim->upListPtr, host.rxBus);
  // Looks at two bits only: 0x20 must be set and 0x100 clear.
  EXPECT_EQ(host.sim->dmaCtrl & 0x120u, 0x20u);
  EXPECT_EQ(host.sim->netDiag, 0);
  EXPECT_EQ(host.sim->window, 0) << "the window selected before is selected again";
}

TEST(EthportInit, StationAddressComesFromTheEEPromInWireOrder) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  host.sim->eepromBusyReads = 3;  // the driver waits for the EEPROM
  ASSERT_TRUE(host.Start());
  uint8_t bytes[6];
  // The card keeps the address as three 16-bit words. Copying their memory shows that the bytes
  // lie in wire order, without swapping.
  std::memcpy(bytes, host.card.stationAddress, 6);
  EXPECT_EQ(0, std::memcmp(bytes, STATION, 6));
  EXPECT_EQ(0, std::memcmp(host.card.currentAddress, host.card.stationAddress, 6));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(host.sim->stationAddress[i], host.card.stationAddress[i]) << "word " << i;
  }
  EXPECT_EQ(host.card.eeprom16, 0x0002);
}

// In `registryMedia` 4 asks for automatic choice, while in `media` it is the 100 Mb/s outcome. The
// other values mean the same in both: 0 is 10BASE-T, 1 AUI and 3 10BASE2.
struct MediaCase {
  const char* name;
  uint16_t mediaOptions;
  uint32_t registryMedia;
  uint16_t partner;
  bool ok;
  uint16_t media;
  uint32_t transceiver;  // bits 23-20 of the internal configuration
  bool dcConverter;
  bool fullDuplexBit;
};

TEST(EthportInit, MediaChoice) {
  const MediaCase cases[] = {
      {"auto, 100 full partner", 0x4A, 4, 0x01E0, true, 4, 0x8, false, true},
      {"auto, 10 half partner", 0x4A, 4, 0x0020, true, 0, 0x8, false, false},
      {"auto, 100 half partner", 0x4A, 4, 0x00A0, true, 4, 0x8, false, false},
      {"auto without a partner", 0x4A, 4, 0, true, 0, 0x8, false, false},
      // Without negotiation the registry's full duplex holds.
      {"auto on a 10 Mb/s combo card falls to 10BASE-T", 0x38, 4, 0, true, 0, 0x0, false, true},
      {"10BASE2 asked and offered", 0x38, 3, 0, true, 3, 0x3, true, true},
      {"AUI asked and offered", 0x38, 1, 0, true, 1, 0x1, false, true},
      {"AUI asked, only 10BASE2 offered", 0x10, 1, 0, true, 3, 0x3, true, true},
      {"unknown media value falls back", 0x38, 7, 0, true, 0, 0x0, false, true},
      {"nothing offered", 0x00, 4, 0, false, 0, 0, false, false},
  };
  for (const MediaCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestNetwork network;
    // The last field follows bit 1 of the media options: set in 0x4A, clear in 0x38, 0x10 and 0.
    SimEthModel model = {0x9055, c.mediaOptions, (c.mediaOptions & 0x02) != 0};
    SimCardHost host(network, model, STATION);
    // Has to come before Start, which reads the partner's abilities when it chooses the medium.
    SimEthSetPartner(host.sim.get(), c.partner);
    NicBoardParams params{};
    params.mediaTransceiver = {true, c.registryMedia};
    // Full duplex is asked for in every case, so a clear duplex bit on the 0x4A cards shows that
    // negotiation overrides the registry.
    params.fullDuplexEnable = {true, 1};
    ASSERT_EQ(host.Start(NicGetDeviceParams(&params)), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(host.card.media, c.media);
    EXPECT_EQ((host.sim->internalConfig >> 20) & 0xF, c.transceiver);
    EXPECT_EQ(host.sim->dcConverter, c.dcConverter);
    EXPECT_EQ((host.sim->macControl & 0x20) != 0, c.fullDuplexBit);
    // Bit 0 is defer extend and bits 1 to 4 hold the defer mode, so the default of 8 gives 0x11.
    EXPECT_EQ(host.sim->macControl & 0x1F, 1 | (8 << 1)) << "defer extend and the default defer mode";
    EXPECT_EQ((host.sim->mediaStatus & 0x40) != 0, c.media == 0) << "link beat for 10BASE-T only";
  }
}

TEST(EthportInit, FullDuplexOnlyWhereTheEEPromPermitsIt) {
  for (uint16_t word16 : {0x0002, 0x0000}) {
    TestNetwork network;
    SimEthModel model = {0x9005, 0x38, false};
    SimCardHost host(network, model, STATION);
    // Changed before Start, which reads the EEPROM. The two runs differ only in bit 1 of this
    // word, and the registry asks for full duplex in both.
    host.sim->eeprom[16] = word16;
    NicBoardParams params{};
    params.mediaTransceiver = {true, 0};
    params.fullDuplexEnable = {true, 1};
    ASSERT_TRUE(host.Start(NicGetDeviceParams(&params)));
    EXPECT_EQ((host.sim->macControl & 0x20) != 0, word16 == 0x0002) << "EEPROM word 16 " << word16;
  }
}

TEST(EthportInit, HashOfKnownAddresses) {
  const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t decnet[6] = {0x09, 0x00, 0x2B, 0x00, 0x00, 0x0F};
  EXPECT_EQ(NicHashAddress(broadcast), 0x7D);
  EXPECT_EQ(NicHashAddress(decnet), 0x71);
}

TEST(EthportInit, CardInitRecordReportsTheCard) {
  TestNetwork network;
  SimCardHost host(network, SIM_ETH_3C905B_TX, STATION);
  NicBoardParams params{};
  params.multicastListSize = {true, 7};
  params.frameDeferMode = {true, 3};
  ASSERT_TRUE(host.Start(NicGetDeviceParams(&params)));
  // 0x4B is 75, or 2 * 32 + 11. The location is set after Start, so the record must take it when
  // the request arrives.
  host.location = {2, 0x4B, 0x9055, 0xEC80, 17};  // function 2, device 11
  std::vector<uint8_t> record;
  ASSERT_EQ(host.Ioctl(0x222024, std::vector<uint8_t>(28), 28, &record), 0u);
  ASSERT_EQ(record.size(), 28u);
  const uint8_t expected[28] = {2, 0, 11, 0, 2, 0, 0x55, 0x90, 0x80, 0xEC, 17, 0, 4, 0,
                                0x00, 0x60, 0x08, 0x12, 0x34, 0x56, 7, 0, 0, 0, 3, 0, 0, 0};
  // Fields are little-endian: bus 2, device 11, function 2, then 0x9055, 0xEC80 and 17, media 4,
  // the six address bytes, and last the multicast size 7 and defer mode 3 from the parameters.
  EXPECT_EQ(0, std::memcmp(record.data(), expected, 28));

  // After the partner drops to 10 Mb/s the record reads the PHY again.
  SimEthSetPartner(host.sim.get(), 0x0020);
  ASSERT_EQ(host.Ioctl(0x222024, std::vector<uint8_t>(28), 28, &record), 0u);
  // Byte 12 is the low byte of the media field, which was 4 in the first record.
  EXPECT_EQ(record[12], 0);
}

TEST(EthportInit, DelaysFollowTheCalibratedClock) {
  // The clock must be in place before CalibrateDelay, which measures against it.
  UseVirtualClock();
  CalibrateDelay();
  ASSERT_TRUE(NicDelayCalibrated());
  uint64_t before = VirtualMicroseconds();
  MsecDelay(10);
  uint64_t spent = VirtualMicroseconds() - before;
  // Allows a tenth either way around the 10000 microseconds asked for.
  EXPECT_GE(spent, 9000u);
  EXPECT_LE(spent, 11000u);
}

uint64_t FrozenTick(void*) { return 7; }
uint32_t Tick1000(void*) { return 1000; }
bool Never(void*) { return false; }
void NoRaise(void*, bool) {}
// Global because the time source below passes a null context to its callbacks; the test resets it
// before use.
uint32_t gStalled = 0;
void CountStall(void*, uint32_t microseconds) { gStalled += microseconds; }

TEST(EthportInit, NoCalibrationWhereTheTickCannotAdvance) {
  // A frozen tick would hang calibration: it is not attempted, and delays
  // stall through the platform instead.
  const NicTimeSource frozen = {nullptr, FrozenTick, Tick1000, Never, NoRaise, CountStall};
  NicSetTimeSource(&frozen);
  gStalled = 0;
  UsecDelay(25);
  // In the usual order the test before leaves the delays calibrated, so this also shows that a new
  // time source drops the old calibration.
  EXPECT_FALSE(NicDelayCalibrated());
  EXPECT_EQ(gStalled, 25u);
  // Puts the virtual clock back so that later tests do not run on the frozen tick.
  UseVirtualClock();
}

}  // namespace
}  // namespace ethtest
