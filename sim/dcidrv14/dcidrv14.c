/* Stand-in of the DR11 host cards' kernel drivers for the tests: one
 * driver whose devices \\.\dia0-15 (register-access cards with vectored
 * interrupts) and \\.\dic0-15 (DR11-C cards with request lines A and B)
 * answer the cards' codes from a card model, with the named events the
 * cards signal, and a control device \\.\DciSim14 through which a test
 * plays the cards' far side (sim/dcidrv14/dcisim14.h).
 *
 * Parameters (values of the service key's Parameters key):
 *   Absent   REG_BINARY, two u16 masks (dia, dic): ports without a card,
 *            whose devices are not made (missing: all 32 cards)
 *
 * Wine hands out a handle whatever the driver answers to the open, so a
 * card that does not open is a card that is absent.
 *
 * The events are made in the session namespace, where Wine looks up the
 * names a program opens; each is an auto-reset event, one wake per signal.
 *
 * Written in C: the DDK headers do not build as C++ here. */
#include <ntddk.h>

#include "sim/dcidrv14/dcisim14.h"

NTSYSAPI NTSTATUS NTAPI ZwCreateEvent(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                      EVENT_TYPE type, BOOLEAN state);
NTSYSAPI NTSTATUS NTAPI ZwSetEvent(HANDLE handle, PLONG previous);

#define NT_WIN32_ERROR(e) ((NTSTATUS)(0xC0070000u | ((e) & 0xFFFFu)))

typedef struct DciCard {
  uint8_t kind, port;
  PDEVICE_OBJECT device;
  UNICODE_STRING link;
  WCHAR linkText[24];
  HANDLE events[2]; /* dia: [0]; dic: lines A and B */
  char id[16];
  uint16_t csr[DCISIM_REGISTERS], dbr[DCISIM_REGISTERS]; /* dic: csr[0], input dbr[0] */
  uint16_t outputDbr;
  uint16_t vectors[DCISIM_VECTOR_QUEUE];
  uint32_t queued;
  uint8_t overflow;
  uint8_t enabled[2], raised[2];
  uint32_t opens, closes;
} DciCard;

typedef struct DciFailure {
  uint8_t used, card, port;
  uint16_t index;
  uint32_t code, error, times;
} DciFailure;

typedef struct DciSim {
  KSPIN_LOCK lock;
  DciCard cards[2][DCISIM_PORTS];
  DciFailure failures[DCISIM_FAILURES];
  DciSimCall log[DCISIM_LOG];
  uint32_t logged; /* entries in the log; later ones are dropped */
  PDEVICE_OBJECT control;
  UNICODE_STRING controlLink;
} DciSim;

static DciSim gSim;

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* prefix followed by the decimal number, into text (room for count). */
static void Numbered(WCHAR* text, size_t count, const WCHAR* prefix, unsigned number) {
  size_t n = 0;
  while (*prefix && n + 3 < count) text[n++] = *prefix++;
  if (number >= 10) text[n++] = (WCHAR)(L'0' + number / 10);
  text[n++] = (WCHAR)(L'0' + number % 10);
  text[n] = 0;
}

/* The error a call of this code naming this index (register or line) on
 * the card fails with now (0: none); counts it down. Called under the
 * lock. */
static uint32_t TakeFailure(const DciCard* card, uint32_t code, uint16_t index) {
  int i;
  for (i = 0; i < DCISIM_FAILURES; i++) {
    DciFailure* f = &gSim.failures[i];
    if (!f->used || f->card != card->kind || f->port != card->port || f->code != code) continue;
    if (f->index != DCISIM_ANY_INDEX && f->index != index) continue;
    if (f->times && --f->times == 0) f->used = 0;
    return f->error;
  }
  return 0;
}

static void Log(const DciCard* card, uint32_t code, uint16_t index, uint16_t value, uint32_t error) {
  DciSimCall* entry;
  if (gSim.logged >= DCISIM_LOG) return;
  entry = &gSim.log[gSim.logged++];
  entry->code = code;
  entry->card = card->kind;
  entry->port = card->port;
  entry->index = index;
  entry->value = value;
  entry->reserved = 0;
  entry->error = error;
}

static void Signal(HANDLE event) {
  if (event) ZwSetEvent(event, NULL);
}

/* A dic's request line: enabled, it signals once and is disabled;
 * otherwise it waits for the next enable. Called under the lock; the
 * event to signal (or null) is returned for after it. */
