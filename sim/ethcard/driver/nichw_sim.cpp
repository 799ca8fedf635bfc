// The simulated build's hardware: the PCI functions listed in the service's
// registry, each a simulated 3C90x on one shared wire; an interrupt thread
// that lets the cards move frames and runs the ISR and then the DPC; common
// buffers and write mappings on the simulated bus; and a side device that
// injects and captures frames and sets link partners. The simulated 3C509
// cards (sim/nic509/) share the wire and the side device. A test
// instrument: the product driver links none of it.
#include <ntifs.h>

#include "ethport/driver/nicdevice.h"
#include "ethport/driver/nicregistry.h"
#include "sim/ethcard/driver/simcontrol.h"
#include "sim/ethcard/simethcard.h"
#include "sim/nic509/driver/nic509dev.h"

namespace {
constexpr uint32_t RING_SIZE = 32;
constexpr uint32_t CAPTURE_DEPTH = 64;
// Bounds the rounds Service gives one card, so that a card which does not come to rest cannot hold
// the interrupt thread; what is left waits for the next pass.
constexpr uint32_t SERVICE_ROUNDS = 256;

// One claimed function's simulated card, reached from the driver through NicDevice::hw. function
// is its index in SimState::functions and devices; a bus address of zero means that buffer is not
// mapped.
struct SimDevice {
  SimEthCard card;
  uint32_t function;
  bool dpcQueued;
  bool connected;
  uint32_t rxBus;
  uint32_t txBus;
};

struct Captured {
  uint16_t length;
  uint8_t data[SIM_ETH_CAPTURE_MAX];
};

// The whole simulation, made by DriverStart and freed by DriverStop. wireLock guards the capture
// ring and the DMA map as well as the wire; isrLock stands for the interrupt's lock; serviceLock
// covers changes to connected and is held for a whole service pass. Service takes isrLock inside
// serviceLock, so code holding isrLock must not take serviceLock.
struct SimState {
  SimEthWire wire;
  SimEthDma dma;
  KSPIN_LOCK wireLock;
  KIRQL wireIrql;
  KSPIN_LOCK isrLock;
  KSPIN_LOCK serviceLock;
  SimEthFunctionRecord functions[NIC_MAX_BOARDS];
  uint32_t functionCount;
  uint32_t busCount;
  SimDevice* devices[NIC_MAX_BOARDS];
  NicDevice* connected[NIC_MAX_BOARDS];
  HANDLE thread;
  KEVENT wake;
  volatile LONG stop;
  PDEVICE_OBJECT control;
  UNICODE_STRING controlLink;
  WCHAR controlLinkBuffer[80];
  Captured capture[CAPTURE_DEPTH];
  uint32_t captureHead;
  uint32_t captureCount;
  LARGE_INTEGER lastService;
  LARGE_INTEGER frequency;
};

SimState* gSim;

// The context of the register and DMA callbacks is the NicDevice. SimOf follows its hw, which is
// set from ClaimResources to ReleaseResources, so it must not be used outside that span.
NicDevice* DeviceOf(void* context) { return static_cast<NicDevice*>(context); }
SimDevice* SimOf(void* context) { return static_cast<SimDevice*>(DeviceOf(context)->hw); }

void WireLock(void* context) {
  SimState* sim = static_cast<SimState*>(context);
  KIRQL irql;
  // The old IRQL goes into a local first, because the acquire may store it before the lock is
  // owned; writing wireIrql directly could overwrite the holder's value.
  KeAcquireSpinLock(&sim->wireLock, &irql);
  sim->wireIrql = irql;
}
void WireUnlock(void* context) {
  SimState* sim = static_cast<SimState*>(context);
  KeReleaseSpinLock(&sim->wireLock, sim->wireIrql);
}

// Frames on the wire are kept for the side device (the oldest go first
// when nobody collects them). Called under the wire's lock.
void Capture(SimState* sim, const uint8_t* frame, uint32_t length) {
  // A full ring gives up its oldest frame. With captureHead 63 and captureCount 64, the head wraps
  // to 0 and the count drops to 63, so the new frame lands in slot (0 + 63) % 64 = 63, the one
  // just freed.
  if (sim->captureCount == CAPTURE_DEPTH) {
    sim->captureHead = (sim->captureHead + 1) % CAPTURE_DEPTH;
    --sim->captureCount;
  }
  Captured& slot = sim->capture[(sim->captureHead + sim->captureCount) % CAPTURE_DEPTH];
  slot.length = static_cast<uint16_t>(length > SIM_ETH_CAPTURE_MAX ? SIM_ETH_CAPTURE_MAX : length);
  RtlCopyMemory(slot.data, frame, slot.length);
  ++sim->captureCount;
}

// A frame a 3C90x card sent: the 3C509 cards hear it too.
void Tap(void* context, const uint8_t* frame, uint32_t length) {
  Capture(static_cast<SimState*>(context), frame, length);
  Nic509SimHear(frame, length);
}

// The event is auto-reset, so several wakes before the thread waits merge into one. That loses no
// work, since a pass serves every connected card.
void Wake() { KeSetEvent(&gSim->wake, IO_NO_INCREMENT, FALSE); }

// A frame a 3C509 card sent: the 3C90x cards and the tap have it.
void Send509(void* context, const uint8_t* frame, uint32_t length) {
  SimState* sim = static_cast<SimState*>(context);
  SimEthInject(&sim->wire, frame, length);
  WireLock(sim);
  Capture(sim, frame, length);
  WireUnlock(sim);
  Wake();
}

// Registers.
uint8_t Read8(void* c, uint32_t offset) { return static_cast<uint8_t>(SimEthRead(&SimOf(c)->card, offset, 1)); }
uint16_t Read16(void* c, uint32_t offset) { return static_cast<uint16_t>(SimEthRead(&SimOf(c)->card, offset, 2)); }
uint32_t Read32(void* c, uint32_t offset) { return SimEthRead(&SimOf(c)->card, offset, 4); }
// Any register write may give the card work (a DPD hand-over also writes
// the Countdown): the interrupt thread looks at once.
void Write8(void* c, uint32_t offset, uint8_t value) {
  SimEthWrite(&SimOf(c)->card, offset, 1, value);
  Wake();
}
void Write16(void* c, uint32_t offset, uint16_t value) {
  SimEthWrite(&SimOf(c)->card, offset, 2, value);
  Wake();
}
void Write32(void* c, uint32_t offset, uint32_t value) {
  SimEthWrite(&SimOf(c)->card, offset, 4, value);
  Wake();
}

// The interrupt's lock: the ISR runs under it in the interrupt thread.
void SyncWithIsr(void*, NicSyncRoutine routine, NicCard* card, void* argument) {
  KIRQL irql;
  KeAcquireSpinLock(&gSim->isrLock, &irql);
  routine(card, argument);
  KeReleaseSpinLock(&gSim->isrLock, irql);
}
// Just sets a flag; Service runs the DPC after the ISR's lock is released. Several requests before
// that make one run, as with a real DPC object.
void QueueDpc(void* c) { SimOf(c)->dpcQueued = true; }

void FlushRxBuffer(void*, uint32_t) {}

void AllocateWriteChannel(void* c, NicRequest* request, uint32_t mapRegisters) {
  NicDevice* device = DeviceOf(c);
  NicRequestOf(request)->mapRegisters = mapRegisters;
  // The grant is immediate: the callback runs inside this call, with no wait for map registers.
  // That is why mapRegisters is stored beforehand; the flag marks the span in which the callback
  // is nested here.
  device->inAllocateChannel = true;
  (void)NicAdapterGranted(device, nullptr);
  device->inAllocateChannel = false;
}

// Maps one piece of a write, ending it at the page boundary, and shortens *length to what was
// mapped. With 4096-byte pages, pageOffset 3840 and 1000 bytes to go, the first piece is 256
// bytes; at offset 256 the remainder is 0, a whole page is open and the last 744 bytes fit. A
// return of zero with *length zero means no piece was mapped.
uint32_t MapWritePiece(void*, NicRequest* request, uint32_t offset, uint32_t* length) {
  NicIrpRequest* record = NicRequestOf(request);
  uint32_t page = NIC_PAGE_SIZE - (request->pageOffset + offset) % NIC_PAGE_SIZE;
  if (*length > page) *length = page;
  if (record->pieces == NIC_MAX_PIECES) {
    *length = 0;
    return 0;
  }
  WireLock(gSim);
  uint32_t bus = SimEthDmaMap(&gSim->dma, request->buffer + offset, *length);
  WireUnlock(gSim);
  if (bus == 0) {
    *length = 0;
    return 0;
  }
  record->pieceBus[record->pieces++] = bus;
  return bus;
}

void ReleaseWriteMapping(void*, NicRequest* request) {
  NicIrpRequest* record = NicRequestOf(request);
  WireLock(gSim);
  for (ULONG i = 0; i < record->pieces; ++i) SimEthDmaUnmap(&gSim->dma, record->pieceBus[i]);
  WireUnlock(gSim);
  // The count goes back to zero so that a second release unmaps nothing and the record can take
  // new pieces.
  record->pieces = 0;
}

// PCI: the listed functions.
bool BusPresent(void*, uint32_t bus) { return bus < gSim->busCount; }
// Answers three dwords of a listed function. slotNumber holds the PCI device in its low five bits
// and the function above them. The ID dword matches on the device alone, the other two on the full
// number: a record with slotNumber 0x23 answers offset 0 at slot 3, and offsets 8 and 0x2C at slot
// 0x23.
uint32_t ReadConfig(void*, uint32_t bus, uint32_t slot, uint32_t offset) {
  for (uint32_t i = 0; i < gSim->functionCount; ++i) {
    const SimEthFunctionRecord& f = gSim->functions[i];
    if (f.bus != bus) continue;
    if (offset == 0 && (f.slotNumber & 0x1F) == slot) return NIC_VENDOR_3COM | (f.deviceId << 16);
    if (f.slotNumber != slot) continue;
    if (offset == 0x2C) return NIC_VENDOR_3COM | (f.subsystemId << 16);
    if (offset == 8) return 0x02000030;
  }
  return 0xFFFFFFFF;
}
const NicPciAccess PCI = {nullptr, BusPresent, ReadConfig};

// Time: a millisecond tick from the performance counter.
uint64_t TickCount(void*) {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now = KeQueryPerformanceCounter(&frequency);
  // Counts per millisecond come first: at 10,000,000 counts a second that is 10,000, so a counter
  // of 25,000,000 gives tick 2500. A frequency below 1000 would make the divisor zero.
  return static_cast<uint64_t>(now.QuadPart) / static_cast<uint64_t>(frequency.QuadPart / 1000);
}
uint32_t TickMicroseconds(void*) { return 1000; }
bool TickCanAdvance(void*) { return true; }
void RaiseForCalibration(void*, bool) {}
void Stall(void*, uint32_t microseconds) { KeStallExecutionProcessor(microseconds); }
const NicTimeSource TIME = {nullptr, TickCount, TickMicroseconds, TickCanAdvance, RaiseForCalibration, Stall};

// Lets one card move frames and serves its interrupt until it rests.
void Service(NicDevice* device, uint32_t elapsed) {
  SimDevice* sim = static_cast<SimDevice*>(device->hw);
  // Time is given once, before the rounds, so that repeated rounds do not count it twice.
  SimEthAdvance(&sim->card, elapsed);
  for (uint32_t round = 0; round < SERVICE_ROUNDS; ++round) {
    bool moved = SimEthRun(&sim->card);
    KIRQL irql;
    // The line is sampled and the ISR run under one hold of the lock, so a SyncWithIsr routine
    // cannot change the card between the two.
    KeAcquireSpinLock(&gSim->isrLock, &irql);
    bool line = SimEthInterruptLine(&sim->card);
    if (line) NicInterruptService(&device->card);
    KeReleaseSpinLock(&gSim->isrLock, irql);
    bool dpc = sim->dpcQueued;
    // Cleared before the DPC runs, so a request made during the DPC stays set for the next round.
    sim->dpcQueued = false;
    if (dpc) NicDpcForIsr(&device->card);
    // The card rests when a round moved no frame, found the line low and had no DPC to run.
    // Otherwise another round follows, because the ISR or DPC may have given the card new work.
    if (!moved && !line && !dpc) return;
  }
}

void NTAPI InterruptThread(PVOID) {
  gSim->lastService = KeQueryPerformanceCounter(&gSim->frequency);
  while (InterlockedCompareExchange(&gSim->stop, 0, 0) == 0) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -10000;  // the cards poll their descriptors each millisecond
    KeWaitForSingleObject(&gSim->wake, Executive, KernelMode, FALSE, &timeout);
    LARGE_INTEGER now = KeQueryPerformanceCounter(nullptr);
    // Microseconds since the last pass: 20,000 counts at 10,000,000 a second give 2000. Service
    // takes 32 bits, so a gap beyond about 71 minutes is clamped below.
    uint64_t elapsed = static_cast<uint64_t>(now.QuadPart - gSim->lastService.QuadPart) * 1000000 /
                       static_cast<uint64_t>(gSim->frequency.QuadPart);
    gSim->lastService = now;
    KIRQL irql;
    // Held over the whole loop, so DisconnectInterrupt waits for the pass to end. It also puts the
    // cards, ISR and DPC at DISPATCH_LEVEL, where nothing they call may block.
    KeAcquireSpinLock(&gSim->serviceLock, &irql);
    for (NicDevice* device : gSim->connected) {
      if (device != nullptr) Service(device, elapsed > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(elapsed));
    }
    KeReleaseSpinLock(&gSim->serviceLock, irql);
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}

IO_COMPLETION_ROUTINE Completed;
NTSTATUS NTAPI Completed(PDEVICE_OBJECT, PIRP, PVOID done) {
  KeSetEvent(static_cast<PKEVENT>(done), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP stays ours
}

// A request of the given major function on this file object, sent to the
// device as the I/O manager would; its final status.
NTSTATUS SendFileRequest(PDEVICE_OBJECT device, UCHAR major, PFILE_OBJECT file) {
  PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MajorFunction = major;
  stack->FileObject = file;
  IoSetCompletionRoutine(irp, Completed, &done, TRUE, TRUE, TRUE);
  // done lives on this stack, so a pending IRP must be waited for before returning. Without
  // STATUS_PENDING the final status is already in the IRP.
  if (IoCallDriver(device, irp) == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  NTSTATUS status = irp->IoStatus.Status;
  IoFreeIrp(irp);
  return status;
}

// An open of `name` below the device: the create routine's answer.
NTSTATUS OpenBelow(NicDevice* device, PWCH name, USHORT bytes) {
  // A bare file object on the stack, not one of the object manager's: it is valid for the two
  // requests here, and the driver must not keep a pointer to it or reference it.
  FILE_OBJECT file;
  RtlZeroMemory(&file, sizeof file);
  file.Type = IO_TYPE_FILE;
  file.Size = sizeof file;
  file.DeviceObject = device->deviceObject;
  file.FileName = {bytes, bytes, name};
  NTSTATUS status = SendFileRequest(device->deviceObject, IRP_MJ_CREATE, &file);
  // A successful create is matched by a close, so the probe leaves no open behind; a refused
  // create gets none.
  if (NT_SUCCESS(status)) SendFileRequest(device->deviceObject, IRP_MJ_CLOSE, &file);
  return status;
}

// The device of the board whose number (a ULONG) begins the buffer; null
// for a board that has none.
NicDevice* ConnectedDevice(const uint8_t* buffer) {
  ULONG board = 0;
  RtlCopyMemory(&board, buffer, sizeof board);
  return board < NIC_MAX_BOARDS ? gSim->connected[board] : nullptr;
}

// The side device.
bool OwnDevice(PDEVICE_OBJECT object) {
  return gSim != nullptr && (object == gSim->control || Nic509SimOwns(object));
}

NTSTATUS DispatchOwn(PDEVICE_OBJECT object, PIRP irp) {
  if (object != gSim->control) return Nic509SimDispatch(object, irp);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  // Other major functions fall through to success, which is what lets the side device be opened
  // and closed.
  if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
      case SIM_ETH_IOCTL_INJECT:
        if (buffer == nullptr || in == 0 || in > SIM_ETH_WIRE_FRAME_MAX) {
          status = STATUS_INVALID_PARAMETER;
        } else {
          SimEthInject(&gSim->wire, buffer, in);
          Nic509SimHear(buffer, in);
          Wake();
        }
        break;
      case SIM_ETH_IOCTL_CAPTURE:
        // Room for the largest captured frame is demanded before one is taken, so a frame is not
        // removed and then cut. An empty ring answers success with zero bytes.
        if (buffer == nullptr || out < SIM_ETH_CAPTURE_MAX) {
          status = STATUS_INVALID_PARAMETER;
          break;
        }
        WireLock(gSim);
        if (gSim->captureCount > 0) {
          Captured& slot = gSim->capture[gSim->captureHead];
          RtlCopyMemory(buffer, slot.data, slot.length);
          information = slot.length;
          gSim->captureHead = (gSim->captureHead + 1) % CAPTURE_DEPTH;
          --gSim->captureCount;
        }
        WireUnlock(gSim);
        break;
      case SIM_ETH_IOCTL_PARTNER: {
        SimEthPartnerRecord record;
        if (buffer == nullptr || in != sizeof record) {
          status = STATUS_INVALID_PARAMETER;
          break;
        }
        RtlCopyMemory(&record, buffer, sizeof record);
        // function is an index into the registry's list, not a board number, and its devices entry
        // is null until the function is claimed.
        if (record.function >= gSim->functionCount || gSim->devices[record.function] == nullptr) {
          status = STATUS_NO_SUCH_DEVICE;
        } else {
          SimEthSetPartner(&gSim->devices[record.function]->card, static_cast<uint16_t>(record.abilities));
          Wake();
        }
        break;
      }
      case SIM_ETH_IOCTL_SECURITY: {
        // The access list the driver gave board n's device, as the
        // object manager keeps it (a self-relative descriptor).
        if (buffer == nullptr || in != sizeof(ULONG)) {
          status = STATUS_INVALID_PARAMETER;
          break;
        }
        NicDevice* device = ConnectedDevice(buffer);
        HANDLE handle = nullptr;
        status = device == nullptr ? STATUS_NO_SUCH_DEVICE
                                   : ObOpenObjectByPointer(device->deviceObject, OBJ_KERNEL_HANDLE, nullptr,
                                                           READ_CONTROL, nullptr, KernelMode, &handle);
        if (NT_SUCCESS(status)) {
          ULONG needed = 0;
          status = ZwQuerySecurityObject(handle, DACL_SECURITY_INFORMATION, buffer, out, &needed);
          information = NT_SUCCESS(status) ? needed : 0;
          ZwClose(handle);
        }
        break;
      }
      case SIM_ETH_IOCTL_CHARACTERISTICS: {
        if (buffer == nullptr || in != sizeof(ULONG) || out < sizeof(ULONG)) {
          status = STATUS_INVALID_PARAMETER;
          break;
        }
        NicDevice* device = ConnectedDevice(buffer);
        if (device == nullptr) {
          status = STATUS_NO_SUCH_DEVICE;
          break;
        }
        ULONG characteristics = device->deviceObject->Characteristics;
        RtlCopyMemory(buffer, &characteristics, sizeof characteristics);
        information = sizeof characteristics;
        break;
      }
      case SIM_ETH_IOCTL_CREATE: {
        // The input is a ULONG board number and then the unterminated name: a three-character name
        // makes in 10 and bytes 6. For a shorter input this subtraction wraps, but the test of in
        // below rejects it before bytes is used.
        ULONG bytes = in - sizeof(ULONG);
        if (buffer == nullptr || in < sizeof(ULONG) || out < sizeof(ULONG) || bytes % sizeof(WCHAR) != 0 ||
            bytes > SIM_ETH_NAME_MAX * sizeof(WCHAR)) {
          status = STATUS_INVALID_PARAMETER;
          break;
        }
        NicDevice* device = ConnectedDevice(buffer);
        if (device == nullptr) {
          status = STATUS_NO_SUCH_DEVICE;
          break;
        }
        WCHAR name[SIM_ETH_NAME_MAX];
        RtlCopyMemory(name, buffer + sizeof(ULONG), bytes);
        // The create's status travels as data while the control call itself succeeds, so a caller
        // can tell a refused open from a bad request.
        ULONG answer = static_cast<ULONG>(OpenBelow(device, name, static_cast<USHORT>(bytes)));
        RtlCopyMemory(buffer, &answer, sizeof answer);
        information = sizeof answer;
        break;
      }
      default:
        if (!Nic509SimSideControl(stack->Parameters.DeviceIoControl.IoControlCode, buffer, in, out, &status,
                                  &information)) {
          status = STATUS_INVALID_DEVICE_REQUEST;
        }
        break;
    }
  }
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS CreateControl(NicDriver* driver) {
  WCHAR nameBuffer[80];
  UNICODE_STRING name = {0, sizeof nameBuffer, nameBuffer};
  RtlAppendUnicodeToString(&name, L"\\Device\\");
  RtlAppendUnicodeStringToString(&name, &driver->serviceName);
  RtlAppendUnicodeToString(&name, L"Sim");
  NTSTATUS status = IoCreateDevice(driver->driverObject, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &gSim->control);
  if (!NT_SUCCESS(status)) return status;
  gSim->control->Flags |= DO_BUFFERED_IO;
  UNICODE_STRING& link = gSim->controlLink;
  // The link's text is kept in gSim because DriverStop needs it to delete the link; the device
  // name can stay on the stack, since nothing uses it after this function.
  link = {0, sizeof gSim->controlLinkBuffer, gSim->controlLinkBuffer};
  RtlAppendUnicodeToString(&link, L"\\DosDevices\\");
  RtlAppendUnicodeStringToString(&link, &driver->serviceName);
  RtlAppendUnicodeToString(&link, L"Sim");
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(gSim->control);
    // DriverStop takes a non-null control to mean that both device and link exist, so it must not
    // find the deleted one.
    gSim->control = nullptr;
    return status;
  }
  gSim->control->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

// Undoes DriverStart, also a half-done one, which is why the parts are checked. The 3C509 side
// goes first, while gSim still exists for Send509; the thread must have ended before gSim is
// freed, because it reads it throughout. Nic509SimStop is reached even when CreateControl failed
// and Nic509SimStart did not run.
void DriverStop(NicDriver*) {
  if (gSim == nullptr) return;
  Nic509SimStop();
  if (gSim->thread != nullptr) {
    InterlockedExchange(&gSim->stop, 1);
    Wake();
    ZwWaitForSingleObject(gSim->thread, FALSE, nullptr);
    ZwClose(gSim->thread);
  }
  if (gSim->control != nullptr) {
    IoDeleteSymbolicLink(&gSim->controlLink);
    IoDeleteDevice(gSim->control);
  }
  ExFreePoolWithTag(gSim, NIC_POOL_TAG);
  gSim = nullptr;
}

NTSTATUS DriverStart(NicDriver* driver) {
  gSim = static_cast<SimState*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(SimState), NIC_POOL_TAG));
  if (gSim == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  RtlZeroMemory(gSim, sizeof *gSim);
  KeInitializeSpinLock(&gSim->wireLock);
  KeInitializeSpinLock(&gSim->isrLock);
  KeInitializeSpinLock(&gSim->serviceLock);
  KeInitializeEvent(&gSim->wake, SynchronizationEvent, FALSE);
  SimEthWireInit(&gSim->wire);
  gSim->wire.context = gSim;
  gSim->wire.Tap = Tap;
  gSim->wire.Lock = WireLock;
  gSim->wire.Unlock = WireUnlock;
  SimEthDmaInit(&gSim->dma);
  ULONG length = 0;
  // When the query fails, functionCount stays 0: the simulated PCI bus is empty and the start goes
  // on. The division counts complete records, so a trailing part of one is dropped.
  if (NT_SUCCESS(NicQueryBinary(driver, L"SimulatedFunctions", gSim->functions, sizeof gSim->functions, &length))) {
    gSim->functionCount = length / sizeof(SimEthFunctionRecord);
  }
  // Bus numbers run without gaps from 0 to the highest one listed: with functions on buses 0 and
  // 2, busCount is 3 and bus 1 is present but empty.
  gSim->busCount = 1;
  for (uint32_t i = 0; i < gSim->functionCount; ++i) {
    if (gSim->functions[i].bus >= gSim->busCount) gSim->busCount = gSim->functions[i].bus + 1;
  }
  NTSTATUS status = CreateControl(driver);
  if (NT_SUCCESS(status)) {
    Sim509CardRecord cards[SIM_509_MAX_CARDS];
    length = 0;
    status = NicQueryBinary(driver, L"Simulated509Cards", cards, sizeof cards, &length);
    // No value means no 3C509 cards, and Nic509SimStart still runs with a count of zero; another
    // query error fails the start.
    if (status == STATUS_OBJECT_NAME_NOT_FOUND) length = 0;
    const Nic509SimWire wire = {gSim, Send509};
    status = status == STATUS_OBJECT_NAME_NOT_FOUND || NT_SUCCESS(status)
                 ? Nic509SimStart(driver->driverObject, cards, length / sizeof(Sim509CardRecord), &wire)
                 : status;
  }
  if (NT_SUCCESS(status)) {
    status = PsCreateSystemThread(&gSim->thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, InterruptThread, nullptr);
    if (!NT_SUCCESS(status)) gSim->thread = nullptr;
  }
  if (!NT_SUCCESS(status)) DriverStop(driver);
  return status;
}

const NicPciAccess* Pci(NicDriver*) { return &PCI; }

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

// Finds the listed function at the board's bus and slot and puts a simulated card behind it. index
// stays at functionCount when nothing matches; of two equal records the later one wins. A function
// that already has a card counts as a conflict.
NTSTATUS ClaimResources(NicDevice* device) {
  uint32_t index = gSim->functionCount;
  for (uint32_t i = 0; i < gSim->functionCount; ++i) {
    if (gSim->functions[i].bus == device->found->bus && gSim->functions[i].slotNumber == device->found->slotNumber) {
      index = i;
    }
  }
  if (index == gSim->functionCount || gSim->devices[index] != nullptr) {
    return STATUS_DEVICE_CONFIGURATION_ERROR | NIC_RESOURCE_CONFLICT_BIT;
  }
  auto* sim = static_cast<SimDevice*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(SimDevice), NIC_POOL_TAG));
  if (sim == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  RtlZeroMemory(sim, sizeof *sim);
  const SimEthFunctionRecord& f = gSim->functions[index];
  const SimEthModel* model = f.deviceId >= 0x9004 && f.deviceId <= 0x9006 ? &SIM_ETH_3C900B_COMBO : &SIM_ETH_3C905B_TX;
  const uint8_t address[6] = {0x02, 0x60, 0x8C, 0x00, 0x00, static_cast<uint8_t>(index + 1)};
  WireLock(gSim);
  SimEthWire* wire = &gSim->wire;
  wire->Lock = nullptr;  // SimEthCardInit joins the wire; the lock is held
  SimEthCardInit(&sim->card, model, address, &gSim->dma, wire);
  wire->Lock = WireLock;
  WireUnlock(gSim);
  sim->function = index;
  gSim->devices[index] = sim;
  device->hw = sim;
  // Register access goes through hw, not this port. Function 2 gets port 0xE100 and vector 12.
  device->portBase = reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(0xE000 + 0x80 * index));
  device->busVector = 10 + index;
  return STATUS_SUCCESS;
}

