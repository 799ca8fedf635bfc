// The NT side of ethport: the device extension (the card context), the
// driver's own record, and the hardware seam that the product driver fills
// with the HAL and the simulated build with the simulated card.
#pragma once
#include <ntddk.h>

#include "ethport/card/nicboards.h"
#include "ethport/card/niccard.h"

constexpr ULONG NIC_POOL_TAG = 'tpHE';
constexpr ULONG NIC_MAX_PIECES = NIC_TX_MAX_MAP_REGISTERS + 1;

struct NicDriver;

// A read or write request as the glue keeps it, beside its IRP.
struct NicIrpRequest {
  NicRequest request;
  PIRP irp;
  struct NicDevice* device;
  PVOID mapRegisterBase;
  ULONG mapRegisters;
  ULONG pieces;
  uint32_t pieceBus[NIC_MAX_PIECES];  // the simulated bus's mappings
};

struct NicDevice {
  NicCard card;
  NicPlatform platform;
  NicCardLocation location;
  ULONG board;
  NicDriver* driver;
  const NicFoundFunction* found;
  PDEVICE_OBJECT deviceObject;
  UNICODE_STRING dosName;
  WCHAR dosNameBuffer[80];
  UNICODE_STRING claimPath;
  LONG openCount;
  KSPIN_LOCK locks[3];
  KIRQL lockIrql[3];

  // Resources.
  bool resourcesClaimed;
  PUCHAR portBase;
  bool portMapped;          // the port range is memory space
  ULONG portLength;
  PVOID memoryBase;
  ULONG memoryLength;
  ULONG busVector;
  ULONG busLevel;
  ULONG vector;
  KIRQL irql;
  KAFFINITY affinity;
  PKINTERRUPT interrupt;
  bool interruptConnected;
  KDPC dpc;

  // DMA.
  PDMA_ADAPTER txAdapter;
  PDMA_ADAPTER rxAdapter;
  ULONG txMapRegisters;
  ULONG rxMapRegisters;
  PVOID rxVirtual;
  PHYSICAL_ADDRESS rxLogical;
  ULONG rxLength;
  PMDL rxMdl;
  PVOID txVirtual;
  PHYSICAL_ADDRESS txLogical;
  bool dmaReady;
  bool inAllocateChannel;

  void* hw;                 // the seam's own state
};

struct NicDriver {
  NicDriverContext context;
  PDRIVER_OBJECT driverObject;
  UNICODE_STRING registryPath;
  UNICODE_STRING serviceName;   // within registryPath
  NicDevice* devices[NIC_MAX_BOARDS];
};

// The hardware seam: one table per build of the driver.
struct NicHwOps {
  NTSTATUS (*DriverStart)(NicDriver* driver);
  void (*DriverStop)(NicDriver* driver);
  const NicPciAccess* (*Pci)(NicDriver* driver);
  const NicTimeSource* time;
  // Fills the platform's register, interrupt and DMA entries.
  void (*FillPlatform)(NicDevice* device, NicPlatform* platform);
  NTSTATUS (*ClaimResources)(NicDevice* device);   // sets the conflict bit on a conflict
  void (*ReleaseResources)(NicDevice* device);
  NTSTATUS (*ConnectInterrupt)(NicDevice* device);
  void (*DisconnectInterrupt)(NicDevice* device);
  NTSTATUS (*InitDma)(NicDevice* device);          // adapters, common buffers, ring size
  void (*DeinitDma)(NicDevice* device);
  // A device of the seam's own (none in the product): its requests go to
  // DispatchOwn.
  bool (*OwnDevice)(PDEVICE_OBJECT object);
  NTSTATUS (*DispatchOwn)(PDEVICE_OBJECT object, PIRP irp);
};
extern const NicHwOps NicHardware;

// The glue's entry points for the seam.
// The adapter channel for the current write was granted; false when no
// write wants it any more (the caller frees the map registers).
bool NicAdapterGranted(NicDevice* device, PVOID mapRegisterBase);
NicIrpRequest* NicRequestOf(NicRequest* request);
