/* Stand-in of the board's kernel driver for boardinfo: a kernel service
 * whose devices answer IOCTL_GETBOARDINFO with records from its registry
 * parameters. It carries nothing else of the board.
 *
 * Parameters (values of the service key's Parameters key), N from 0 to 9:
 *   BoardN         REG_BINARY, the 32-byte BoardInfo record: device N exists
 *                  as \Device\<service>N, reached as \\.\<service>N
 *   BoardNStatus   REG_DWORD, optional: an NT status that IOCTL_GETBOARDINFO
 *                  of device N fails with
 *
 * Written in C: the DDK headers do not build as C++ here. */
#include <ntddk.h>

/* The board driver's code and record size, as core/board/driverrecords.h
 * declares them; the record passes through unread. */
#define IOCTL_GETBOARDINFO 0x22201C
#define BOARD_INFO_SIZE 32

#define DEVICE_COUNT 10
#define NAME_CHARS 200

typedef struct BoardExtension {
  UCHAR info[BOARD_INFO_SIZE];
  NTSTATUS status; /* what IOCTL_GETBOARDINFO answers */
  WCHAR linkText[NAME_CHARS];
  UNICODE_STRING link;
} BoardExtension;

/* A counted name built from pieces. */
typedef struct NameBuffer {
  WCHAR text[NAME_CHARS];
  USHORT length; /* characters */
} NameBuffer;

static BOOLEAN NameAdd(NameBuffer* name, const WCHAR* piece, SIZE_T count) {
  SIZE_T i;
  if (name->length + count >= NAME_CHARS) return FALSE;
  for (i = 0; i < count; i++) name->text[name->length++] = piece[i];
  name->text[name->length] = 0;
  return TRUE;
}

static BOOLEAN NameAddText(NameBuffer* name, const WCHAR* piece) {
  SIZE_T count = 0;
  while (piece[count]) count++;
  return NameAdd(name, piece, count);
}

static void NameString(NameBuffer* name, WCHAR* buffer, UNICODE_STRING* out) {
  out->Buffer = buffer;
  out->Length = (USHORT)(name->length * sizeof(WCHAR));
  out->MaximumLength = (USHORT)(NAME_CHARS * sizeof(WCHAR));
}

/* The value, when it exists with that type and exactly size bytes, copied
 * to out. */
static BOOLEAN ReadValue(HANDLE key, const WCHAR* name, ULONG type, void* out, ULONG size) {
  UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 64];
  KEY_VALUE_PARTIAL_INFORMATION* value = (KEY_VALUE_PARTIAL_INFORMATION*)buffer;
  UNICODE_STRING valueName;
  ULONG got = 0;
  NTSTATUS status;
  RtlInitUnicodeString(&valueName, name);
  status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, value, sizeof buffer, &got);
  if (!NT_SUCCESS(status) || value->Type != type || value->DataLength != size) return FALSE;
  RtlCopyMemory(out, value->Data, size);
  return TRUE;
}

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static NTSTATUS NTAPI DispatchOpenClose(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  return Complete(irp, STATUS_SUCCESS, 0);
}

/* IOCTL_GETBOARDINFO: the device's record, or its configured failure. */
static NTSTATUS NTAPI DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  BoardExtension* board = (BoardExtension*)device->DeviceExtension;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_GETBOARDINFO) {
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  if (!NT_SUCCESS(board->status)) return Complete(irp, board->status, 0);
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < BOARD_INFO_SIZE) {
    return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
  }
  RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, board->info, BOARD_INFO_SIZE);
  return Complete(irp, STATUS_SUCCESS, BOARD_INFO_SIZE);
}

static void NTAPI Unload(PDRIVER_OBJECT driver) {
  PDEVICE_OBJECT device;
  while ((device = driver->DeviceObject) != NULL) {
    BoardExtension* board = (BoardExtension*)device->DeviceExtension;
    IoDeleteSymbolicLink(&board->link);
    IoDeleteDevice(device);
  }
}

/* Device n of the service with its record; a device without a BoardN
 * value is not made. */
static NTSTATUS CreateBoard(PDRIVER_OBJECT driver, HANDLE parameters, const WCHAR* service, SIZE_T serviceChars,
                            int n) {
  WCHAR digit[2];
  WCHAR valueName[16] = L"Board";
  UCHAR info[BOARD_INFO_SIZE];
  ULONG configured = 0;
  NTSTATUS failure = STATUS_SUCCESS, status;
  NameBuffer deviceName, linkName;
  UNICODE_STRING name;
  PDEVICE_OBJECT device = NULL;
  BoardExtension* board;

  digit[0] = (WCHAR)(L'0' + n);
  digit[1] = 0;
  valueName[5] = digit[0];
  if (!ReadValue(parameters, valueName, REG_BINARY, info, sizeof info)) return STATUS_SUCCESS;
  {
    static const WCHAR suffix[] = L"Status";
    SIZE_T i;
    for (i = 0; i < sizeof suffix / sizeof suffix[0]; i++) valueName[6 + i] = suffix[i];
  }
  if (ReadValue(parameters, valueName, REG_DWORD, &configured, sizeof configured)) failure = (NTSTATUS)configured;

  deviceName.length = 0;
  linkName.length = 0;
  if (!NameAddText(&deviceName, L"\\Device\\") || !NameAdd(&deviceName, service, serviceChars) ||
      !NameAddText(&deviceName, digit) || !NameAddText(&linkName, L"\\DosDevices\\") ||
      !NameAdd(&linkName, service, serviceChars) || !NameAddText(&linkName, digit)) {
    return STATUS_NAME_TOO_LONG;
  }
  NameString(&deviceName, deviceName.text, &name);
  status = IoCreateDevice(driver, sizeof(BoardExtension), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  board = (BoardExtension*)device->DeviceExtension;
  RtlCopyMemory(board->info, info, BOARD_INFO_SIZE);
  board->status = failure;
  RtlCopyMemory(board->linkText, linkName.text, sizeof linkName.text);
  NameString(&linkName, board->linkText, &board->link);
  status = IoCreateSymbolicLink(&board->link, &name);
  if (!NT_SUCCESS(status)) IoDeleteDevice(device);
  return status;
}

/* Makes the configured devices: the service name is the last part of the
 * registry path, the records come from its Parameters key. */
NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  SIZE_T pathChars = registryPath->Length / sizeof(WCHAR), start = pathChars;
  NameBuffer keyName;
  UNICODE_STRING keyString;
  OBJECT_ATTRIBUTES attributes;
  HANDLE parameters = NULL;
  NTSTATUS status;
  int n;

  driver->MajorFunction[IRP_MJ_CREATE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->DriverUnload = Unload;

  while (start > 0 && registryPath->Buffer[start - 1] != L'\\') start--;
  keyName.length = 0;
  if (!NameAdd(&keyName, registryPath->Buffer, pathChars) || !NameAddText(&keyName, L"\\Parameters")) {
    return STATUS_NAME_TOO_LONG;
  }
  NameString(&keyName, keyName.text, &keyString);
  InitializeObjectAttributes(&attributes, &keyString, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
  status = ZwOpenKey(&parameters, KEY_READ, &attributes);
  if (!NT_SUCCESS(status)) return status;
  for (n = 0; n < DEVICE_COUNT && NT_SUCCESS(status); n++) {
    status = CreateBoard(driver, parameters, registryPath->Buffer + start, pathChars - start, n);
  }
  ZwClose(parameters);
  if (!NT_SUCCESS(status)) Unload(driver);
  return status;
}
