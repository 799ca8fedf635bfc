// Station-address checksums and setup packets.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/ethernet/deqnastation.h"

namespace {

// Checks station records and the parsing of setup packets against values worked out by hand.
// DistinctPacket gives each address byte a value that tells its slot and its position, so a parse
// that mixes up rows or columns shows at once. The tests after it alter that packet or use lengths
// and indexes at the edges.
TEST(StationAddress, ChecksumAndRecord) {
  struct Case {
    uint8_t address[6];
    uint16_t checksum;
  } cases[] = {
      {{0x08, 0x00, 0x2B, 0x12, 0x34, 0x56}, 0xAA7A},
      {{0x7F, 0xFF, 0x00, 0x01, 0x00, 0x00}, 0x0000},  // sums to 0xFFFF
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFE},  // carries fold back in
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x0000},
  };
  for (const Case& c : cases) {
    // The first case by hand, words taken high byte first: 0x0800 x 2 + 0x2B12 = 0x3B12, then
    // 0x3B12 x 2 + 0x3456 = 0xAA7A.
    EXPECT_EQ(StationAddressChecksum(c.address), c.checksum) << std::hex << c.checksum;
    uint8_t record[STATION_RECORD_SIZE];
    BuildStationRecord(c.address, record);
    EXPECT_EQ(memcmp(record, c.address, 6), 0);
    EXPECT_EQ(record[6] | record[7] << 8, c.checksum);
  }
}

// A 128-byte packet whose address i is (i + 1, 0x10 + i, ..., 0x50 + i),
// placed column by column.
void DistinctPacket(uint8_t packet[128]) {
  memset(packet, 0, 128);
  for (int i = 0; i < SETUP_ADDRESS_SLOTS; i++) {
    // Addresses 0 to 6 stand in columns 1 to 7, addresses 7 to 13 in columns 65 to 71; columns 0
    // and 64 stay zero.
    int column = i < 7 ? 1 + i : 58 + i;
    for (int j = 0; j < 6; j++) packet[column + 8 * j] = static_cast<uint8_t>(0x10 * j + i + 1);
  }
}

TEST(SetupPacket, LengthGivesTheAddressSlots) {
  struct Case {
    // An address counts once its sixth byte lies inside the length: address 0 ends at byte 41, so
    // 42 bytes give one, and address 7 ends at byte 105, so 106 give eight.
    int32_t length, addresses;
  } cases[] = {{0, 0}, {41, 0}, {42, 1}, {44, 3}, {48, 7}, {49, 7}, {105, 7},
               {106, 8}, {112, 14}, {113, 14}, {128, 14}};
  uint8_t packet[128];
  DistinctPacket(packet);
  for (const Case& c : cases) {
    uint8_t table[SETUP_ADDRESS_SLOTS][6] = {};
    ASSERT_EQ(ParseSetupPacket(packet, c.length, table), c.addresses) << "length " << c.length;
    for (int i = 0; i < c.addresses; i++)
      for (int j = 0; j < 6; j++) EXPECT_EQ(table[i][j], 0x10 * j + i + 1) << i << "," << j;
  }
  // Longer frames carry mode bits in the length; still 14 addresses.
  uint8_t longer[255] = {};
  memcpy(longer, packet, sizeof packet);
  uint8_t table[SETUP_ADDRESS_SLOTS][6];
  EXPECT_EQ(ParseSetupPacket(longer, 255, table), 14);
}

TEST(SetupPacket, ZeroAndRepeatedAddressesAreDropped) {
  uint8_t packet[128] = {};
  uint8_t table[SETUP_ADDRESS_SLOTS][6];
  EXPECT_EQ(ParseSetupPacket(packet, 128, table), 1);  // the first is kept, zero or not
  DistinctPacket(packet);
  for (int j = 0; j < 6; j++) {
    packet[3 + 8 * j] = packet[1 + 8 * j];  // address 2 repeats address 0
    packet[66 + 8 * j] = 0;                 // address 8 is zero
  }
  EXPECT_EQ(ParseSetupPacket(packet, 128, table), 12);
  // Address 2 was dropped, so slot 2 holds address 3, whose first byte is 3 + 1.
  EXPECT_EQ(table[2][0], 4);  // address 3 moved up
}

TEST(SetupPacket, AddressIndexOutsideTheTable) {
  uint8_t packet[128];
  DistinctPacket(packet);
  uint8_t address[6];
  EXPECT_TRUE(SetupPacketAddress(packet, 13, address));
  EXPECT_EQ(address[5], 0x50 + 14);
  EXPECT_FALSE(SetupPacketAddress(packet, 14, address));
  EXPECT_FALSE(SetupPacketAddress(packet, -1, address));
  EXPECT_FALSE(SetupPacketAddress(nullptr, 0, address));
}

TEST(SetupPacket, ModesOnlyInLongFrames) {
  EXPECT_EQ(SetupPacketModes(128), 0u);
  // 128 itself carries no modes; 129 is 0x81 and 130 is 0x82, so each sets one low bit.
  EXPECT_EQ(SetupPacketModes(129), SETUP_MODE_ALL_MULTICAST);
  EXPECT_EQ(SetupPacketModes(130), SETUP_MODE_PROMISCUOUS);
  EXPECT_EQ(SetupPacketModes(0xFF), SETUP_MODE_ALL_MULTICAST | SETUP_MODE_PROMISCUOUS | 7u << SETUP_MODE_SANITY_SHIFT);
}

}  // namespace
