// Loading and unloading: parameters, the PCI scan, board assignment, and
// the creation and teardown of each board's device.
#include "ethport/driver/nicdispatch.h"
#include "ethport/driver/nicregistry.h"
#include "ethport/driver/nicsecurity.h"

extern "C" DRIVER_INITIALIZE DriverEntry;

namespace {
// Set only when loading succeeded with at least one device, so NicUnload can find it null and then
// has nothing to undo.
NicDriver* gDriver;

// Appends `prefix`, `middle` (may be null) and the board number to `name`.
NTSTATUS MakeName(UNICODE_STRING* name, PCWSTR prefix, PCUNICODE_STRING middle, ULONG board) {
  NTSTATUS status = RtlAppendUnicodeToString(name, prefix);
  if (NT_SUCCESS(status) && middle != nullptr) status = RtlAppendUnicodeStringToString(name, middle);
  // One decimal digit and a terminator. For service "ethport" and board 2 the device name becomes
  // \Device\ethport2.
  WCHAR digit[2] = {static_cast<WCHAR>(L'0' + board % 10), 0};
  if (NT_SUCCESS(status)) status = RtlAppendUnicodeToString(name, digit);
  return status;
}

// Undoes device creation from the step it reached (NicUnload's per-device
// part and the failure path of NicCreateDevice).
void TeardownDevice(NicDevice* device) {
  // The card is silenced while its interrupt, DMA memory and registers are all still there. The
  // later steps take these away in that order, so no step removes something that the card or the
  // interrupt routine still uses.
  if (device->dmaReady) {
    NicDisableTxRx(&device->card);
    NicDisableInterrupts(&device->card);
  }
  if (device->interruptConnected) {
    NicHardware.DisconnectInterrupt(device);
    device->interruptConnected = false;
  }
  if (device->dmaReady) {
    NicHardware.DeinitDma(device);
    device->dmaReady = false;
  }
  // Comes after the last register access, since releasing may unmap the registers.
  if (device->resourcesClaimed) {
    NicHardware.ReleaseResources(device);
    device->resourcesClaimed = false;
  }
  if (device->claimPath.Buffer != nullptr) {
    ExFreePoolWithTag(device->claimPath.Buffer, NIC_POOL_TAG);
    device->claimPath.Buffer = nullptr;
  }
  // The length is nonzero only once CreateDevice has made the link, so a link that was never made
  // is not deleted.
  if (device->dosName.Length != 0) {
    IoDeleteSymbolicLink(&device->dosName);
  }
  IoUnregisterShutdownNotification(device->deviceObject);
  // The NicDevice lives in the extension of this object, so the pointer is dead afterwards and
  // this has to be the last step.
  IoDeleteDevice(device->deviceObject);
}

NTSTATUS StartCard(NicDevice* device) {
  // A failed registry read is not fatal: the parameters start zeroed, and NicGetDeviceParams
  // derives the settings from whatever is there.
  NicBoardParams params{};
  (void)NicReadBoardParams(device->driver, device->board, &params);
  NicBoardSettings settings = NicGetDeviceParams(&params);
  device->card.multicastListSize = settings.multicastListSize;
  device->card.frameDeferMode = settings.frameDeferMode;
  device->card.media = settings.mediaTransceiver;
  device->card.fullDuplex = settings.fullDuplex;
  NicDeviceInit(&device->card);
  // A failure here reaches CreateDevice with dmaReady already set, so the teardown quiets the card
  // and frees its DMA memory.
  if (!NicInitialisation(&device->card)) {
    return STATUS_UNSUCCESSFUL;
  }
  NicEnableTx(&device->card);
  return STATUS_SUCCESS;
}

// NicCreateDevice: board `board` on found function `index`.
uint32_t CreateDevice(void* context, uint32_t board, uint32_t index) {
  NicDriver* driver = static_cast<NicDriver*>(context);
  WCHAR nameBuffer[80];
  // Lengths are in bytes, so the maximum is 160 for the 80 characters. The append routines fail
  // instead of overrunning it, and a long service name ends as an error status.
  UNICODE_STRING name = {0, sizeof nameBuffer, nameBuffer};
  NTSTATUS status = MakeName(&name, L"\\Device\\", &driver->serviceName, board);
  if (!NT_SUCCESS(status)) return status;

  PDEVICE_OBJECT object = nullptr;
  status = IoCreateDevice(driver->driverObject, sizeof(NicDevice), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &object);
  if (!NT_SUCCESS(status)) return status;
  NicDevice* device = static_cast<NicDevice*>(object->DeviceExtension);
  // The teardown relies on this: clear flags and null pointers mark the steps that were not
  // reached.
  RtlZeroMemory(device, sizeof *device);
  device->deviceObject = object;
  device->board = board;
  device->driver = driver;
  // Points into the driver record, so that record has to outlive its devices. Unloading therefore
  // tears down the devices before it frees the driver.
  device->found = &driver->context.found[index];
  device->openCount = 0;
  for (KSPIN_LOCK& lock : device->locks) KeInitializeSpinLock(&lock);
  NicFillPlatform(device);
  device->card.platform = &device->platform;
  // Makes the I/O manager pass reads and writes as locked MDLs, which Wrap and the DMA mapping
  // depend on.
  object->Flags |= DO_DIRECT_IO;
  // Secure open: the system checks the access list on an open of a name
  // below the device as well, not only on the device's own name.
  object->Characteristics |= FILE_DEVICE_SECURE_OPEN;

  status = NicSecureDevice(object);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(object);
    return status;
  }
  UNICODE_STRING dos = {0, sizeof device->dosNameBuffer, device->dosNameBuffer};
  status = MakeName(&dos, L"\\DosDevices\\", &driver->serviceName, board);
  if (NT_SUCCESS(status)) status = IoCreateSymbolicLink(&dos, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(object);
    return status;
  }
  // Stored only now that the link exists. Failures up to here delete the device object directly;
  // from here on they fall through to TeardownDevice, and each later step runs only while status
  // is still a success.
  device->dosName = dos;
  status = IoRegisterShutdownNotification(object);

