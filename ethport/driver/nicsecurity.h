#pragma once
#include <ntddk.h>

// Gives a device object ethport's access list.
NTSTATUS NicSecureDevice(PDEVICE_OBJECT device);
