/*
 * Carries out the port operations with overlapped Win32 calls: a request that PortControl leaves
 * pending is finished by PortResult on the same handle and OVERLAPPED, and gScsiPort points to
 * this table from the start.
 */
#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include "devices/scsi/scsiport.h"

namespace {

HANDLE PortOpen(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

BOOL PortControl(HANDLE device, void* buffer, DWORD size, OVERLAPPED* overlapped) {
  DWORD returned = 0;
  return DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, buffer, size, buffer, size, &returned, overlapped);
}

BOOL PortResult(HANDLE device, OVERLAPPED* overlapped) {
  DWORD returned = 0;
  // TRUE blocks until the request has ended.
  return GetOverlappedResult(device, overlapped, &returned, TRUE);
}

}  // namespace

const ScsiPortOps kScsiPortDevice = {PortOpen, PortControl, PortResult};
const ScsiPortOps* gScsiPort = &kScsiPortDevice;
