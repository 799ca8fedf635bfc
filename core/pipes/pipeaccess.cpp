// The access rule of the program's pipes: read and write for authenticated
// users, full control for the system, the administrators and the account the
// program runs under, nothing for anonymous logons; optionally nothing for
// network logons, which keeps the pipe to clients on this machine.
#include <windows.h>

#include "core/pipes/pipeserver.h"
#include "core/util/memory.h"

namespace {

struct AceRow {
  bool allow;
  DWORD mask;
  PSID sid;
};

// The account the program runs under; null with the error set on failure.
TOKEN_USER* ProcessUser() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  TOKEN_USER* user = nullptr;
  if (size) {
    user = static_cast<TOKEN_USER*>(Allocate(size));
    if (!GetTokenInformation(token, TokenUser, user, size, &size)) {
      DWORD error = GetLastError();
      FreeMemory(user);
      user = nullptr;
      SetLastError(error);
    }
  }
  DWORD error = GetLastError();
  CloseHandle(token);
  if (!user) SetLastError(error ? error : ERROR_INVALID_DATA);
  return user;
}

}  // namespace

bool PipeAccessRuleBuild(PipeAccessRule* rule, PipeClients clients, uint32_t* error) {
  rule->acl = nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID anonymous = nullptr, network = nullptr, authenticated = nullptr, system = nullptr,
       admins = nullptr;
  TOKEN_USER* user = nullptr;
  bool ok =
      AllocateAndInitializeSid(&nt, 1, SECURITY_ANONYMOUS_LOGON_RID, 0, 0, 0, 0, 0, 0, 0,
                               &anonymous) &&
      AllocateAndInitializeSid(&nt, 1, SECURITY_NETWORK_RID, 0, 0, 0, 0, 0, 0, 0, &network) &&
      AllocateAndInitializeSid(&nt, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0, 0, 0, 0,
                               &authenticated) &&
      AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system) &&
      AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                               0, 0, 0, 0, &admins) &&
      (user = ProcessUser()) != nullptr;
  if (ok) {
    // Denials first, as the system checks the list in order.
    const AceRow rows[] = {
        {false, GENERIC_ALL, anonymous},
        {false, GENERIC_ALL, clients == PIPE_CLIENTS_LOCAL ? network : nullptr},
        {true, GENERIC_READ | GENERIC_WRITE, authenticated},
        {true, GENERIC_ALL, system},
        {true, GENERIC_ALL, admins},
        {true, GENERIC_ALL, user->User.Sid},
    };
    DWORD size = sizeof(ACL);
    for (const AceRow& row : rows) {
      if (row.sid) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(row.sid);
    }
    rule->acl = static_cast<ACL*>(Allocate(size));
    ok = InitializeAcl(rule->acl, size, ACL_REVISION);
    for (const AceRow& row : rows) {
      if (!ok || !row.sid) continue;
      ok = row.allow ? AddAccessAllowedAce(rule->acl, ACL_REVISION, row.mask, row.sid)
                     : AddAccessDeniedAce(rule->acl, ACL_REVISION, row.mask, row.sid);
    }
    ok = ok && InitializeSecurityDescriptor(&rule->descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&rule->descriptor, TRUE, rule->acl, FALSE);
  }
  DWORD code = ok ? 0 : GetLastError();
  const PSID sids[] = {anonymous, network, authenticated, system, admins};
  for (PSID sid : sids) {
    if (sid) FreeSid(sid);
  }
  FreeMemory(user);
  if (!ok) {
    PipeAccessRuleFree(rule);
    *error = code ? code : ERROR_INVALID_DATA;
  }
  return ok;
}

void PipeAccessRuleFree(PipeAccessRule* rule) {
  FreeMemory(rule->acl);
  rule->acl = nullptr;
}
