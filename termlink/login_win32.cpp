/*
 * Connects the IPC$ share of the pipe prefix's server under the set user through replaceable call
 * pointers, and keeps the share's name so that TermlinkLogOut can cancel the same connection.
 */
#include "termlink/login.h"

#include <cstring>

#include "core/util/memory.h"
#include "termlink/tlsettings.h"
#include "termlink/tlstate.h"

NetConnectCall gNetConnect = WNetAddConnection2A;
NetCancelCall gNetCancel = WNetCancelConnection2A;

namespace {

constexpr char IPC_SHARE[] = "\\IPC$";

char* gConnected;  // the share connected, until the exit cancels it

}  // namespace

void TermlinkLogIn() {
  if (!gTermlink.user) return;
  char* server = PipeServerName(gTermlink.pipePrefix ? gTermlink.pipePrefix : LOCAL_PIPE_PREFIX);
  // sizeof counts the terminating zero of IPC_SHARE, so this holds both strings exactly.
  size_t size = strlen(server) + sizeof IPC_SHARE;
  char* share = static_cast<char*>(Allocate(size));
  strcpy(share, server);
  strcat(share, IPC_SHARE);
  FreeMemory(server);
  NETRESOURCEA resource{};
  resource.dwType = RESOURCETYPE_ANY;
  resource.lpRemoteName = share;
  gNetConnect(&resource, gTermlink.password ? gTermlink.password : "", gTermlink.user, 0);
  WipePassword();
  FreeMemory(gConnected);
  // Ownership of share passes to gConnected; TermlinkLogOut frees it.
  gConnected = share;
}

void TermlinkLogOut() {
  if (!gConnected) return;
  gNetCancel(gConnected, 0, TRUE);
  FreeMemory(gConnected);
  gConnected = nullptr;
}
