// Create, close, cleanup, read, write, device control and shutdown; the
// cancel routines; the locks and request handling of the platform table.
#include "ethport/driver/nicdispatch.h"

namespace {
NicDevice* DeviceOf(PDEVICE_OBJECT object) { return static_cast<NicDevice*>(object->DeviceExtension); }
// Overload for the untyped contexts of the platform table and the DPC, which carry the NicDevice
// itself. A device object passed as a plain void* would land here and be misread as the extension.
NicDevice* DeviceOf(void* context) { return static_cast<NicDevice*>(context); }

// A seam without a device of its own leaves the entry null, and every request then belongs to a
// card.
bool OwnDevice(PDEVICE_OBJECT object) { return NicHardware.OwnDevice != nullptr && NicHardware.OwnDevice(object); }

// Returns the status from its argument because the IRP may be gone once IoCompleteRequest has been
// called. Callers must not touch the IRP afterwards either.
NTSTATUS CompleteNow(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Locks.
void Lock(void* context, NicLockId lock) {
  NicDevice* device = DeviceOf(context);
  // The old IRQL is kept beside its lock, since the platform's Lock and Unlock have no parameter
  // for it. Nested locks must be released in reverse order: releasing the outer one first would
  // restore its lower IRQL while the inner lock is still held.
  KeAcquireSpinLock(&device->locks[lock], &device->lockIrql[lock]);
}
void Unlock(void* context, NicLockId lock) {
  NicDevice* device = DeviceOf(context);
  KeReleaseSpinLock(&device->locks[lock], device->lockIrql[lock]);
}

// Requests.
DRIVER_CANCEL CancelRead;
DRIVER_CANCEL CancelWrite;

// The I/O manager enters a cancel routine with the system-wide cancel lock held. It is released
// first, so that the card logic takes its own locks without holding that one.
void Cancel(PIRP irp, bool isRead) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  auto* record = static_cast<NicIrpRequest*>(irp->Tail.Overlay.DriverContext[0]);
  NicCancelRequest(&record->device->card, &record->request, isRead);
}
void NTAPI CancelRead(PDEVICE_OBJECT, PIRP irp) { Cancel(irp, true); }
void NTAPI CancelWrite(PDEVICE_OBJECT, PIRP irp) { Cancel(irp, false); }

// False means that the request was already cancelled and this call took the routine back, so the
// caller still owns the request. If the cancel flag is set but the exchange returns null, the
// cancel routine has already been taken to run; the result is then true and the request is left to
// that routine.
bool ArmCancel(void*, NicRequest* request, bool isRead) {
  PIRP irp = NicRequestOf(request)->irp;
  (void)IoSetCancelRoutine(irp, isRead ? CancelRead : CancelWrite);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    return false;  // cancelled before the routine was in place
  }
  return true;
}

// The exchange is atomic, so just one side wins the request. True gives it to the caller; false
// means that no routine was set any more, as when a cancel has already claimed it.
bool DisarmCancel(void*, NicRequest* request) {
  return IoSetCancelRoutine(NicRequestOf(request)->irp, nullptr) != nullptr;
}

bool IsCancelled(void*, NicRequest* request) { return NicRequestOf(request)->irp->Cancel != FALSE; }

// The request is embedded in the record, so both pointers are dead after the free. The IRP is read
// out first for that reason, and the card logic must not use the request after this call.
void Complete(void*, NicRequest* request, uint32_t status, uint32_t count) {
  NicIrpRequest* record = NicRequestOf(request);
  PIRP irp = record->irp;
  ExFreePoolWithTag(record, NIC_POOL_TAG);
  CompleteNow(irp, static_cast<NTSTATUS>(status), count);
}

