/* Stand-in of the DR11-W card drivers for the tests: a kernel driver whose
 * devices \\.\div0-15 and \\.\drv0-15 answer the cards' control codes,
 * reads and writes from a card model, and whose control device
 * \\.\Dci11Sim plays the cards' partner and wiring (sim/dcidrv11/dci11sim.h).
 *
 * The card model: a device status word, an input register, sixteen card
 * registers, an attention flag, and one transfer of each direction at a
 * time. Reads and writes wait until the control device ends them; a card
 * reset ends them as failed (the card's DMA stops), unless the card is set
 * to leave them. A waiting attention
 * wait ends with the next attention, or as cancelled (995) by a reset of
 * attention. A handle that closes takes its waiting calls with it. A
 * card's device name can be taken away, for a card that is not there.
 *
 * The common DMA buffer is memory committed in the calling process below
 * 4 GB, so that its address fits the 32-bit field of the map record; it
 * stays there until the process ends. Reads and writes pass their data in
 * the system buffer, so the program's DMA buffer is filled and read by the
 * I/O manager.
 *
 * Written in C: the DDK headers do not build as C++ here. */
#include <ntddk.h>

#include "devices/dr11/dci11codes.h"
#include "sim/dcidrv11/dci11sim.h"

NTSYSAPI NTSTATUS NTAPI ZwAllocateVirtualMemory(HANDLE process, PVOID* base, ULONG_PTR zeroBits, PSIZE_T size,
                                                ULONG type, ULONG protect);

#ifndef PROCESS_VM_OPERATION
#define PROCESS_VM_OPERATION 0x0008
#endif

#define CONTROL_DEVICE 0xFFFFu
#define FAIL_RULES 8

typedef struct FailRule {
  uint32_t code, status, skip, times;
} FailRule;

typedef struct Card {
  uint32_t status, input, bufferBytes, resetKeeps;
  uint32_t registers[DCI11SIM_REGISTERS];
  BOOLEAN attention;
  PIRP attentionWait, read, write; /* the waiting calls */
  FailRule rules[FAIL_RULES];
  Dci11SimCall log[DCI11SIM_LOG];
  uint32_t logged; /* later entries are dropped */
} Card;

typedef struct DeviceExtension {
  uint32_t card; /* CONTROL_DEVICE for the control device */
  BOOLEAN linked;
  UNICODE_STRING link;
  WCHAR linkText[32];
} DeviceExtension;

static KSPIN_LOCK gLock; /* the cards */
static Card gCards[DCI11SIM_CARDS];
static DeviceExtension* gCardDevices[DCI11SIM_CARDS]; /* for UNLINK, at passive level */

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* Under the lock: the status the code fails with now, or 0. */
static NTSTATUS Failure(Card* card, uint32_t code) {
  NTSTATUS status;
  int i;
  for (i = 0; i < FAIL_RULES; i++) {
    FailRule* rule = &card->rules[i];
    if (!rule->status || rule->code != code) continue;
    if (rule->skip) {
      rule->skip--;
      return 0;
    }
    status = (NTSTATUS)rule->status;
    if (rule->times && --rule->times == 0) rule->status = 0;
    return status;
  }
  return 0;
}

/* Under the lock: logs one call. */
static void Log(Card* card, uint32_t code, const void* in, ULONG inSize) {
  Dci11SimCall* call;
  if (card->logged >= DCI11SIM_LOG) return;
  call = &card->log[card->logged++];
  RtlZeroMemory(call, sizeof *call);
  call->code = code;
  if (in) RtlCopyMemory(call->in, in, inSize < sizeof call->in ? inSize : sizeof call->in);
}

/* Under the lock: takes the call out of its slot, unless its cancel
 * routine already runs (which completes it). */
static PIRP Take(PIRP* slot) {
  PIRP irp = *slot;
  *slot = NULL;
  if (irp && IoSetCancelRoutine(irp, NULL) == NULL) return NULL;
  return irp;
}

static void NTAPI CancelWaiting(PDEVICE_OBJECT device, PIRP irp) {
  KIRQL irql;
  Card* card = &gCards[((DeviceExtension*)device->DeviceExtension)->card];
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KeAcquireSpinLock(&gLock, &irql);
  if (card->attentionWait == irp) card->attentionWait = NULL;
  if (card->read == irp) card->read = NULL;
  if (card->write == irp) card->write = NULL;
  KeReleaseSpinLock(&gLock, irql);
  Complete(irp, STATUS_CANCELLED, 0);
}