// DisconnectInterrupt has to come first, because Service follows hw without a check. A null hw
// means there is no card to give back.
void ReleaseResources(NicDevice* device) {
  SimDevice* sim = static_cast<SimDevice*>(device->hw);
  if (sim == nullptr) return;
  WireLock(gSim);
  SimEthWire& wire = gSim->wire;
  for (uint32_t i = 0; i < wire.cardCount; ++i) {
    if (wire.cards[i] == &sim->card) {
      // The last card fills the gap, so order is not kept: removing the first of three moves the
      // third to index 0 and leaves a count of 2.
      wire.cards[i] = wire.cards[--wire.cardCount];
      break;
    }
  }
  WireUnlock(gSim);
  gSim->devices[sim->function] = nullptr;
  ExFreePoolWithTag(sim, NIC_POOL_TAG);
  device->hw = nullptr;
}

NTSTATUS ConnectInterrupt(NicDevice* device) {
  KIRQL irql;
  KeAcquireSpinLock(&gSim->serviceLock, &irql);
  gSim->connected[device->board] = device;
  KeReleaseSpinLock(&gSim->serviceLock, irql);
  return STATUS_SUCCESS;
}

// Waits out a running pass, as InterruptThread holds serviceLock for the whole loop; after the
// return the thread no longer touches the device. Calling it from the ISR or DPC would deadlock on
// that lock.
void DisconnectInterrupt(NicDevice* device) {
  KIRQL irql;
  KeAcquireSpinLock(&gSim->serviceLock, &irql);
  gSim->connected[device->board] = nullptr;
  KeReleaseSpinLock(&gSim->serviceLock, irql);
}

