/*
 * Turns a pipe's access list into text rows, kept in list order so tests can compare by position.
 */
#include "core/pipes/tests/accesslist.h"

#include <aclapi.h>

std::vector<std::string> AccessList(HANDLE pipe) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<std::string> rows;
  // The list lies inside the descriptor, so only the descriptor is freed, after the last row is
  // built.
  if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                      nullptr, &descriptor) != ERROR_SUCCESS)
    return {"unreadable"};
  struct Known {
    WELL_KNOWN_SID_TYPE type;
    const char* name;
  };
  const Known known[] = {{WinAnonymousSid, "anonymous"},
                         {WinNetworkSid, "network"},
                         {WinAuthenticatedUserSid, "users"},
                         {WinLocalSystemSid, "system"},
                         {WinBuiltinAdministratorsSid, "admins"}};
  // A null list yields no rows, just as an empty one does.
  for (DWORD i = 0; acl && i < acl->AceCount; i++) {
    ACE_HEADER* header;
    GetAce(acl, i, reinterpret_cast<void**>(&header));
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);  // same layout as a denial
    PSID sid = &ace->SidStart;
    // Stays for a SID that matches none of the known ones.
    std::string who = "account";
    for (const Known& k : known) {
      BYTE buffer[SECURITY_MAX_SID_SIZE];
      // Set afresh for each SID, because CreateWellKnownSid overwrites it with the length used.
      DWORD size = sizeof buffer;
      if (CreateWellKnownSid(k.type, nullptr, buffer, &size) && EqualSid(sid, buffer)) who = k.name;
    }
    const char* kind = header->AceType == ACCESS_DENIED_ACE_TYPE ? "deny" : "allow";
    // The whole mask must match: GENERIC_READ alone, for example, gives "other".
    const char* mask = ace->Mask == GENERIC_ALL                      ? "all"
                       : ace->Mask == (GENERIC_READ | GENERIC_WRITE) ? "read+write"
                                                                     : "other";
    rows.push_back(std::string(kind) + " " + mask + " " + who);
  }
  LocalFree(descriptor);
  return rows;
}