  // The resource claims' registry path: the service key, "\Device" and n.
  USHORT claimSize = static_cast<USHORT>(driver->registryPath.Length + 32 * sizeof(WCHAR));
  // The 32 extra characters leave ample room for what MakeName appends, which is 8 characters:
  // "\Device" and the digit.
  device->claimPath.Buffer = static_cast<PWCH>(ExAllocatePoolWithTag(PagedPool, claimSize, NIC_POOL_TAG));
  device->claimPath.MaximumLength = claimSize;
  if (NT_SUCCESS(status)) {
    status = device->claimPath.Buffer == nullptr ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
  }
  if (NT_SUCCESS(status)) {
    RtlCopyUnicodeString(&device->claimPath, &driver->registryPath);
    status = MakeName(&device->claimPath, L"\\Device", nullptr, board);
  }
  if (NT_SUCCESS(status)) {
    status = NicHardware.ClaimResources(device);
    // A claim that failed part way has still taken the slot's resources.
    if (NT_SUCCESS(status)) device->resourcesClaimed = true;
  }
  if (NT_SUCCESS(status)) {
    // Must precede the connection, as the interrupt routine can queue this DPC as soon as it is
    // connected.
    KeInitializeDpc(&device->dpc, NicDpc, device);
    const NicFoundFunction& found = *device->found;
    device->location = {static_cast<uint16_t>(found.bus), static_cast<uint16_t>(found.slotNumber),
                        found.subsystemId, static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(device->portBase)),
                        static_cast<uint16_t>(device->busVector)};
    // The register base from ClaimResources makes this possible. Resetting before the connection
    // means that the interrupt routine does not start on a card left in an earlier state.
    NicResetCard(&device->card);
    status = NicHardware.ConnectInterrupt(device);
    device->interruptConnected = NT_SUCCESS(status);
  }
  if (NT_SUCCESS(status)) {
    status = NicHardware.InitDma(device);
    device->dmaReady = NT_SUCCESS(status);
  }
  if (NT_SUCCESS(status)) {
    status = StartCard(device);
  }
  if (!NT_SUCCESS(status)) {
    TeardownDevice(device);
    return static_cast<uint32_t>(status);
  }
  // The I/O manager refuses opens while this flag is set, so clearing it last keeps users away
  // from a half-built device.
  object->Flags &= ~DO_DEVICE_INITIALIZING;
  // Entered only on full success. A device that failed has already torn itself down and must not
  // be met again by UnloadDevices.
  driver->devices[board] = device;
  return STATUS_SUCCESS;
}

