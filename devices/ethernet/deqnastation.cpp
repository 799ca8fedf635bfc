// Setup packets: two 64-byte halves of eight 8-byte rows, one address byte
// per row; column 0 of each half is unused, so the first half carries
// addresses 0-6 in columns 1-7 and the second addresses 7-13.
#include "devices/ethernet/deqnastation.h"

#include <cstring>

#include "core/log/buslog.h"

namespace {

// Ones'-complement style folding: a carry out of bit 15 comes back in.
uint32_t Fold(uint32_t sum) { return sum > 0xFFFF ? (sum + 1) & 0xFFFF : sum; }

// Packet lengths to address slots: each slot needs its column's last row.
int32_t SlotsFor(int32_t length) {
  if (length < 42) return 0;
  if (length <= 48) return length - 41;
  if (length <= 105) return 7;
  if (length <= 112) return length - 98;
  return SETUP_ADDRESS_SLOTS;
}

}  // namespace

uint16_t StationAddressChecksum(const uint8_t address[6]) {
  uint32_t sum = static_cast<uint32_t>(address[0] << 8 | address[1]);
  for (int i = 2; i < 6; i += 2) {
    sum = Fold(sum * 2);
    sum = Fold(sum + static_cast<uint32_t>(address[i] << 8 | address[i + 1]));
  }
  return sum == 0xFFFF ? 0 : static_cast<uint16_t>(sum);
}

void BuildStationRecord(const uint8_t address[6], uint8_t record[STATION_RECORD_SIZE]) {
  uint16_t checksum = StationAddressChecksum(address);
  memcpy(record, address, 6);
  record[6] = static_cast<uint8_t>(checksum);
  record[7] = static_cast<uint8_t>(checksum >> 8);
}

bool SetupPacketAddress(const uint8_t* packet, int32_t index, uint8_t address[6]) {
  if (packet == nullptr || index < 0 || index >= SETUP_ADDRESS_SLOTS) return false;
  int32_t column = index < 7 ? 1 + index : 58 + index;
  for (int j = 0; j < 6; j++) address[j] = packet[column + 8 * j];
  return true;
}

int32_t ParseSetupPacket(const uint8_t* packet, int32_t length,
                         uint8_t table[SETUP_ADDRESS_SLOTS][6]) {
  int32_t slots = SlotsFor(length);
  if (slots == 0 || packet == nullptr) return 0;
  if (packet[0] != 0) BusLogPrintf("\r\nMOP set up packet of length 0%04o", static_cast<unsigned>(length));
  static const uint8_t ZERO[6] = {};
  int32_t stored = 0;
  for (int32_t i = 0; i < slots; i++) {
    uint8_t address[6];
    SetupPacketAddress(packet, i, address);
    bool keep = stored == 0;
    if (!keep && memcmp(address, ZERO, 6) != 0) {
      keep = true;
      for (int32_t k = 0; k < stored && keep; k++) keep = memcmp(table[k], address, 6) != 0;
    }
    if (keep) memcpy(table[stored++], address, 6);
  }
  return stored;
}

uint32_t SetupPacketModes(uint32_t length) { return length > 128 ? length & 0x73 : 0; }
