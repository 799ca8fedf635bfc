// Setup packets and the station address the DEQNA reports.
#pragma once
#include <cstdint>

constexpr int32_t SETUP_ADDRESS_SLOTS = 14;
constexpr uint32_t STATION_RECORD_SIZE = 8;

// Mode bits in the length of a setup frame longer than 128 bytes.
constexpr uint32_t SETUP_MODE_ALL_MULTICAST = 0x01;
constexpr uint32_t SETUP_MODE_PROMISCUOUS = 0x02;
constexpr uint32_t SETUP_MODE_SANITY_SHIFT = 4;  // bits 4-6: the sanity timer period index

// The end-around-carry checksum of the six address bytes; 0xFFFF gives 0.
uint16_t StationAddressChecksum(const uint8_t address[6]);

// The 8 bytes NETRESET gives the PDP-11: the address and its checksum (LE).
void BuildStationRecord(const uint8_t address[6], uint8_t record[STATION_RECORD_SIZE]);

// Address index (0..13) of a setup packet; false outside 0..13 or for null.
bool SetupPacketAddress(const uint8_t* packet, int32_t index, uint8_t address[6]);

// Stores the packet's distinct addresses (the first always, later ones
// unless zero or repeated) and returns how many.
int32_t ParseSetupPacket(const uint8_t* packet, int32_t length,
                         uint8_t table[SETUP_ADDRESS_SLOTS][6]);

// The mode bits a setup frame of this length carries.
uint32_t SetupPacketModes(uint32_t length);
