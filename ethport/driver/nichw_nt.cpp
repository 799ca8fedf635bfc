// The product driver's hardware: PCI configuration through the HAL, the
// claimed port, interrupt and memory resources, the interrupt object and
// DPC, bus-master DMA adapters and common buffers, the system tick.
#include "ethport/driver/nicdevice.h"

// Legacy HAL routines that the headers leave out where wdm.h is included.
extern "C" {
NTHALAPI NTSTATUS NTAPI HalAssignSlotResources(PUNICODE_STRING RegistryPath, PUNICODE_STRING DriverClassName,
                                               PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT DeviceObject,
                                               INTERFACE_TYPE BusType, ULONG BusNumber, ULONG SlotNumber,
                                               PCM_RESOURCE_LIST* AllocatedResources);
NTHALAPI ULONG NTAPI HalGetInterruptVector(INTERFACE_TYPE InterfaceType, ULONG BusNumber, ULONG BusInterruptLevel,
                                           ULONG BusInterruptVector, PKIRQL Irql, PKAFFINITY Affinity);
}

namespace {
// 126 pages of 4096 bytes, far above one frame. The adapter request passes it on, and the number
// of map registers offered depends on it.
constexpr ULONG MAX_TRANSFER = 0x7E000;

NicDevice* DeviceOf(void* context) { return static_cast<NicDevice*>(context); }

// Registers: port I/O, or memory where the port range translated to it.
uint8_t Read8(void* c, uint32_t offset) {
  NicDevice* d = DeviceOf(c);
  // With port I/O, portBase is a port number held in a pointer and must not be dereferenced. The
  // two macro families hide that difference, so all register access has to go through these six
  // routines.
  return d->portMapped ? READ_REGISTER_UCHAR(d->portBase + offset) : READ_PORT_UCHAR(d->portBase + offset);
}
uint16_t Read16(void* c, uint32_t offset) {
  NicDevice* d = DeviceOf(c);
  auto* at = reinterpret_cast<PUSHORT>(d->portBase + offset);
  return d->portMapped ? READ_REGISTER_USHORT(at) : READ_PORT_USHORT(at);
}
uint32_t Read32(void* c, uint32_t offset) {
  NicDevice* d = DeviceOf(c);
  auto* at = reinterpret_cast<PULONG>(d->portBase + offset);
  return d->portMapped ? READ_REGISTER_ULONG(at) : READ_PORT_ULONG(at);
}
void Write8(void* c, uint32_t offset, uint8_t value) {
  NicDevice* d = DeviceOf(c);
  if (d->portMapped) WRITE_REGISTER_UCHAR(d->portBase + offset, value);
  else WRITE_PORT_UCHAR(d->portBase + offset, value);
}
void Write16(void* c, uint32_t offset, uint16_t value) {
  NicDevice* d = DeviceOf(c);
  auto* at = reinterpret_cast<PUSHORT>(d->portBase + offset);
  if (d->portMapped) WRITE_REGISTER_USHORT(at, value);
  else WRITE_PORT_USHORT(at, value);
}
void Write32(void* c, uint32_t offset, uint32_t value) {
  NicDevice* d = DeviceOf(c);
  auto* at = reinterpret_cast<PULONG>(d->portBase + offset);
  if (d->portMapped) WRITE_REGISTER_ULONG(at, value);
  else WRITE_PORT_ULONG(at, value);
}

// Interrupt.
struct SyncCall {
  NicSyncRoutine routine;
  NicCard* card;
  void* argument;
};
// The card's routines return nothing, so this wrapper supplies the BOOLEAN that
// KeSynchronizeExecution expects; SyncWithIsr ignores it.
BOOLEAN NTAPI RunSynchronized(PVOID context) {
  SyncCall* call = static_cast<SyncCall*>(context);
  call->routine(call->card, call->argument);
  return TRUE;
}
void SyncWithIsr(void* c, NicSyncRoutine routine, NicCard* card, void* argument) {
  NicDevice* d = DeviceOf(c);
  SyncCall call = {routine, card, argument};
  if (d->interrupt != nullptr) {
    // Runs the routine at the interrupt's IRQL under its spin lock, so it cannot overlap Isr on
    // any processor. It must be short and touch no paged memory. The call returns after the
    // routine has run, so the context can live on this stack.
    KeSynchronizeExecution(d->interrupt, RunSynchronized, &call);
  } else {
    routine(card, argument);  // not connected yet: nothing to hold off
  }
}
// Queuing a DPC that is already queued does nothing, so one run may stand for several interrupts
// and has to handle all the work it finds.
void QueueDpc(void* c) { KeInsertQueueDpc(&DeviceOf(c)->dpc, nullptr, nullptr); }

// The line is shared. FALSE tells the kernel that this card did not interrupt, so the other
// handlers on the line get their turn.
BOOLEAN NTAPI Isr(PKINTERRUPT, PVOID context) { return NicInterruptService(&DeviceOf(context)->card) ? TRUE : FALSE; }

// DMA.
void FlushRxBuffer(void* c, uint32_t) { KeFlushIoBuffers(DeviceOf(c)->rxMdl, TRUE, TRUE); }

// Keeping the registers frees the channel for the next request while this write's mapping stays in
// place until ReleaseWriteMapping frees it. With no write left to own them, the registers are
// released together with the channel.
IO_ALLOCATION_ACTION NTAPI AdapterControl(PDEVICE_OBJECT, PIRP, PVOID mapRegisterBase, PVOID context) {
  return NicAdapterGranted(DeviceOf(context), mapRegisterBase) ? DeallocateObjectKeepRegisters : DeallocateObject;
}

void AllocateWriteChannel(void* c, NicRequest* request, uint32_t mapRegisters) {
  NicDevice* d = DeviceOf(c);
  // Stored before the request because the grant can run inside AllocateAdapterChannel. The flag
  // below tells NicAdapterGranted about that case: the write lock is already held, and taking it
  // again would deadlock. If the grant is queued instead, this routine returns with the flag
  // cleared and the later callback takes the lock itself.
  NicRequestOf(request)->mapRegisters = mapRegisters;
  d->inAllocateChannel = true;
  NTSTATUS status = d->txAdapter->DmaOperations->AllocateAdapterChannel(d->txAdapter, d->deviceObject, mapRegisters,
                                                                        AdapterControl, d);
  // On failure the callback does not run, so the write is pushed on from here. With a count of 0,
  // MapWritePiece yields length 0 and ReleaseWriteMapping does nothing.
  if (!NT_SUCCESS(status)) {
    // No channel: the write ends with nothing mapped.
    NicRequestOf(request)->mapRegisters = 0;
    NicAdapterControlWrite(&d->card);
  }
  d->inAllocateChannel = false;
}

// On entry length holds the bytes still wanted, on return the bytes this piece covers, so the
// caller advances by it and asks again. A 1514-byte frame starting at page offset 3000 may come
// back as 1096 bytes and then 418, where its two pages are not adjacent.
uint32_t MapWritePiece(void* c, NicRequest* request, uint32_t offset, uint32_t* length) {
  NicDevice* d = DeviceOf(c);
  NicIrpRequest* record = NicRequestOf(request);
  if (record->mapRegisters == 0) {
    *length = 0;
    return 0;
  }
  PMDL mdl = record->irp->MdlAddress;
  // MapTransfer wants a ULONG pointer, a different type from uint32_t pointer, hence the local
  // copy in and out.
  ULONG piece = *length;
  // The MDL's virtual address serves only as an index into the MDL and is not dereferenced, so it
  // need not be valid in the current process.
  PHYSICAL_ADDRESS address = d->txAdapter->DmaOperations->MapTransfer(
      d->txAdapter, mdl, record->mapRegisterBase, static_cast<PCHAR>(MmGetMdlVirtualAddress(mdl)) + offset, &piece,
      TRUE);
  *length = piece;
  // The low half is the whole address, because GetAdapter declares a device with 32-bit addresses.
  return address.LowPart;
}

void ReleaseWriteMapping(void* c, NicRequest* request) {
  NicDevice* d = DeviceOf(c);
  NicIrpRequest* record = NicRequestOf(request);
  // Also makes a repeated release harmless, since the count is set to 0 at the end.
  if (record->mapRegisters == 0) return;
  PMDL mdl = record->irp->MdlAddress;
  // Flushing has to come before the registers are freed, as it still works through them.
  d->txAdapter->DmaOperations->FlushAdapterBuffers(d->txAdapter, mdl, record->mapRegisterBase,
                                                   MmGetMdlVirtualAddress(mdl), request->length, TRUE);
  d->txAdapter->DmaOperations->FreeMapRegisters(d->txAdapter, record->mapRegisterBase, record->mapRegisters);
  record->mapRegisters = 0;
}

// PCI.
NTSTATUS NTAPI NothingFound(PVOID, PUNICODE_STRING, INTERFACE_TYPE, ULONG, PKEY_VALUE_FULL_INFORMATION*, CONFIGURATION_TYPE,
                      ULONG, PKEY_VALUE_FULL_INFORMATION*, CONFIGURATION_TYPE, ULONG, PKEY_VALUE_FULL_INFORMATION*) {
  return STATUS_SUCCESS;
}
bool BusPresent(void*, uint32_t bus) {
  INTERFACE_TYPE type = PCIBus;
  ULONG number = bus;
  // With null controller and peripheral types the query is for the bus alone, so its status tells
  // whether that bus exists. The callback has nothing to collect and just reports success.
  return NT_SUCCESS(IoQueryDeviceDescription(&type, &number, nullptr, nullptr, nullptr, nullptr, NothingFound, nullptr));
}
uint32_t ReadConfig(void*, uint32_t bus, uint32_t slot, uint32_t offset) {
  ULONG value = 0xFFFFFFFF;
  // A short count is a failure too: the HAL returns 2 for an empty slot. All ones is what PCI
  // itself reads from an absent device, so the scan needs just one test.
  if (HalGetBusDataByOffset(PCIConfiguration, bus, slot, &value, offset, sizeof value) != sizeof value) {
    return 0xFFFFFFFF;
  }
  return value;
}
const NicPciAccess PCI = {nullptr, BusPresent, ReadConfig};

// Time.
uint64_t TickCount(void*) {
  LARGE_INTEGER ticks;
  KeQueryTickCount(&ticks);
  return static_cast<uint64_t>(ticks.QuadPart);
}
// The increment is in units of 100 ns: 156250 gives 15625 microseconds. The division drops any
// remainder.
uint32_t TickMicroseconds(void*) { return KeQueryTimeIncrement() / 10; }
// At DISPATCH_LEVEL the clock interrupt still gets in and the tick moves. Above it that is not
// assured, and a wait on the tick might not end.
bool TickCanAdvance(void*) { return KeGetCurrentIrql() <= DISPATCH_LEVEL; }
// One global slot, so raise and lower have to come in pairs and must not nest. Load calibrates
// once, during driver entry.
KIRQL gCalibrationIrql;
void RaiseForCalibration(void*, bool raise) {
  if (raise) KeRaiseIrql(DISPATCH_LEVEL, &gCalibrationIrql);
  else KeLowerIrql(gCalibrationIrql);
}
// Holds the processor for the whole time, so it suits only short waits.
void Stall(void*, uint32_t microseconds) { KeStallExecutionProcessor(microseconds); }
const NicTimeSource TIME = {nullptr, TickCount, TickMicroseconds, TickCanAdvance, RaiseForCalibration, Stall};

NTSTATUS DriverStart(NicDriver*) { return STATUS_SUCCESS; }
void DriverStop(NicDriver*) {}
const NicPciAccess* Pci(NicDriver*) { return &PCI; }

// Sets the seam's entries alone; NicFillPlatform clears the table before this and adds the locks
// and request handling after it.
void FillPlatform(NicDevice*, NicPlatform* platform) {
  platform->Read8 = Read8;
  platform->Read16 = Read16;
  platform->Read32 = Read32;
  platform->Write8 = Write8;
  platform->Write16 = Write16;
  platform->Write32 = Write32;
  platform->SyncWithIsr = SyncWithIsr;
  platform->QueueDpc = QueueDpc;
  platform->FlushRxBuffer = FlushRxBuffer;
  platform->AllocateWriteChannel = AllocateWriteChannel;
  platform->MapWritePiece = MapWritePiece;
  platform->ReleaseWriteMapping = ReleaseWriteMapping;
}

// The HAL assigns the slot's resources under claimPath and returns them as a list. The ports are
// then translated for the processor, and the interrupt for the kernel. A failure of the assignment
// itself returns before resourcesClaimed is set, so there is nothing to release.
NTSTATUS ClaimResources(NicDevice* d) {
  PCM_RESOURCE_LIST list = nullptr;
  NTSTATUS status = HalAssignSlotResources(&d->claimPath, nullptr, d->driver->driverObject, d->deviceObject, PCIBus,
                                           d->found->bus, d->found->slotNumber, &list);
  if (!NT_SUCCESS(status)) {
    return status | NIC_RESOURCE_CONFLICT_BIT;
  }
  PHYSICAL_ADDRESS port = {};
  PHYSICAL_ADDRESS memory = {};
  bool havePort = false, haveInterrupt = false, haveMemory = false;
  PCM_PARTIAL_RESOURCE_LIST partial = &list->List[0].PartialResourceList;
  // If a type appears more than once, the last entry wins. Other types are skipped.
  for (ULONG i = 0; i < partial->Count; ++i) {
    PCM_PARTIAL_RESOURCE_DESCRIPTOR r = &partial->PartialDescriptors[i];
    switch (r->Type) {
      case CmResourceTypePort:
        port = r->u.Port.Start;
        d->portLength = r->u.Port.Length;
        havePort = true;
        break;
      case CmResourceTypeInterrupt:
        d->busLevel = r->u.Interrupt.Level;
        d->busVector = r->u.Interrupt.Vector;
        haveInterrupt = true;
        break;
      case CmResourceTypeMemory:
        memory = r->u.Memory.Start;
        d->memoryLength = r->u.Memory.Length;
        haveMemory = true;
        break;
      default:
        break;
    }
  }
  // The HAL allocates the list and the caller owns it; what is needed has been copied out above.
  ExFreePool(list);
  d->resourcesClaimed = true;  // released by the caller's undo from here on
  if (!havePort || !haveInterrupt || !haveMemory) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  d->memoryBase = MmMapIoSpace(memory, d->memoryLength, MmNonCached);
  // Goes in as 1, meaning I/O space, and may come back as 0 on platforms that place the ports in
  // memory space. The branch below has to test the returned value.
  ULONG addressSpace = 1;
  PHYSICAL_ADDRESS translated;
  if (!HalTranslateBusAddress(PCIBus, d->found->bus, port, &addressSpace, &translated)) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (addressSpace == 0) {
    d->portBase = static_cast<PUCHAR>(MmMapIoSpace(translated, d->portLength, MmNonCached));
    d->portMapped = true;
  } else {
    d->portBase = reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(translated.QuadPart));
  }
  // Turns the bus's level and vector into the system vector, IRQL and processor set that
  // ConnectInterrupt passes on.
  d->vector = HalGetInterruptVector(PCIBus, d->found->bus, d->busLevel, d->busVector, &d->irql, &d->affinity);
  return d->portBase != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

void ReleaseResources(NicDevice* d) {
  // Only a mapped base may be unmapped; otherwise the pointer is a port number.
  if (d->portMapped && d->portBase != nullptr) MmUnmapIoSpace(d->portBase, d->portLength);
  if (d->memoryBase != nullptr) MmUnmapIoSpace(d->memoryBase, d->memoryLength);
  d->portBase = nullptr;
  d->memoryBase = nullptr;
  // An empty claim releases what the slot was given.
  BOOLEAN conflict = FALSE;
  CM_RESOURCE_LIST empty = {};
  IoReportResourceUsage(nullptr, d->driver->driverObject, nullptr, 0, d->deviceObject, &empty, sizeof empty, FALSE,
                        &conflict);
}

NTSTATUS ConnectInterrupt(NicDevice* d) {
  // Both IRQLs are the same because one vector is served, and with a null spin lock the interrupt
  // object uses its own. The line is level-triggered and shared. Isr may run before this call
  // returns, so the card and the DPC must be ready beforehand.
  return IoConnectInterrupt(&d->interrupt, Isr, d, nullptr, d->vector, d->irql, d->irql, LevelSensitive, TRUE,
                            d->affinity, FALSE);
}

void DisconnectInterrupt(NicDevice* d) {
  IoDisconnectInterrupt(d->interrupt);
  // Null sends SyncWithIsr back to its direct call, so card code that still runs does not use the
  // dead object.
  d->interrupt = nullptr;
}

// Grants the smaller of offer and wish: 17 offered for 63 wanted gives 17. If no adapter is
// returned, available stays 0 and the caller sees that as well.
PDMA_ADAPTER GetAdapter(NicDevice* d, ULONG wanted, ULONG* granted) {
  DEVICE_DESCRIPTION description = {};
  description.Version = DEVICE_DESCRIPTION_VERSION;
  // A bus master that does its own scatter-gather can take a frame in several pieces, which is
  // what lets MapWritePiece return less than it was asked for.
  description.Master = TRUE;
  description.ScatterGather = TRUE;
  description.Dma32BitAddresses = TRUE;
  description.InterfaceType = PCIBus;
  description.BusNumber = d->found->bus;
  description.MaximumLength = MAX_TRANSFER;
  ULONG available = 0;
  PDMA_ADAPTER adapter = IoGetDmaAdapter(nullptr, &description, &available);
  *granted = available < wanted ? available : wanted;
  return adapter;
}

NTSTATUS InitDma(NicDevice* d) {
  d->txAdapter = GetAdapter(d, NIC_TX_MAX_MAP_REGISTERS, &d->txMapRegisters);
  d->rxAdapter = GetAdapter(d, NIC_RX_MAX_MAP_REGISTERS, &d->rxMapRegisters);
  if (d->txAdapter == nullptr || d->rxAdapter == nullptr || d->txMapRegisters == 0 || d->rxMapRegisters == 0) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  d->txVirtual = d->txAdapter->DmaOperations->AllocateCommonBuffer(d->txAdapter, NIC_TX_BUFFER_SIZE, &d->txLogical, FALSE);
  // The ring shrinks with the grant: 64 registers give 64 slots of 1530 bytes, or 97,920 bytes.
  // The length is kept because freeing the buffer needs the same value.
  d->rxLength = d->rxMapRegisters * NIC_RX_SLOT_SIZE;
  d->rxVirtual = d->rxAdapter->DmaOperations->AllocateCommonBuffer(d->rxAdapter, d->rxLength, &d->rxLogical, FALSE);
  if (d->txVirtual == nullptr || d->rxVirtual == nullptr) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // Describes the whole ring for FlushRxBuffer, which flushes all of it whatever slot it is given.
  // A common buffer is nonpaged, so the MDL is only built, not locked.
  d->rxMdl = IoAllocateMdl(d->rxVirtual, d->rxLength, FALSE, FALSE, nullptr);
  if (d->rxMdl == nullptr) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  MmBuildMdlForNonPagedPool(d->rxMdl);
  // Cleared before the ring is attached, so that no leftover bits can pass for a completed frame.
  RtlZeroMemory(d->rxVirtual, d->rxLength);
  if (!NicAttachRing(&d->card, static_cast<uint8_t*>(d->rxVirtual), d->rxLogical.LowPart, d->rxMapRegisters,
                     static_cast<uint8_t*>(d->txVirtual), d->txLogical.LowPart, d->txMapRegisters)) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  return STATUS_SUCCESS;
}

void DeinitDma(NicDevice* d) {
  // The MDL describes the receive buffer and goes first. Each buffer is freed through its own
  // adapter, so the adapters are put back last. Nulling the pointers makes a second call do
  // nothing.
  if (d->rxMdl != nullptr) IoFreeMdl(d->rxMdl);
  if (d->rxVirtual != nullptr)
    d->rxAdapter->DmaOperations->FreeCommonBuffer(d->rxAdapter, d->rxLength, d->rxLogical, d->rxVirtual, FALSE);
  if (d->txVirtual != nullptr)
    d->txAdapter->DmaOperations->FreeCommonBuffer(d->txAdapter, NIC_TX_BUFFER_SIZE, d->txLogical, d->txVirtual, FALSE);
  if (d->rxAdapter != nullptr) d->rxAdapter->DmaOperations->PutDmaAdapter(d->rxAdapter);
  if (d->txAdapter != nullptr) d->txAdapter->DmaOperations->PutDmaAdapter(d->txAdapter);
  d->rxMdl = nullptr;
  d->rxVirtual = nullptr;
  d->txVirtual = nullptr;
  d->rxAdapter = nullptr;
  d->txAdapter = nullptr;
}
}  // namespace

// Filled by position, so the order has to match NicHwOps. Several entries share a signature, among
// them ClaimResources, ConnectInterrupt and InitDma, and swapping those would still compile. The
// two nulls mean that there is no device of its own: the dispatch code tests the first and so does
// not reach the second.
const NicHwOps NicHardware = {DriverStart,       DriverStop,       Pci,        &TIME,
                              FillPlatform,      ClaimResources,   ReleaseResources,
                              ConnectInterrupt,  DisconnectInterrupt, InitDma,  DeinitDma,
                              nullptr,           nullptr};
