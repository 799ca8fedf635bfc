// Control codes of the simulated build's side device, "\\.\" plus the
// service name and "Sim": frames injected on the wire and captured from
// it, and the link partner of a card. Test instruments only.
#pragma once
#include <stdint.h>

constexpr uint32_t SIM_ETH_IOCTL_INJECT = 0x222400;   // in: one frame
constexpr uint32_t SIM_ETH_IOCTL_CAPTURE = 0x222404;  // out (1536): the oldest frame seen, or 0 bytes
constexpr uint32_t SIM_ETH_IOCTL_PARTNER = 0x222408;  // in: SimEthPartnerRecord
constexpr uint32_t SIM_ETH_IOCTL_SECURITY = 0x22240C; // in: u32 board; out: its device's access list
// Past the nic509 side codes of 0x222410 on:
// in: u32 board; out: u32, its device object's characteristics.
constexpr uint32_t SIM_ETH_IOCTL_CHARACTERISTICS = 0x222440;
// in: u32 board, then a UTF-16 name (at most SIM_ETH_NAME_MAX characters);
// out: u32, the status with which board's create routine answers an open of
// that name below its device (an accepted open is closed again at once).
constexpr uint32_t SIM_ETH_IOCTL_CREATE = 0x222444;
constexpr uint32_t SIM_ETH_NAME_MAX = 64;
constexpr uint32_t SIM_ETH_CAPTURE_MAX = 1536;

struct SimEthPartnerRecord {
  uint32_t function;   // index in the service's list of simulated functions
  uint32_t abilities;  // 0: no partner
};

// One simulated PCI function, as the service's Parameters value
// "SimulatedFunctions" (REG_BINARY) lists them.
struct SimEthFunctionRecord {
  uint32_t bus;
  uint32_t slotNumber;  // function x 32 + device
  uint32_t deviceId;
  uint32_t subsystemId;
};

static_assert(sizeof(SimEthPartnerRecord) == 8, "the partner record crosses into the driver");
static_assert(sizeof(SimEthFunctionRecord) == 16, "the registry value's records");
