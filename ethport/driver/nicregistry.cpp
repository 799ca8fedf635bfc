// Registry parameters: the driver's under Parameters, each board's under
// Parameters\BoardN.
#include "ethport/driver/nicregistry.h"

namespace {
// Opens `path` + `suffix` (suffix may be null).
HANDLE OpenKey(PCUNICODE_STRING path, PCWSTR suffix) {
  WCHAR buffer[512];
  // MaximumLength counts bytes, so it takes sizeof buffer (1024), not the 512 characters. The
  // append fails when the path leaves too little room for the suffix, and the caller then gets
  // null.
  UNICODE_STRING name = {0, sizeof buffer, buffer};
  RtlCopyUnicodeString(&name, path);
  if (suffix != nullptr && !NT_SUCCESS(RtlAppendUnicodeToString(&name, suffix))) {
    return nullptr;
  }
  OBJECT_ATTRIBUTES attributes;
  // OBJ_KERNEL_HANDLE keeps the handle out of the current process's handle table. The caller owns
  // it and must ZwClose it.
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE key = nullptr;
  if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) {
    return nullptr;
  }
  return key;
}

NicRegistryValue QueryDword(HANDLE key, PCWSTR valueName) {
  NicRegistryValue result = {false, 0};
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, valueName);
  UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)];
  ULONG length = 0;
  auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
  // A value of another type or size counts as absent. The buffer has 8 bytes behind the header, so
  // an 8-byte value still passes the query, and only the DataLength test rejects it.
  if (NT_SUCCESS(ZwQueryValueKey(key, &name, KeyValuePartialInformation, info, sizeof buffer, &length)) &&
      info->Type == REG_DWORD && info->DataLength == sizeof(ULONG)) {
    result.present = true;
    RtlCopyMemory(&result.value, info->Data, sizeof(ULONG));
  }
  return result;
}

// "\Parameters\BoardN".
void BoardSuffix(ULONG board, WCHAR* suffix, size_t capacity) {
  const WCHAR prefix[] = L"\\Parameters\\Board";
  size_t i = 0;
  // Leaves two places for the digit and the terminator: with a capacity of 32 the prefix fills 0
  // to 16, the digit goes to 17 and the zero to 18.
  for (; prefix[i] != 0 && i + 2 < capacity; ++i) suffix[i] = prefix[i];
  suffix[i++] = static_cast<WCHAR>(L'0' + board % 10);
  suffix[i] = 0;
}
}  // namespace

void NicGetDriverParams(NicDriver* driver) {
  HANDLE key = OpenKey(&driver->registryPath, L"\\Parameters");
  if (key == nullptr) {
    return;
  }
  // An absent value reads as 0, so only a stored 1 turns a flag on. If the key did not open, both
  // flags keep what they held.
  driver->context.breakOnEntry = QueryDword(key, L"BreakOnEntry").value == 1;
  driver->context.allowBoardNotFound = QueryDword(key, L"AllowBoardNotFound").value == 1;
  ZwClose(key);
}

bool NicReadBoardParams(NicDriver* driver, ULONG board, NicBoardParams* params) {
  WCHAR suffix[32];
  BoardSuffix(board, suffix, 32);
  HANDLE key = OpenKey(&driver->registryPath, suffix);
  if (key == nullptr) {
    return false;
  }
  // A missing value does not fail the read; its `present` flag stays false so that
  // NicGetDeviceParams can apply the default.
  params->pciBus = QueryDword(key, L"PciBus");
  params->pciSlot = QueryDword(key, L"PciSlot");
  params->multicastListSize = QueryDword(key, L"MulticastListSize");
  params->mediaTransceiver = QueryDword(key, L"MediaTransceiver");
  params->frameDeferMode = QueryDword(key, L"FrameDeferMode");
  params->fullDuplexEnable = QueryDword(key, L"FullDuplexEnable");
  ZwClose(key);
  return true;
}

bool NicReadBoardKeyOf(void* context, uint32_t board, NicBoardParams* params) {
  return NicReadBoardParams(static_cast<NicDriver*>(context), board, params);
}

NTSTATUS NicQueryBinary(NicDriver* driver, PCWSTR valueName, void* data, ULONG capacity, ULONG* length) {
  HANDLE key = OpenKey(&driver->registryPath, L"\\Parameters");
  if (key == nullptr) {
    return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, valueName);
  ULONG size = sizeof(KEY_VALUE_PARTIAL_INFORMATION) + capacity;
  auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(ExAllocatePoolWithTag(PagedPool, size, NIC_POOL_TAG));
  if (info == nullptr) {
    ZwClose(key);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  ULONG got = 0;
  NTSTATUS status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, info, size, &got);
  if (NT_SUCCESS(status)) {
    // The structure's own Data byte and padding give the query slightly more room than `capacity`.
    // With a capacity of 4 a 6-byte value passes the query, and this test keeps it out of `data`.
    if (info->DataLength > capacity) {
      status = STATUS_BUFFER_OVERFLOW;
    } else {
      RtlCopyMemory(data, info->Data, info->DataLength);
      *length = info->DataLength;
    }
  }
  ExFreePoolWithTag(info, NIC_POOL_TAG);
  ZwClose(key);
  return status;
}