/* Under the lock: the call waits in the slot. Releases the lock. */
static NTSTATUS Wait(PIRP* slot, PIRP irp, KIRQL irql) {
  if (*slot) {
    KeReleaseSpinLock(&gLock, irql);
    return Complete(irp, STATUS_DEVICE_BUSY, 0);
  }
  IoSetCancelRoutine(irp, CancelWaiting);
  if (irp->Cancel && IoSetCancelRoutine(irp, NULL) != NULL) {
    KeReleaseSpinLock(&gLock, irql);
    return Complete(irp, STATUS_CANCELLED, 0);
  }
  IoMarkIrpPending(irp);
  *slot = irp;
  KeReleaseSpinLock(&gLock, irql);
  return STATUS_PENDING;
}

/* The common buffer: committed memory in the calling process below 4 GB. */
static NTSTATUS MapBuffer(uint32_t bytes, Dci11Buffer* out) {
  OBJECT_ATTRIBUTES attributes;
  CLIENT_ID client;
  HANDLE process = NULL;
  PVOID base = NULL;
  SIZE_T size = bytes;
  NTSTATUS status;
  InitializeObjectAttributes(&attributes, NULL, OBJ_KERNEL_HANDLE, NULL, NULL);
  client.UniqueProcess = PsGetCurrentProcessId();
  client.UniqueThread = NULL;
  status = ZwOpenProcess(&process, PROCESS_VM_OPERATION, &attributes, &client);
  if (!NT_SUCCESS(status)) return status;
  /* One zero bit: below 2 GB. */
  status = ZwAllocateVirtualMemory(process, &base, 1, &size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ZwClose(process);
  if (!NT_SUCCESS(status)) return status;
  if ((ULONG_PTR)base > 0xFFFFFFFFu) return STATUS_NO_MEMORY;
  out->address = (uint32_t)(ULONG_PTR)base;
  out->size = bytes;
  return STATUS_SUCCESS;
}

/* A card's own codes. The input and output sizes are checked per code;
 * every call is logged before it is answered. */
static NTSTATUS CardControl(Card* card, PIRP irp, ULONG code, ULONG inSize, ULONG outSize) {
  void* buffer = irp->AssociatedIrp.SystemBuffer;
  uint32_t value = 0;
  NTSTATUS failure;
  PIRP ended = NULL;
  PIRP transfers[2];
  KIRQL irql;
  int i;
  KeAcquireSpinLock(&gLock, &irql);
  Log(card, code, buffer, inSize);
  failure = Failure(card, code);
  if (failure) {
    KeReleaseSpinLock(&gLock, irql);
    return Complete(irp, failure, 0);
  }
  switch (code) {
    case IOCTL_DCI11_WAIT_ATTN:
      if (inSize < sizeof(uint32_t)) break;
      if (card->attention) {
        KeReleaseSpinLock(&gLock, irql);
        return Complete(irp, STATUS_SUCCESS, 0);
      }
      return Wait(&card->attentionWait, irp, irql);
    case IOCTL_DCI11_RESET_ATTN:
      card->attention = FALSE;
      ended = Take(&card->attentionWait);
      KeReleaseSpinLock(&gLock, irql);
      if (ended) Complete(ended, STATUS_CANCELLED, 0);
      return Complete(irp, STATUS_SUCCESS, 0);
    case IOCTL_DCI11_RESET:
      transfers[0] = card->resetKeeps ? NULL : Take(&card->read);
      transfers[1] = card->resetKeeps ? NULL : Take(&card->write);
      KeReleaseSpinLock(&gLock, irql);
      for (i = 0; i < 2; i++) {
        if (transfers[i]) Complete(transfers[i], STATUS_IO_DEVICE_ERROR, 0);
      }
      return Complete(irp, STATUS_SUCCESS, 0);
    case IOCTL_DCI11_LOAD_CONFIG:
    case IOCTL_DCI11_FUNCTION:
    case IOCTL_DCI11_WRITE_OUT:
    case IOCTL_DCI11_TIMEOUT:
    case IOCTL_DCI11_READ_SIDE:
    case IOCTL_DCI11_WRITE_SIDE: {
      ULONG need = code == IOCTL_DCI11_LOAD_CONFIG ? sizeof(Dci11Config) : sizeof(uint32_t);
      if (inSize < need) break;
      KeReleaseSpinLock(&gLock, irql);
      return Complete(irp, STATUS_SUCCESS, 0);
    }
    case IOCTL_DCI11_STATUS:
    case IOCTL_DCI11_READ_IN:
      if (outSize < sizeof value) break;
      value = code == IOCTL_DCI11_STATUS ? card->status : card->input;
      KeReleaseSpinLock(&gLock, irql);
      RtlCopyMemory(buffer, &value, sizeof value);
      return Complete(irp, STATUS_SUCCESS, sizeof value);
    case IOCTL_DCI11_READ_REGISTER:
    case IOCTL_DCI11_WRITE_REGISTER: {
      Dci11Register reg;
      ULONG need = code == IOCTL_DCI11_WRITE_REGISTER ? sizeof reg : 3 * sizeof(uint32_t);
      if (inSize < need || (code == IOCTL_DCI11_READ_REGISTER && outSize < sizeof value)) break;
      RtlZeroMemory(&reg, sizeof reg);
      RtlCopyMemory(&reg, buffer, need);
      if (reg.offset % 4 || reg.offset / 4 >= DCI11SIM_REGISTERS || reg.width != 4) break;
      if (code == IOCTL_DCI11_WRITE_REGISTER) {
        card->registers[reg.offset / 4] = reg.value;
        KeReleaseSpinLock(&gLock, irql);
        return Complete(irp, STATUS_SUCCESS, 0);
      }
      value = card->registers[reg.offset / 4];
      KeReleaseSpinLock(&gLock, irql);
      RtlCopyMemory(buffer, &value, sizeof value);
      return Complete(irp, STATUS_SUCCESS, sizeof value);
    }
    case IOCTL_DCI11_MAP_BUFFER: {
      Dci11Buffer map;
      NTSTATUS status;
      uint32_t bytes = card->bufferBytes;
      if (outSize < sizeof map) break;
      KeReleaseSpinLock(&gLock, irql);
      status = MapBuffer(bytes, &map);
      if (!NT_SUCCESS(status)) return Complete(irp, status, 0);
      RtlCopyMemory(buffer, &map, sizeof map);
      return Complete(irp, STATUS_SUCCESS, sizeof map);
    }
    default:
      KeReleaseSpinLock(&gLock, irql);
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  KeReleaseSpinLock(&gLock, irql);
  return Complete(irp, STATUS_INVALID_PARAMETER, 0);
}

/* A read or write starts and waits for the partner. */
static NTSTATUS Transfer(Card* card, PIRP irp, BOOLEAN read) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  uint32_t length = read ? stack->Parameters.Read.Length : stack->Parameters.Write.Length;
  uint32_t code = read ? DCI11SIM_READ : DCI11SIM_WRITE;
  NTSTATUS failure;
  KIRQL irql;
  KeAcquireSpinLock(&gLock, &irql);
  Log(card, code, &length, sizeof length);
  failure = Failure(card, code);
  if (failure) {
    KeReleaseSpinLock(&gLock, irql);
    return Complete(irp, failure, 0);
  }
  return Wait(read ? &card->read : &card->write, irp, irql);
}

/* The partner ends the waiting read or write. */
static NTSTATUS EndTransfer(PIRP irp, ULONG inSize, ULONG outSize, BOOLEAN read) {
  const Dci11SimEnd* end = (const Dci11SimEnd*)irp->AssociatedIrp.SystemBuffer;
  uint8_t* data = (uint8_t*)irp->AssociatedIrp.SystemBuffer + sizeof *end;
  ULONG dataSize = inSize - sizeof *end, length, moved;
  NTSTATUS status;
  PIRP waiting;
  KIRQL irql;
  if (inSize < sizeof *end || end->card >= DCI11SIM_CARDS) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  status = (NTSTATUS)end->status;
  KeAcquireSpinLock(&gLock, &irql);
  waiting = Take(read ? &gCards[end->card].read : &gCards[end->card].write);
  KeReleaseSpinLock(&gLock, irql);
  if (!waiting) return Complete(irp, STATUS_DEVICE_NOT_READY, 0);
  length = read ? IoGetCurrentIrpStackLocation(waiting)->Parameters.Read.Length
                : IoGetCurrentIrpStackLocation(waiting)->Parameters.Write.Length;
  if (status != STATUS_SUCCESS) {
    Complete(waiting, status, 0);
    return Complete(irp, STATUS_SUCCESS, 0);
  }
  if (read) {
    moved = dataSize < length ? dataSize : length;
    RtlCopyMemory(waiting->AssociatedIrp.SystemBuffer, data, moved);
    Complete(waiting, STATUS_SUCCESS, moved);
    return Complete(irp, STATUS_SUCCESS, 0);
  }
  /* The control call's output shares the system buffer with its input. */
  moved = outSize < length ? outSize : length;
  RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, waiting->AssociatedIrp.SystemBuffer, moved);
  Complete(waiting, STATUS_SUCCESS, length);
  return Complete(irp, STATUS_SUCCESS, moved);
}