static HANDLE Raise(DciCard* card, uint32_t line) {
  if (!card->enabled[line]) {
    card->raised[line] = 1;
    return NULL;
  }
  card->enabled[line] = 0;
  return card->events[line];
}

/* Whether the code's input starts with a register index (dia) or a line
 * (dic). */
static int NamesIndex(const DciCard* card, uint32_t code) {
  if (card->kind == DCISIM_DIA) {
    return code == DIA_IOCTL_WRITE_CSR || code == DIA_IOCTL_WRITE_DBR || code == DIA_IOCTL_READ_CSR ||
           code == DIA_IOCTL_READ_DBR;
  }
  return code == DIC_IOCTL_ENABLE || code == DIC_IOCTL_DISABLE || code == DIC_IOCTL_SIGNAL;
}

static NTSTATUS CardCreate(DciCard* card, PIRP irp) {
  KIRQL irql;
  KeAcquireSpinLock(&gSim.lock, &irql);
  card->opens++;
  KeReleaseSpinLock(&gSim.lock, irql);
  return Complete(irp, STATUS_SUCCESS, 0);
}

/* One code of a card. Sizes are checked before the buffer is touched; a
 * failure set by the test comes first. */
static NTSTATUS CardControl(DciCard* card, PIRP irp, uint32_t code, ULONG inSize, ULONG outSize) {
  uint8_t* buffer = (uint8_t*)irp->AssociatedIrp.SystemBuffer;
  uint16_t index = 0, value = 0;
  uint32_t error = 0, line = 0;
  ULONG_PTR answered = 0;
  HANDLE signal = NULL;
  int isDia = card->kind == DCISIM_DIA;
  KIRQL irql;
  /* The index the call names, for the failures the test set: the first
   * u16 of a dia's register call, the u32 line of a dic's line call. */
  if (inSize >= 2 && NamesIndex(card, code)) RtlCopyMemory(&index, buffer, 2);
  KeAcquireSpinLock(&gSim.lock, &irql);
  error = TakeFailure(card, code, index);
  if (error) {
    /* fails as set */
  } else if (code == (isDia ? DIA_IOCTL_GET_ID : DIC_IOCTL_GET_ID)) {
    if (outSize < sizeof card->id) error = 122;
    else RtlCopyMemory(buffer, card->id, answered = sizeof card->id);
  } else if (isDia && (code == DIA_IOCTL_WRITE_CSR || code == DIA_IOCTL_WRITE_DBR)) {
    if (inSize < 4) error = 87;
    else {
      RtlCopyMemory(&index, buffer, 2);
      RtlCopyMemory(&value, buffer + 2, 2);
      if (index >= DCISIM_REGISTERS) error = 87;
      else if (code == DIA_IOCTL_WRITE_CSR) card->csr[index] = value;
      else card->dbr[index] = value;
    }
  } else if (isDia && (code == DIA_IOCTL_READ_CSR || code == DIA_IOCTL_READ_DBR)) {
    if (inSize < 2 || outSize < 2) error = 87;
    else {
      RtlCopyMemory(&index, buffer, 2);
      if (index >= DCISIM_REGISTERS) error = 87;
      else {
        value = code == DIA_IOCTL_READ_CSR ? card->csr[index] : card->dbr[index];
        RtlCopyMemory(buffer, &value, answered = 2);
      }
    }
  } else if (isDia && code == DIA_IOCTL_READ_VECTOR) {
    if (outSize < 2) error = 87;
    else if (card->overflow) {
      card->overflow = 0;
      card->queued = 0;
      error = DCISIM_ERROR_OVERFLOW;
    } else {
      if (card->queued) {
        value = card->vectors[0];
        RtlMoveMemory(card->vectors, card->vectors + 1, --card->queued * sizeof card->vectors[0]);
      }
      RtlCopyMemory(buffer, &value, answered = 2);
    }
  } else if (!isDia && (code == DIC_IOCTL_WRITE_CSR || code == DIC_IOCTL_WRITE_DBR)) {
    if (inSize < 2) error = 87;
    else {
      RtlCopyMemory(&value, buffer, 2);
      /* The request bits of the CSR are the card's own. */
      if (code == DIC_IOCTL_WRITE_CSR) card->csr[0] = (uint16_t)((value & ~0x8080u) | (card->csr[0] & 0x8080u));
      else card->outputDbr = value;
    }
  } else if (!isDia && (code == DIC_IOCTL_READ_CSR || code == DIC_IOCTL_READ_DBR)) {
    if (outSize < 2) error = 87;
    else {
      value = code == DIC_IOCTL_READ_CSR ? card->csr[0] : card->dbr[0];
      RtlCopyMemory(buffer, &value, answered = 2);
    }
  } else if (!isDia && (code == DIC_IOCTL_ENABLE || code == DIC_IOCTL_DISABLE || code == DIC_IOCTL_SIGNAL)) {
    if (inSize < 4) error = 87;
    else {
      RtlCopyMemory(&line, buffer, 4);
      index = (uint16_t)line;
      if (line > 1) error = 87;
      else if (code == DIC_IOCTL_DISABLE) card->enabled[line] = 0;
      else if (code == DIC_IOCTL_SIGNAL) signal = card->events[line];
      else {
        card->enabled[line] = 1;
        if (card->raised[line]) {
          card->raised[line] = 0;
          signal = Raise(card, line);
        }
      }
    }
  } else {
    error = 1; /* an invalid function */
  }
  Log(card, code, index, value, error);
  KeReleaseSpinLock(&gSim.lock, irql);
  Signal(signal);
  return Complete(irp, error ? NT_WIN32_ERROR(error) : STATUS_SUCCESS, error ? 0 : answered);
}