// Wraps a read or write for the card logic; null for a bad buffer.
NicIrpRequest* Wrap(NicDevice* device, PIRP irp, ULONG length) {
  // The MDL comes from the DO_DIRECT_IO flag that CreateDevice sets; the I/O manager has already
  // locked the pages.
  PMDL mdl = irp->MdlAddress;
  if (mdl == nullptr) {
    return nullptr;
  }
  // A system address stays valid in any process context, which a DPC needs when it works on the
  // buffer.
  auto* buffer = static_cast<uint8_t*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
  if (buffer == nullptr) {
    return nullptr;
  }
  auto* record = static_cast<NicIrpRequest*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(NicIrpRequest), NIC_POOL_TAG));
  if (record == nullptr) {
    return nullptr;
  }
  // Zeroing leaves mapRegisters at 0, which the DMA entries take as nothing mapped.
  RtlZeroMemory(record, sizeof *record);
  record->irp = irp;
  record->device = device;
  record->request.buffer = buffer;
  record->request.length = length;
  record->request.pageOffset = MmGetMdlByteOffset(mdl);
  // Two links are set here: owner leads from the card's request back to the record, and
  // DriverContext leads from the IRP to the record for the cancel routines.
  record->request.owner = record;
  irp->Tail.Overlay.DriverContext[0] = record;
  return record;
}

