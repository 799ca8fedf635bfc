/* Stand-in of the interrupt-capture kernel service EVTLATCH for the tests:
 * a kernel driver whose device \\.\EVTLATCH answers the service's four
 * codes from a card model. The cards come from its registry parameters; a
 * private code changes a card's inputs, as a wire would, and completes the
 * pending GETDATA requests; another tells how many wait. Two more give
 * the ACCES32.DLL stand-in the cards' ports, and the tests their log.
 *
 * Parameters (values of the service key's Parameters key):
 *   CardList   REG_BINARY, the 108-byte CardList that GETCARDS answers
 *              (missing: no cards)
 *
 * Inputs that change while no GETDATA waits are kept (their card bits
 * gather in a mask) and answer the next GETDATA at once, so that no change
 * is lost between two requests.
 *
 * Written in C: the DDK headers do not build as C++ here. */
#include <ntddk.h>

#include "evtlatch/evtlatchrecords.h"
#include "sim/evtlatchdrv/evtlatchsim.h"

typedef struct LatchExtension {
  KSPIN_LOCK lock;
  LIST_ENTRY pending; /* GETDATA requests waiting for a change */
  CardList cards;
  InterruptData last; /* the inputs as last changed; its mask unused */
  uint32_t changed;   /* cards changed since the last GETDATA answer */
  EvlSimPort log[EVLSIM_PORT_LOG];
  uint32_t logged;    /* entries in the log; later ones are dropped */
  UNICODE_STRING link;
} LatchExtension;

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* The answer of a GETDATA: the inputs with the mask of changed cards. */
static ULONG_PTR FillData(LatchExtension* latch, PIRP irp, uint32_t mask) {
  InterruptData* out = (InterruptData*)irp->AssociatedIrp.SystemBuffer;
  RtlCopyMemory(out, &latch->last, sizeof *out);
  out->mask = mask;
  return sizeof *out;
}

static void NTAPI CancelPending(PDEVICE_OBJECT device, PIRP irp) {
  LatchExtension* latch = (LatchExtension*)device->DeviceExtension;
  KIRQL irql;
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KeAcquireSpinLock(&latch->lock, &irql);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  InitializeListHead(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&latch->lock, irql);
  Complete(irp, STATUS_CANCELLED, 0);
}

/* Takes the waiting requests (all, or those of one file object) off the
 * queue into done; a request whose cancel routine already runs is left to
 * it. Called under the lock. */
static void TakePending(LatchExtension* latch, PFILE_OBJECT file, LIST_ENTRY* done) {
  LIST_ENTRY* entry = latch->pending.Flink;
  while (entry != &latch->pending) {
    PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    entry = entry->Flink;
    if (file && IoGetCurrentIrpStackLocation(irp)->FileObject != file) continue;
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    if (IoSetCancelRoutine(irp, NULL) == NULL) {
      InitializeListHead(&irp->Tail.Overlay.ListEntry);
      continue;
    }
    InsertTailList(done, &irp->Tail.Overlay.ListEntry);
  }
}

/* Completes the requests taken: with the changed inputs (mask nonzero) or
 * as cancelled. Called outside the lock, with a copy of the inputs. */
static void CompleteTaken(LatchExtension* latch, LIST_ENTRY* done, uint32_t mask) {
  while (!IsListEmpty(done)) {
    PIRP irp = CONTAINING_RECORD(RemoveHeadList(done), IRP, Tail.Overlay.ListEntry);
    if (mask) {
      Complete(irp, STATUS_SUCCESS, FillData(latch, irp, mask));
    } else {
      Complete(irp, STATUS_CANCELLED, 0);
    }
  }
}

static NTSTATUS GetData(LatchExtension* latch, PIRP irp) {
  KIRQL irql;
  KeAcquireSpinLock(&latch->lock, &irql);
  if (latch->changed) {
    uint32_t mask = latch->changed;
    ULONG_PTR size;
    latch->changed = 0;
    size = FillData(latch, irp, mask);
    KeReleaseSpinLock(&latch->lock, irql);
    return Complete(irp, STATUS_SUCCESS, size);
  }
  IoSetCancelRoutine(irp, CancelPending);
  if (irp->Cancel && IoSetCancelRoutine(irp, NULL) != NULL) {
    KeReleaseSpinLock(&latch->lock, irql);
    return Complete(irp, STATUS_CANCELLED, 0);
  }
  IoMarkIrpPending(irp);
  InsertTailList(&latch->pending, &irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&latch->lock, irql);
  return STATUS_PENDING;
}