/* The card a control record names, or null. */
static DciCard* Card(uint8_t kind, uint8_t port) {
  if (kind > DCISIM_DIC || port >= DCISIM_PORTS) return NULL;
  return &gSim.cards[kind][port];
}

static NTSTATUS SetFailure(const DciSimFailure* set) {
  DciFailure* free = NULL;
  int i;
  for (i = 0; i < DCISIM_FAILURES; i++) {
    DciFailure* f = &gSim.failures[i];
    if (f->used && f->card == set->card && f->port == set->port && f->code == set->code && f->index == set->index) {
      free = f;
      break;
    }
    if (!f->used && !free) free = f;
  }
  if (!free) return STATUS_INSUFFICIENT_RESOURCES;
  free->used = set->error != 0;
  free->card = set->card;
  free->port = set->port;
  free->code = set->code;
  free->index = set->index;
  free->error = set->error;
  free->times = set->times;
  return STATUS_SUCCESS;
}

static NTSTATUS ControlControl(PIRP irp, uint32_t code, ULONG inSize, ULONG outSize) {
  uint8_t* buffer = (uint8_t*)irp->AssociatedIrp.SystemBuffer;
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR answered = 0;
  HANDLE signal = NULL, drop = NULL;
  DciCard* card;
  KIRQL irql;
  KeAcquireSpinLock(&gSim.lock, &irql);
  switch (code) {
    case IOCTL_DCISIM_SETREG: {
      DciSimRegister r;
      if (inSize < sizeof r) { status = STATUS_INVALID_PARAMETER; break; }
      RtlCopyMemory(&r, buffer, sizeof r);
      card = Card(r.card, r.port);
      if (!card || r.file > 1 || r.index >= DCISIM_REGISTERS) { status = STATUS_INVALID_PARAMETER; break; }
      if (r.file == 0) card->csr[r.index] = r.value;
      else card->dbr[r.index] = r.value;
      break;
    }
    case IOCTL_DCISIM_VECTORS: {
      DciSimVectors v;
      uint32_t i;
      if (inSize < sizeof v) { status = STATUS_INVALID_PARAMETER; break; }
      RtlCopyMemory(&v, buffer, sizeof v);
      card = Card(DCISIM_DIA, v.port);
      if (!card || v.count > DCISIM_VECTOR_QUEUE + 4) { status = STATUS_INVALID_PARAMETER; break; }
      for (i = 0; i < v.count; i++) {
        if (card->queued < DCISIM_VECTOR_QUEUE) card->vectors[card->queued++] = v.vectors[i];
        else card->overflow = 1;
      }
      signal = card->events[0];
      break;
    }
    case IOCTL_DCISIM_RAISE: {
      DciSimLine l;
      if (inSize < sizeof l) { status = STATUS_INVALID_PARAMETER; break; }
      RtlCopyMemory(&l, buffer, sizeof l);
      card = Card(DCISIM_DIC, l.port);
      if (!card || l.line > 1) { status = STATUS_INVALID_PARAMETER; break; }
      signal = Raise(card, l.line);
      break;
    }
    case IOCTL_DCISIM_FAIL: {
      DciSimFailure f;
      if (inSize < sizeof f) { status = STATUS_INVALID_PARAMETER; break; }
      RtlCopyMemory(&f, buffer, sizeof f);
      if (!Card(f.card, f.port)) { status = STATUS_INVALID_PARAMETER; break; }
      status = SetFailure(&f);
      break;
    }
    case IOCTL_DCISIM_LOG: {
      uint32_t count = outSize / sizeof(DciSimCall), i;
      if (count > gSim.logged) count = gSim.logged;
      RtlCopyMemory(buffer, gSim.log, count * sizeof(DciSimCall));
      for (i = count; i < gSim.logged; i++) gSim.log[i - count] = gSim.log[i];
      gSim.logged -= count;
      answered = count * sizeof(DciSimCall);
      break;
    }
    case IOCTL_DCISIM_STATE: {
      DciSimLine l;
      DciSimState s;
      if (inSize < sizeof l || outSize < sizeof s) { status = STATUS_INVALID_PARAMETER; break; }
      RtlCopyMemory(&l, buffer, sizeof l);
      card = Card(l.card, l.port);
      if (!card) { status = STATUS_INVALID_PARAMETER; break; }
      RtlZeroMemory(&s, sizeof s);
      s.opens = card->opens;
      s.closes = card->closes;
      s.outputDbr = card->outputDbr;
      s.enabled[0] = card->enabled[0];
      s.enabled[1] = card->enabled[1];
      s.queued = card->queued;
      RtlCopyMemory(buffer, &s, answered = sizeof s);
      break;
    }
    case IOCTL_DCISIM_DROPEVENT: {
      DciSimLine l;
      if (inSize < sizeof l) { status = STATUS_INVALID_PARAMETER; break; }
      RtlCopyMemory(&l, buffer, sizeof l);
      card = Card(l.card, l.port);
      if (!card || l.line > 1) { status = STATUS_INVALID_PARAMETER; break; }
      drop = card->events[l.line];
      card->events[l.line] = NULL;
      break;
    }
    case IOCTL_DCISIM_SETID: {
      DciSimId id;
      if (inSize < sizeof id) { status = STATUS_INVALID_PARAMETER; break; }
      RtlCopyMemory(&id, buffer, sizeof id);
      card = Card(id.card, id.port);
      if (!card) { status = STATUS_INVALID_PARAMETER; break; }
      RtlCopyMemory(card->id, id.id, sizeof card->id);
      break;
    }
    default:
      status = STATUS_INVALID_DEVICE_REQUEST;
  }
  KeReleaseSpinLock(&gSim.lock, irql);
  Signal(signal);
  if (drop) ZwClose(drop);
  return Complete(irp, status, NT_SUCCESS(status) ? answered : 0);
}