static NTSTATUS SimControl(PIRP irp, ULONG code, ULONG inSize, ULONG outSize) {
  void* buffer = irp->AssociatedIrp.SystemBuffer;
  uint32_t cardIndex;
  Card* card;
  KIRQL irql;
  if (code == IOCTL_DCI11SIM_READ_END || code == IOCTL_DCI11SIM_WRITE_END) {
    return EndTransfer(irp, inSize, outSize, code == IOCTL_DCI11SIM_READ_END);
  }
  if (inSize < sizeof cardIndex) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  RtlCopyMemory(&cardIndex, buffer, sizeof cardIndex);
  if (cardIndex >= DCI11SIM_CARDS) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  card = &gCards[cardIndex];
  switch (code) {
    case IOCTL_DCI11SIM_SET: {
      Dci11SimSet set;
      if (inSize < sizeof set) break;
      RtlCopyMemory(&set, buffer, sizeof set);
      if (set.what == DCI11SIM_SET_REGISTER && (set.offset % 4 || set.offset / 4 >= DCI11SIM_REGISTERS)) break;
      KeAcquireSpinLock(&gLock, &irql);
      if (set.what == DCI11SIM_SET_STATUS) card->status = set.value;
      if (set.what == DCI11SIM_SET_INPUT) card->input = set.value;
      if (set.what == DCI11SIM_SET_BUFFER) card->bufferBytes = set.value;
      if (set.what == DCI11SIM_SET_REGISTER) card->registers[set.offset / 4] = set.value;
      if (set.what == DCI11SIM_SET_RESET_KEEPS) card->resetKeeps = set.value;
      KeReleaseSpinLock(&gLock, irql);
      return Complete(irp, STATUS_SUCCESS, 0);
    }
    case IOCTL_DCI11SIM_ATTENTION: {
      PIRP waiting;
      KeAcquireSpinLock(&gLock, &irql);
      card->attention = TRUE;
      waiting = Take(&card->attentionWait);
      KeReleaseSpinLock(&gLock, irql);
      if (waiting) Complete(waiting, STATUS_SUCCESS, 0);
      return Complete(irp, STATUS_SUCCESS, 0);
    }
    case IOCTL_DCI11SIM_FAIL: {
      Dci11SimFail fail;
      int i, slot = -1;
      if (inSize < sizeof fail) break;
      RtlCopyMemory(&fail, buffer, sizeof fail);
      KeAcquireSpinLock(&gLock, &irql);
      for (i = 0; i < FAIL_RULES; i++) {
        if (card->rules[i].status && card->rules[i].code == fail.code) card->rules[i].status = 0;
        if (!card->rules[i].status && slot < 0) slot = i;
      }
      if (fail.status && slot >= 0) {
        card->rules[slot].code = fail.code;
        card->rules[slot].status = fail.status;
        card->rules[slot].skip = fail.skip;
        card->rules[slot].times = fail.times;
      }
      KeReleaseSpinLock(&gLock, irql);
      return Complete(irp, fail.status && slot < 0 ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS, 0);
    }
    case IOCTL_DCI11SIM_UNLINK: {
      DeviceExtension* extension = gCardDevices[cardIndex];
      if (extension->linked) IoDeleteSymbolicLink(&extension->link);
      extension->linked = FALSE;
      return Complete(irp, STATUS_SUCCESS, 0);
    }
    case IOCTL_DCI11SIM_LOG: {
      uint32_t count = outSize / sizeof(Dci11SimCall), i;
      KeAcquireSpinLock(&gLock, &irql);
      if (count > card->logged) count = card->logged;
      RtlCopyMemory(buffer, card->log, count * sizeof(Dci11SimCall));
      for (i = count; i < card->logged; i++) card->log[i - count] = card->log[i];
      card->logged -= count;
      KeReleaseSpinLock(&gLock, irql);
      return Complete(irp, STATUS_SUCCESS, count * sizeof(Dci11SimCall));
    }
    default:
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  return Complete(irp, STATUS_INVALID_PARAMETER, 0);
}

static NTSTATUS NTAPI DispatchOpenClose(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  return Complete(irp, STATUS_SUCCESS, 0);
}

/* A closing handle takes its waiting calls with it. */
static NTSTATUS NTAPI DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
  uint32_t index = ((DeviceExtension*)device->DeviceExtension)->card;
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  PIRP ended[3] = {NULL, NULL, NULL};
  KIRQL irql;
  int i;
  if (index != CONTROL_DEVICE) {
    Card* card = &gCards[index];
    PIRP* slots[3] = {&card->attentionWait, &card->read, &card->write};
    KeAcquireSpinLock(&gLock, &irql);
    for (i = 0; i < 3; i++) {
      if (*slots[i] && IoGetCurrentIrpStackLocation(*slots[i])->FileObject == file) ended[i] = Take(slots[i]);
    }
    KeReleaseSpinLock(&gLock, irql);
    for (i = 0; i < 3; i++) {
      if (ended[i]) Complete(ended[i], STATUS_CANCELLED, 0);
    }
  }
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI DispatchReadWrite(PDEVICE_OBJECT device, PIRP irp) {
  uint32_t index = ((DeviceExtension*)device->DeviceExtension)->card;
  if (index == CONTROL_DEVICE) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  return Transfer(&gCards[index], irp, IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_READ);
}

static NTSTATUS NTAPI DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  uint32_t index = ((DeviceExtension*)device->DeviceExtension)->card;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG inSize = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outSize = stack->Parameters.DeviceIoControl.OutputBufferLength;
  if (index == CONTROL_DEVICE) return SimControl(irp, code, inSize, outSize);
  return CardControl(&gCards[index], irp, code, inSize, outSize);
}