/* A card's inputs change: the waiting requests get them, or they wait in
 * the mask for the next request. */
static NTSTATUS Inject(LatchExtension* latch, PIRP irp, ULONG inSize) {
  const EvlSimChange* change = (const EvlSimChange*)irp->AssociatedIrp.SystemBuffer;
  LIST_ENTRY done;
  uint32_t mask = 0;
  KIRQL irql;
  if (inSize < sizeof *change || change->card >= EVL_MAX_CARDS) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  InitializeListHead(&done);
  KeAcquireSpinLock(&latch->lock, &irql);
  latch->last.cards[change->card].status = change->status;
  latch->last.cards[change->card].dataLow = (uint8_t)change->data;
  latch->last.cards[change->card].dataHigh = (uint8_t)(change->data >> 8);
  latch->changed |= 1u << change->card;
  TakePending(latch, NULL, &done);
  if (!IsListEmpty(&done)) {
    mask = latch->changed;
    latch->changed = 0;
  }
  KeReleaseSpinLock(&latch->lock, irql);
  /* The inputs copied into the answers may be newer than this change: a
   * later change then answers no request of its own but stays in the mask. */
  CompleteTaken(latch, &done, mask);
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS EndPending(LatchExtension* latch, PIRP irp, PFILE_OBJECT file) {
  LIST_ENTRY done;
  KIRQL irql;
  InitializeListHead(&done);
  KeAcquireSpinLock(&latch->lock, &irql);
  TakePending(latch, file, &done);
  KeReleaseSpinLock(&latch->lock, irql);
  CompleteTaken(latch, &done, 0);
  return Complete(irp, STATUS_SUCCESS, 0);
}

/* One port access on the cards of the list, logged. Ports of no card read
 * 0 and are logged as well. */
static NTSTATUS Port(LatchExtension* latch, PIRP irp, ULONG inSize, ULONG outSize) {
  EvlSimPort access;
  uint32_t value = 0, n;
  KIRQL irql;
  if (inSize < sizeof access || outSize < sizeof value) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  RtlCopyMemory(&access, irp->AssociatedIrp.SystemBuffer, sizeof access);
  if (access.width != 1 && access.width != 2) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  KeAcquireSpinLock(&latch->lock, &irql);
  for (n = 0; n < latch->cards.count && n < EVL_MAX_CARDS && !access.write; n++) {
    uint32_t offset = access.port - latch->cards.cards[n].ioBase;
    const EvlDataEntry* inputs = &latch->last.cards[n];
    if (access.port < latch->cards.cards[n].ioBase || offset >= EVLSIM_PORT_SPAN) continue;
    if (offset == 2) value = inputs->status;
    if (offset == 4) value = inputs->dataLow | (access.width == 2 ? inputs->dataHigh << 8 : 0);
    if (offset == 5) value = inputs->dataHigh;
  }
  if (!access.write) access.value = (uint16_t)value;
  if (latch->logged < EVLSIM_PORT_LOG) latch->log[latch->logged++] = access;
  KeReleaseSpinLock(&latch->lock, irql);
  RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &value, sizeof value);
  return Complete(irp, STATUS_SUCCESS, sizeof value);
}

/* The log since the last call, as much as fits; the rest is kept. */
static NTSTATUS PortLog(LatchExtension* latch, PIRP irp, ULONG outSize) {
  uint32_t count = outSize / sizeof(EvlSimPort), i;
  KIRQL irql;
  KeAcquireSpinLock(&latch->lock, &irql);
  if (count > latch->logged) count = latch->logged;
  RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, latch->log, count * sizeof(EvlSimPort));
  for (i = count; i < latch->logged; i++) latch->log[i - count] = latch->log[i];
  latch->logged -= count;
  KeReleaseSpinLock(&latch->lock, irql);
  return Complete(irp, STATUS_SUCCESS, count * sizeof(EvlSimPort));
}

static NTSTATUS NTAPI DispatchOpenClose(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  return Complete(irp, STATUS_SUCCESS, 0);
}

/* A closing handle takes its waiting requests with it. */
static NTSTATUS NTAPI DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
  return EndPending((LatchExtension*)device->DeviceExtension, irp, IoGetCurrentIrpStackLocation(irp)->FileObject);
}

