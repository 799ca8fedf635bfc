// The SCSI port: the one seam between the pass-through layer and the port
// driver. The product's operations open the device and send the direct
// pass-through request to it; the simulator program and the tests put a
// target simulator's operations in place, which complete the same way
// (pending, then the final status, the sense data and the event).
#pragma once
#include <windows.h>

struct ScsiPortOps {
  // Opens the port device or device path for reading and writing, unshared,
  // existing, overlapped; INVALID_HANDLE_VALUE with the last error set.
  HANDLE (*Open)(const char* path);
  // IOCTL_SCSI_PASS_THROUGH_DIRECT with the buffer as input and output,
  // overlapped; false with the last error set (997: the request is pending).
  BOOL (*Control)(HANDLE device, void* buffer, DWORD size, OVERLAPPED* overlapped);
  // Waits for the overlapped request; false with the request's error.
  BOOL (*Result)(HANDLE device, OVERLAPPED* overlapped);
};

extern const ScsiPortOps kScsiPortDevice;  // the port driver
extern const ScsiPortOps* gScsiPort;       // kScsiPortDevice unless a simulator took its place