static void NTAPI Unload(PDRIVER_OBJECT driver) {
  while (driver->DeviceObject) {
    PDEVICE_OBJECT device = driver->DeviceObject;
    DeviceExtension* extension = (DeviceExtension*)device->DeviceExtension;
    if (extension->linked) IoDeleteSymbolicLink(&extension->link);
    IoDeleteDevice(device);
  }
}

/* Writes prefix, base and the number (below 100; none for NO_NUMBER)
 * into text (room for 32). */
#define NO_NUMBER 0xFFFFu
static void MakeName(WCHAR* text, const WCHAR* prefix, const WCHAR* base, uint32_t number) {
  int n = 0;
  while (*prefix) text[n++] = *prefix++;
  while (*base) text[n++] = *base++;
  if (number != NO_NUMBER) {
    if (number >= 10) text[n++] = (WCHAR)(L'0' + number / 10);
    text[n++] = (WCHAR)(L'0' + number % 10);
  }
  text[n] = 0;
}

static NTSTATUS AddDevice(PDRIVER_OBJECT driver, const WCHAR* base, uint32_t number, uint32_t card) {
  WCHAR nameText[32];
  UNICODE_STRING name;
  PDEVICE_OBJECT device;
  DeviceExtension* extension;
  NTSTATUS status;
  MakeName(nameText, L"\\Device\\", base, number);
  RtlInitUnicodeString(&name, nameText);
  status = IoCreateDevice(driver, sizeof(DeviceExtension), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  device->Flags |= DO_BUFFERED_IO;
  extension = (DeviceExtension*)device->DeviceExtension;
  extension->card = card;
  MakeName(extension->linkText, L"\\DosDevices\\", base, number);
  RtlInitUnicodeString(&extension->link, extension->linkText);
  status = IoCreateSymbolicLink(&extension->link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    return status;
  }
  extension->linked = TRUE;
  if (card != CONTROL_DEVICE) gCardDevices[card] = extension;
  return status;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  NTSTATUS status;
  uint32_t n;
  (void)registryPath;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_READ] = DispatchReadWrite;
  driver->MajorFunction[IRP_MJ_WRITE] = DispatchReadWrite;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->DriverUnload = Unload;
  KeInitializeSpinLock(&gLock);
  RtlZeroMemory(gCards, sizeof gCards);
  for (n = 0; n < DCI11SIM_CARDS; n++) gCards[n].bufferBytes = DCI11SIM_BUFFER_BYTES;
  for (n = 0; n < DCI11SIM_CARDS; n++) {
    status = AddDevice(driver, n < DCI11SIM_DRV ? L"div" : L"drv", n % DCI11SIM_DRV, n);
    if (!NT_SUCCESS(status)) {
      Unload(driver);
      return status;
    }
  }
  status = AddDevice(driver, L"Dci11Sim", NO_NUMBER, CONTROL_DEVICE);
  if (!NT_SUCCESS(status)) Unload(driver);
  return status;
}