void UnloadDevices(NicDriver* driver) {
  for (NicDevice*& device : driver->devices) {
    if (device != nullptr) {
      TeardownDevice(device);
      device = nullptr;
    }
  }
}

void FreeDriver(NicDriver* driver) {
  NicHardware.DriverStop(driver);
  // serviceName points into this buffer and so has no memory of its own to free.
  if (driver->registryPath.Buffer != nullptr) ExFreePoolWithTag(driver->registryPath.Buffer, NIC_POOL_TAG);
  ExFreePoolWithTag(driver, NIC_POOL_TAG);
}

void NTAPI NicUnload(PDRIVER_OBJECT) {
  if (gDriver != nullptr) {
    UnloadDevices(gDriver);
    FreeDriver(gDriver);
    gDriver = nullptr;
  }
}

NTSTATUS Load(NicDriver* driver) {
  NicGetDriverParams(driver);
  // Only a debugger can take the break; without one it would stop the
  // machine.
  if (driver->context.breakOnEntry && KD_DEBUGGER_ENABLED && !KD_DEBUGGER_NOT_PRESENT) {
    DbgBreakPoint();
  }
  NTSTATUS status = NicHardware.DriverStart(driver);
  if (!NT_SUCCESS(status)) return status;
  status = NicGetHardwareInfo(&driver->context, NicHardware.Pci(driver));
  if (!NT_SUCCESS(status)) return status;
  status = NicGetDeviceSettings(&driver->context, NicReadBoardKeyOf, driver);
  if (!NT_SUCCESS(status)) return status;
  // Calibration runs on this source, so it has to be set first. Both steps come before
  // NicAssignAndOpen, because CreateDevice already drives the card.
  NicSetTimeSource(NicHardware.time);
  CalibrateDelay();
  return NicAssignAndOpen(&driver->context, CreateDevice, driver);
}
}  // namespace

// Ends in one of three ways: a failure frees everything and reports it; success without a device
// frees the record and leaves gDriver null; success with a device keeps the record in gDriver for
// NicUnload.
extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
  auto* driver = static_cast<NicDriver*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(NicDriver), NIC_POOL_TAG));
  if (driver == nullptr) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  RtlZeroMemory(driver, sizeof *driver);
  driver->driverObject = driverObject;
  // The system's string need not outlast this call, so it is copied. The extra character leaves
  // room for a terminator.
  USHORT size = static_cast<USHORT>(registryPath->Length + sizeof(WCHAR));
  driver->registryPath.Buffer = static_cast<PWCH>(ExAllocatePoolWithTag(PagedPool, size, NIC_POOL_TAG));
  if (driver->registryPath.Buffer == nullptr) {
    ExFreePoolWithTag(driver, NIC_POOL_TAG);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  driver->registryPath.MaximumLength = size;
  RtlCopyUnicodeString(&driver->registryPath, registryPath);
  // The start is counted in characters and the lengths in bytes. A path of 59 characters whose
  // name starts at 52 gives 118 - 104 = 14 bytes, or 7 characters.
  size_t start = NicServiceNameStart(reinterpret_cast<const uint16_t*>(driver->registryPath.Buffer),
                                     driver->registryPath.Length / sizeof(WCHAR));
  driver->serviceName.Buffer = driver->registryPath.Buffer + start;
  driver->serviceName.Length = static_cast<USHORT>(driver->registryPath.Length - start * sizeof(WCHAR));
  driver->serviceName.MaximumLength = driver->serviceName.Length;

  NicInstallDispatch(driverObject);
  driverObject->DriverUnload = NicUnload;
  NTSTATUS status = Load(driver);
  if (!NT_SUCCESS(status)) {
    // Boards opened before the failure are still in the table and have to go first, since they
    // point into the driver record.
    UnloadDevices(driver);
    FreeDriver(driver);
    return status;
  }
  if (!driver->context.deviceCreated) {
    FreeDriver(driver);
    return STATUS_SUCCESS;
  }
  gDriver = driver;
  return STATUS_SUCCESS;
}