static NTSTATUS NTAPI DispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
  DciCard* card = *(DciCard**)device->DeviceExtension;
  return card ? CardCreate(card, irp) : Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI DispatchClose(PDEVICE_OBJECT device, PIRP irp) {
  DciCard* card = *(DciCard**)device->DeviceExtension;
  if (card) {
    KIRQL irql;
    KeAcquireSpinLock(&gSim.lock, &irql);
    card->closes++;
    KeReleaseSpinLock(&gSim.lock, irql);
  }
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  DciCard* card = *(DciCard**)device->DeviceExtension;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  uint32_t code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG inSize = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outSize = stack->Parameters.DeviceIoControl.OutputBufferLength;
  return card ? CardControl(card, irp, code, inSize, outSize) : ControlControl(irp, code, inSize, outSize);
}

static void NTAPI Unload(PDRIVER_OBJECT driver) {
  int kind, port, line;
  for (kind = 0; kind < 2; kind++) {
    for (port = 0; port < DCISIM_PORTS; port++) {
      DciCard* card = &gSim.cards[kind][port];
      for (line = 0; line < 2; line++) {
        if (card->events[line]) ZwClose(card->events[line]);
      }
      if (card->link.Buffer) IoDeleteSymbolicLink(&card->link);
    }
  }
  if (gSim.controlLink.Buffer) IoDeleteSymbolicLink(&gSim.controlLink);
  while (driver->DeviceObject) IoDeleteDevice(driver->DeviceObject);
}

