// Driver set-up that needs no kernel: the PCI scan for supported cards,
// the board keys' parameters with their defaults and limits, and the
// assignment of configured boards to the cards found.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr uint32_t NIC_MAX_BOARDS = 9;
constexpr uint32_t NIC_MAX_PCI_BUSES = 50;
constexpr uint16_t NIC_VENDOR_3COM = 0x10B7;

struct NicFoundFunction {
  uint32_t bus;
  uint32_t slotNumber;  // function x 32 + device
  uint16_t subsystemId;
  uint8_t revision;
  bool taken;
};

struct NicBoardConfig {
  bool slotSpecified;   // PciSlot was given
  bool busSpecified;    // PciBus was given
  uint32_t pciBus;
  uint32_t pciSlot;
  bool assigned;
  uint32_t foundIndex;
  bool notFound;
};

struct NicDriverContext {
  bool breakOnEntry;
  bool allowBoardNotFound;
  bool deviceCreated;
  uint32_t pciBusCount;
  NicFoundFunction found[NIC_MAX_BOARDS];
  uint32_t foundCount;
  NicBoardConfig boards[NIC_MAX_BOARDS];
  uint32_t boardCount;
};

// PCI configuration space as the platform reports it.
struct NicPciAccess {
  void* context;
  bool (*BusPresent)(void* context, uint32_t bus);
  uint32_t (*ReadConfig)(void* context, uint32_t bus, uint32_t slotNumber, uint32_t offset);
};

// One registry value: absent, or its DWORD.
struct NicRegistryValue {
  bool present;
  uint32_t value;
};

struct NicBoardParams {
  NicRegistryValue pciBus;
  NicRegistryValue pciSlot;
  NicRegistryValue multicastListSize;
  NicRegistryValue mediaTransceiver;
  NicRegistryValue frameDeferMode;
  NicRegistryValue fullDuplexEnable;
};

struct NicBoardSettings {
  uint32_t multicastListSize;
  uint16_t mediaTransceiver;
  uint32_t frameDeferMode;
  bool fullDuplex;
};

bool NicSupportedId(uint16_t id);

// Fills context->found and pciBusCount; returns an NT status.
uint32_t NicGetHardwareInfo(NicDriverContext* context, const NicPciAccess* pci);

// Reads board n's key; false when the key is missing.
typedef bool (*NicReadBoardKey)(void* context, uint32_t board, NicBoardParams* params);

// Reads the consecutive board keys from Board0 (NicGetDeviceSettings):
// STATUS_NO_SUCH_DEVICE without Board0.
uint32_t NicGetDeviceSettings(NicDriverContext* context, NicReadBoardKey read, void* readContext);

NicBoardSettings NicGetDeviceParams(const NicBoardParams* params);

// Creates board `board`'s device on found function `foundIndex`; returns an
// NT status, with NIC_RESOURCE_CONFLICT_BIT set for a resource conflict.
typedef uint32_t (*NicCreateDeviceRoutine)(void* context, uint32_t board, uint32_t foundIndex);

uint32_t NicAssignAndOpen(NicDriverContext* context, NicCreateDeviceRoutine create, void* createContext);

// The offset of the last component of a registry path (after its last
// backslash), in UTF-16 units.
size_t NicServiceNameStart(const uint16_t* path, size_t length);