// Allocates the receive ring and the write buffer, maps both on the simulated bus and hands memory
// and bus addresses to NicAttachRing. A failure returns at once and leaves what was made so far in
// device and sim, where DeinitDma finds it.
NTSTATUS InitDma(NicDevice* device) {
  SimDevice* sim = static_cast<SimDevice*>(device->hw);
  device->txMapRegisters = NIC_TX_MAX_MAP_REGISTERS;
  device->rxMapRegisters = RING_SIZE;
  device->rxLength = RING_SIZE * NIC_RX_SLOT_SIZE;
  device->rxVirtual = ExAllocatePoolWithTag(NonPagedPool, device->rxLength, NIC_POOL_TAG);
  device->txVirtual = ExAllocatePoolWithTag(NonPagedPool, NIC_TX_BUFFER_SIZE, NIC_POOL_TAG);
  if (device->rxVirtual == nullptr || device->txVirtual == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  RtlZeroMemory(device->rxVirtual, device->rxLength);
  RtlZeroMemory(device->txVirtual, NIC_TX_BUFFER_SIZE);
  WireLock(gSim);
  sim->rxBus = SimEthDmaMap(&gSim->dma, static_cast<uint8_t*>(device->rxVirtual), device->rxLength);
  sim->txBus = SimEthDmaMap(&gSim->dma, static_cast<uint8_t*>(device->txVirtual), NIC_TX_BUFFER_SIZE);
  WireUnlock(gSim);
  if (sim->rxBus == 0 || sim->txBus == 0) return STATUS_INSUFFICIENT_RESOURCES;
  if (!NicAttachRing(&device->card, static_cast<uint8_t*>(device->rxVirtual), sim->rxBus, RING_SIZE,
                     static_cast<uint8_t*>(device->txVirtual), sim->txBus, NIC_TX_MAX_MAP_REGISTERS)) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  return STATUS_SUCCESS;
}

// Takes back a full or partial InitDma. It must run before ReleaseResources, which clears hw:
// without hw the two mappings could not be found. Unmapping comes before the free, so the bus does
// not lead to freed memory, and the cleared fields leave a second call nothing to release.
void DeinitDma(NicDevice* device) {
  SimDevice* sim = static_cast<SimDevice*>(device->hw);
  WireLock(gSim);
  if (sim != nullptr && sim->rxBus != 0) SimEthDmaUnmap(&gSim->dma, sim->rxBus);
  if (sim != nullptr && sim->txBus != 0) SimEthDmaUnmap(&gSim->dma, sim->txBus);
  WireUnlock(gSim);
  if (sim != nullptr) sim->rxBus = sim->txBus = 0;
  if (device->rxVirtual != nullptr) ExFreePoolWithTag(device->rxVirtual, NIC_POOL_TAG);
  if (device->txVirtual != nullptr) ExFreePoolWithTag(device->txVirtual, NIC_POOL_TAG);
  device->rxVirtual = nullptr;
  device->txVirtual = nullptr;
}
}  // namespace

// Entries are positional, so their order must follow the members of NicHwOps.
const NicHwOps NicHardware = {DriverStart,      DriverStop,          Pci,     &TIME,     FillPlatform,
                              ClaimResources,   ReleaseResources,    ConnectInterrupt,   DisconnectInterrupt,
                              InitDma,          DeinitDma,           OwnDevice,          DispatchOwn};
