// The fixed records the card layers exchange with their drivers by the
// CARDINIT control code. Both cross into a driver: fixed-width fields,
// no host pointer or handle, the same layout in 32- and 64-bit builds.
#pragma once
#include <cstddef>
#include <cstdint>

// The 3C90x card's description (ethport's CARDINIT output; its input is
// not read).
struct CardInitRecord {
  uint16_t bus;             // PCI bus
  uint16_t device;          // PCI device number
  uint16_t function;        // PCI function
  uint16_t subsystemId;     // PCI subsystem id
  uint16_t ioAddress;       // low 16 bits of the port base
  uint16_t interrupt;
  uint16_t media;           // 0 10BASE-T, 1 AUI, 3 10BASE2, 4 100BASE-TX
  uint8_t station[6];       // station address, byte 0 first
  uint32_t multicastListSize;
  uint32_t frameDeferMode;
};

static_assert(sizeof(CardInitRecord) == 28 && offsetof(CardInitRecord, station) == 14 &&
                  offsetof(CardInitRecord, multicastListSize) == 20 && offsetof(CardInitRecord, frameDeferMode) == 24,
              "ethport's CARDINIT record");

// The 3C509 driver's CARDINIT record, 122 bytes each way. The driver fills
// offsets 0 to 11 and returns every other byte as it came in. The fields
// after the station address mirror the host's adapter object, but the host
// keeps its pointers, handles, ring indexes and counters in its own native
// record (Nic509Adapter) and sends only the slot count and the number of
// multicast addresses it needs; the other fields go out as zeros.
#pragma pack(push, 1)
struct Nic509CardInitRecord {
  uint16_t ioAddress;       // filled by the driver
  uint16_t interrupt;       // filled by the driver
  uint16_t transceiver;     // media word: 0 10-Base-T, 0xC000 coax, other auxiliary port
  uint8_t station[6];       // filled by the driver
  uint32_t owner;
  uint16_t reserved16;
  uint32_t put;
  uint32_t get;
  uint32_t slotCount;       // ring size asked for
  uint32_t slots;
  uint32_t multicastNeeded; // addresses the host will add
  uint8_t reserved[32];
  uint32_t lostFrames;
  uint8_t reserved2[8];
  uint32_t mutex;
  uint32_t control;
  uint32_t receive;
  uint32_t transmit;
  uint32_t thread;
  uint32_t frameArrived;
  uint32_t slotFreed;
  uint32_t ownerWake;
  uint32_t threadEnded;
  uint32_t stop;
};
#pragma pack(pop)

static_assert(sizeof(Nic509CardInitRecord) == 122, "the 3C509 driver's CARDINIT record");
static_assert(offsetof(Nic509CardInitRecord, owner) == 12 && offsetof(Nic509CardInitRecord, reserved16) == 16 &&
                  offsetof(Nic509CardInitRecord, put) == 18 && offsetof(Nic509CardInitRecord, slotCount) == 26 &&
                  offsetof(Nic509CardInitRecord, slots) == 30 && offsetof(Nic509CardInitRecord, multicastNeeded) == 34 &&
                  offsetof(Nic509CardInitRecord, lostFrames) == 70 && offsetof(Nic509CardInitRecord, mutex) == 82 &&
                  offsetof(Nic509CardInitRecord, threadEnded) == 114 && offsetof(Nic509CardInitRecord, stop) == 118,
              "offsets of the 3C509 driver's contract");