static NTSTATUS NTAPI DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  LatchExtension* latch = (LatchExtension*)device->DeviceExtension;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG outSize = stack->Parameters.DeviceIoControl.OutputBufferLength;
  ULONG inSize = stack->Parameters.DeviceIoControl.InputBufferLength;
  KIRQL irql;
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_EVL_GETCARDS:
      if (outSize < sizeof(CardList)) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &latch->cards, sizeof(CardList));
      return Complete(irp, STATUS_SUCCESS, sizeof(CardList));
    case IOCTL_EVL_GETDATA:
      if (outSize < sizeof(InterruptData)) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      return GetData(latch, irp);
    case IOCTL_EVL_GETLASTDATA: {
      ULONG_PTR size;
      if (outSize < sizeof(InterruptData)) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      KeAcquireSpinLock(&latch->lock, &irql);
      size = FillData(latch, irp, 0);
      KeReleaseSpinLock(&latch->lock, irql);
      return Complete(irp, STATUS_SUCCESS, size);
    }
    case IOCTL_EVL_ABORT:
      return EndPending(latch, irp, NULL);
    case IOCTL_EVLSIM_CHANGE:
      return Inject(latch, irp, inSize);
    case IOCTL_EVLSIM_PORT:
      return Port(latch, irp, inSize, outSize);
    case IOCTL_EVLSIM_PORTLOG:
      return PortLog(latch, irp, outSize);
    case IOCTL_EVLSIM_PENDING: {
      uint32_t count = 0;
      LIST_ENTRY* entry;
      if (outSize < sizeof count) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      KeAcquireSpinLock(&latch->lock, &irql);
      for (entry = latch->pending.Flink; entry != &latch->pending; entry = entry->Flink) count++;
      KeReleaseSpinLock(&latch->lock, irql);
      RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &count, sizeof count);
      return Complete(irp, STATUS_SUCCESS, sizeof count);
    }
    default:
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

static void NTAPI Unload(PDRIVER_OBJECT driver) {
  PDEVICE_OBJECT device = driver->DeviceObject;
  if (device) {
    LatchExtension* latch = (LatchExtension*)device->DeviceExtension;
    IoDeleteSymbolicLink(&latch->link);
    IoDeleteDevice(device);
  }
}

/* The CardList value of the Parameters key, when there is one of the size. */
static void ReadCards(PUNICODE_STRING registryPath, CardList* cards) {
  static const WCHAR suffix[] = L"\\Parameters";
  WCHAR path[300];
  UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(CardList)];
  KEY_VALUE_PARTIAL_INFORMATION* value = (KEY_VALUE_PARTIAL_INFORMATION*)buffer;
  UNICODE_STRING keyName, valueName;
  OBJECT_ATTRIBUTES attributes;
  HANDLE key;
  ULONG got = 0, chars = registryPath->Length / sizeof(WCHAR), i;
  if (chars + sizeof suffix / sizeof suffix[0] > sizeof path / sizeof path[0]) return;
  for (i = 0; i < chars; i++) path[i] = registryPath->Buffer[i];
  for (i = 0; i < sizeof suffix / sizeof suffix[0]; i++) path[chars + i] = suffix[i];
  RtlInitUnicodeString(&keyName, path);
  InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
  if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) return;
  RtlInitUnicodeString(&valueName, L"CardList");
  if (NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, value, sizeof buffer, &got)) &&
      value->Type == REG_BINARY && value->DataLength == sizeof(CardList)) {
    RtlCopyMemory(cards, value->Data, sizeof(CardList));
  }
  ZwClose(key);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  UNICODE_STRING name;
  PDEVICE_OBJECT device = NULL;
  LatchExtension* latch;
  NTSTATUS status;

  driver->MajorFunction[IRP_MJ_CREATE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->DriverUnload = Unload;

  RtlInitUnicodeString(&name, L"\\Device\\EVTLATCH");
  status = IoCreateDevice(driver, sizeof(LatchExtension), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  latch = (LatchExtension*)device->DeviceExtension;
  RtlZeroMemory(latch, sizeof *latch);
  KeInitializeSpinLock(&latch->lock);
  InitializeListHead(&latch->pending);
  ReadCards(registryPath, &latch->cards);
  RtlInitUnicodeString(&latch->link, L"\\DosDevices\\EVTLATCH");
  status = IoCreateSymbolicLink(&latch->link, &name);
  if (!NT_SUCCESS(status)) IoDeleteDevice(device);
  return status;
}