static NTSTATUS MakeEvent(HANDLE* event, const WCHAR* prefix, unsigned port) {
  WCHAR text[64];
  UNICODE_STRING name;
  OBJECT_ATTRIBUTES attributes;
  Numbered(text, 64, prefix, port);
  RtlInitUnicodeString(&name, text);
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE | OBJ_OPENIF, NULL, NULL);
  return ZwCreateEvent(event, EVENT_ALL_ACCESS, &attributes, SynchronizationEvent, FALSE);
}

/* A device of its own for the card (or the control device: card null),
 * with its link. */
static NTSTATUS MakeDevice(PDRIVER_OBJECT driver, const WCHAR* name, const WCHAR* linkName,
                           UNICODE_STRING* link, DciCard* card, PDEVICE_OBJECT* out) {
  UNICODE_STRING deviceName;
  NTSTATUS status;
  RtlInitUnicodeString(&deviceName, name);
  status = IoCreateDevice(driver, sizeof(DciCard*), &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, out);
  if (!NT_SUCCESS(status)) return status;
  *(DciCard**)(*out)->DeviceExtension = card;
  RtlInitUnicodeString(link, linkName);
  status = IoCreateSymbolicLink(link, &deviceName);
  if (!NT_SUCCESS(status)) link->Buffer = NULL;
  return status;
}

static NTSTATUS MakeCard(PDRIVER_OBJECT driver, uint8_t kind, uint8_t port) {
  static const char ids[2][16] = {"DCI-1400 SIM", "DCI-1300 SIM"};
  DciCard* card = &gSim.cards[kind][port];
  WCHAR deviceText[24];
  NTSTATUS status;
  card->kind = kind;
  card->port = port;
  RtlCopyMemory(card->id, ids[kind], sizeof card->id);
  Numbered(deviceText, 24, kind == DCISIM_DIA ? L"\\Device\\dia" : L"\\Device\\dic", port);
  Numbered(card->linkText, 24, kind == DCISIM_DIA ? L"\\DosDevices\\dia" : L"\\DosDevices\\dic", port);
  status = MakeDevice(driver, deviceText, card->linkText, &card->link, card, &card->device);
  if (!NT_SUCCESS(status)) return status;
  if (kind == DCISIM_DIA) return MakeEvent(&card->events[0], L"\\Sessions\\1\\BaseNamedObjects\\DiaSignalREQ", port);
  status = MakeEvent(&card->events[0], L"\\Sessions\\1\\BaseNamedObjects\\DicSignalREQA", port);
  if (!NT_SUCCESS(status)) return status;
  return MakeEvent(&card->events[1], L"\\Sessions\\1\\BaseNamedObjects\\DicSignalREQB", port);
}

/* The Absent value of the Parameters key: two u16 masks (dia, dic) of the
 * ports that have no card. */
static void ReadAbsent(PUNICODE_STRING registryPath, uint16_t absent[2]) {
  static const WCHAR suffix[] = L"\\Parameters";
  WCHAR path[300];
  UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 4];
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
  RtlInitUnicodeString(&valueName, L"Absent");
  if (NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, value, sizeof buffer, &got)) &&
      value->Type == REG_BINARY && value->DataLength == 4) {
    RtlCopyMemory(absent, value->Data, 4);
  }
  ZwClose(key);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  NTSTATUS status;
  uint8_t kind, port;
  uint16_t absent[2] = {0, 0};
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->DriverUnload = Unload;
  RtlZeroMemory(&gSim, sizeof gSim);
  KeInitializeSpinLock(&gSim.lock);
  ReadAbsent(registryPath, absent);
  status = MakeDevice(driver, L"\\Device\\DciSim14", L"\\DosDevices\\DciSim14", &gSim.controlLink, NULL,
                      &gSim.control);
  for (kind = 0; NT_SUCCESS(status) && kind < 2; kind++) {
    for (port = 0; NT_SUCCESS(status) && port < DCISIM_PORTS; port++) {
      gSim.cards[kind][port].kind = kind;
      gSim.cards[kind][port].port = port;
      if (!(absent[kind] & (1u << port))) status = MakeCard(driver, kind, port);
    }
  }
  if (!NT_SUCCESS(status)) Unload(driver);
  return status;
}
