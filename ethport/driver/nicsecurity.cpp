// The devices' access list: all access for SYSTEM and the administrators,
// reading and writing for interactive users, nothing for anyone else (the
// devices carry all LAN traffic in all-frames mode).
#include <ntifs.h>

#include "ethport/driver/nicsecurity.h"

namespace {
// SIDs with the NT authority (5): S-1-5-18, S-1-5-32-544, S-1-5-4.
struct Sid2 {
  UCHAR revision;
  UCHAR count;
  UCHAR authority[6];
  ULONG sub[2];
};
const Sid2 LOCAL_SYSTEM = {1, 1, {0, 0, 0, 0, 0, 5}, {18, 0}};
const Sid2 ADMINISTRATORS = {1, 2, {0, 0, 0, 0, 0, 5}, {32, 544}};
const Sid2 INTERACTIVE = {1, 1, {0, 0, 0, 0, 0, 5}, {4, 0}};

struct Grant {
  const Sid2* sid;
  ACCESS_MASK access;
};
const Grant GRANTS[] = {
    {&LOCAL_SYSTEM, FILE_ALL_ACCESS},
    {&ADMINISTRATORS, FILE_ALL_ACCESS},
    {&INTERACTIVE, FILE_GENERIC_READ | FILE_GENERIC_WRITE},
};
}  // namespace

NTSTATUS NicSecureDevice(PDEVICE_OBJECT device) {
  constexpr ULONG ACL_SIZE = 256;
  UCHAR aclBuffer[ACL_SIZE];
  PACL acl = reinterpret_cast<PACL>(aclBuffer);
  NTSTATUS status = RtlCreateAcl(acl, ACL_SIZE, ACL_REVISION);
  for (const Grant& grant : GRANTS) {
    if (NT_SUCCESS(status)) {
      status = RtlAddAccessAllowedAce(acl, ACL_REVISION, grant.access, const_cast<Sid2*>(grant.sid));
    }
  }
  SECURITY_DESCRIPTOR descriptor;
  if (NT_SUCCESS(status)) {
    status = RtlCreateSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  }
  if (NT_SUCCESS(status)) {
    status = RtlSetDaclSecurityDescriptor(&descriptor, TRUE, acl, FALSE);
  }
  HANDLE handle = nullptr;
  if (NT_SUCCESS(status)) {
    status = ObOpenObjectByPointer(device, OBJ_KERNEL_HANDLE, nullptr, WRITE_DAC, nullptr, KernelMode, &handle);
  }
  if (NT_SUCCESS(status)) {
    status = ZwSetSecurityObject(handle, DACL_SECURITY_INFORMATION, &descriptor);
    ZwClose(handle);
  }
  return status;
}