NTSTATUS Transfer(PDEVICE_OBJECT object, PIRP irp, bool isRead) {
  if (OwnDevice(object)) return NicHardware.DispatchOwn(object, irp);
  NicDevice* device = DeviceOf(object);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG length = isRead ? stack->Parameters.Read.Length : stack->Parameters.Write.Length;
  // Both ends are allowed: 60 and 1514 pass, 59 and 1515 are refused before anything is allocated.
  if (length < NIC_FRAME_MIN || length > NIC_FRAME_MAX) {
    return CompleteNow(irp, STATUS_INVALID_USER_BUFFER, 0);
  }
  NicIrpRequest* record = Wrap(device, irp, length);
  if (record == nullptr) {
    return CompleteNow(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  // Pending first: the request may complete on another processor before
  // the card logic returns.
  IoMarkIrpPending(irp);
  if (isRead) {
    NicRead(&device->card, &record->request);
  } else {
    NicWrite(&device->card, &record->request);
  }
  // An IRP marked pending must be answered with this value even if it has already completed. By
  // now the IRP and the record may both be freed, so nothing of them is read here.
  return STATUS_PENDING;
}

DRIVER_DISPATCH NicCreate;
DRIVER_DISPATCH NicClose;
DRIVER_DISPATCH NicCleanup;
DRIVER_DISPATCH NicReadDispatch;
DRIVER_DISPATCH NicWriteDispatch;
DRIVER_DISPATCH NicIoctlDispatch;
DRIVER_DISPATCH NicShutdown;

NTSTATUS NTAPI NicCreate(PDEVICE_OBJECT object, PIRP irp) {
  if (OwnDevice(object)) return NicHardware.DispatchOwn(object, irp);
  // The device has no names below it; an open of one is not the device.
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (file != nullptr && file->FileName.Length != 0) {
    return CompleteNow(irp, STATUS_OBJECT_NAME_NOT_FOUND, 0);
  }
  // Counted only for opens that succeed; a refused open gets no close request, so counting it
  // would leave the number too high.
  InterlockedIncrement(&DeviceOf(object)->openCount);
  return CompleteNow(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI NicClose(PDEVICE_OBJECT object, PIRP irp) {
  if (OwnDevice(object)) return NicHardware.DispatchOwn(object, irp);
  InterlockedDecrement(&DeviceOf(object)->openCount);
  return CompleteNow(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI NicCleanup(PDEVICE_OBJECT object, PIRP irp) {
  if (OwnDevice(object)) return NicHardware.DispatchOwn(object, irp);
  NicDevice* device = DeviceOf(object);
  // Cleanup can arrive after NicShutdown has given the DMA memory back; the flag keeps the card
  // logic off it then.
  if (device->dmaReady) {
    NicCardRelease(&device->card);
  }
  return CompleteNow(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI NicReadDispatch(PDEVICE_OBJECT object, PIRP irp) { return Transfer(object, irp, true); }
NTSTATUS NTAPI NicWriteDispatch(PDEVICE_OBJECT object, PIRP irp) { return Transfer(object, irp, false); }

NTSTATUS NTAPI NicIoctlDispatch(PDEVICE_OBJECT object, PIRP irp) {
  if (OwnDevice(object)) return NicHardware.DispatchOwn(object, irp);
  NicDevice* device = DeviceOf(object);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  auto* system = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  // The buffered input and output share one buffer: keep the input apart.
  uint8_t input[NIC_CARD_INIT_RECORD_SIZE] = {};
  // The copy is bounded by the local record. A longer input leaves the record zeroed, while
  // inputLength still goes on with its true value.
  if (system != nullptr && inputLength <= sizeof input) {
    RtlCopyMemory(input, system, inputLength);
  }
  uint32_t count = 0;
  uint32_t status;
  // A code without input and output may come without a system buffer, so null is an error only
  // when a length is given.
  if ((inputLength != 0 || outputLength != 0) && system == nullptr) {
    status = STATUS_INVALID_PARAMETER;
  } else {
    status = NicIoctl(&device->card, &device->location, code, input, inputLength, system, outputLength, &count);
  }
  return CompleteNow(irp, static_cast<NTSTATUS>(status), count);
}

NTSTATUS NTAPI NicShutdown(PDEVICE_OBJECT object, PIRP irp) {
  if (OwnDevice(object)) return NicHardware.DispatchOwn(object, irp);
  NicDevice* device = DeviceOf(object);
  if (device->dmaReady) {
    // The card is stopped before its buffers go, because a bus master still running would write
    // into freed memory. Clearing dmaReady then makes a later teardown skip these steps.
    NicDisableTxRx(&device->card);
    NicDisableInterrupts(&device->card);
    NicHardware.DeinitDma(device);
    device->dmaReady = false;
  }
  return CompleteNow(irp, STATUS_SUCCESS, 0);
}
}  // namespace

void NTAPI NicDpc(PKDPC, PVOID context, PVOID, PVOID) { NicDpcForIsr(&DeviceOf(context)->card); }

NicIrpRequest* NicRequestOf(NicRequest* request) { return static_cast<NicIrpRequest*>(request->owner); }

bool NicAdapterGranted(NicDevice* device, PVOID mapRegisterBase) {
  // Granted at once the grant runs inside the write path's lock; granted
  // later it takes the lock, and the write may have been cancelled since.
  bool later = !device->inAllocateChannel;
  if (later) Lock(device, NIC_LOCK_WRITE);
  NicRequest* write = device->card.currentWrite;
  // The base is stored before the call because MapWritePiece reads it from the record during that
  // call.
  if (write != nullptr) {
    NicRequestOf(write)->mapRegisterBase = mapRegisterBase;
    NicAdapterControlWrite(&device->card);
  }
  if (later) Unlock(device, NIC_LOCK_WRITE);
  // Only the pointer's value is tested here: the call above may have completed the write and freed
  // its record.
  return write != nullptr;
}

void NicFillPlatform(NicDevice* device) {
  NicPlatform& platform = device->platform;
  // The table is cleared first, then the seam fills its part, and the glue's entries go in last so
  // that they hold whatever the seam wrote.
  platform = {};
  platform.context = device;
  NicHardware.FillPlatform(device, &platform);
  platform.Lock = Lock;
  platform.Unlock = Unlock;
  platform.ArmCancel = ArmCancel;
  platform.DisarmCancel = DisarmCancel;
  platform.IsCancelled = IsCancelled;
  platform.Complete = Complete;
}

// Major functions not set here keep the I/O manager's default, which fails the request as invalid.
void NicInstallDispatch(PDRIVER_OBJECT driverObject) {
  driverObject->MajorFunction[IRP_MJ_CREATE] = NicCreate;
  driverObject->MajorFunction[IRP_MJ_CLOSE] = NicClose;
  driverObject->MajorFunction[IRP_MJ_READ] = NicReadDispatch;
  driverObject->MajorFunction[IRP_MJ_WRITE] = NicWriteDispatch;
  driverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = NicIoctlDispatch;
  driverObject->MajorFunction[IRP_MJ_SHUTDOWN] = NicShutdown;
  driverObject->MajorFunction[IRP_MJ_CLEANUP] = NicCleanup;
}
