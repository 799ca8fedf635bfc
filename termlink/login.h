// The network log-in of the pipe terminal: the server of the pipe prefix is
// connected with the User name and the Password, so that its pipes open
// with these credentials. The password goes to the platform's call as an
// argument of its own ("" when none was set) and is wiped once the call
// returned; the connection is not remembered in the user's profile, and the
// program cancels it at exit.
#pragma once
#include <windows.h>

#include <winnetwk.h>

// The platform's calls; tests put their own in place.
using NetConnectCall = DWORD(APIENTRY*)(NETRESOURCEA* resource, const char* password, const char* user, DWORD flags);
using NetCancelCall = DWORD(APIENTRY*)(const char* name, DWORD flags, BOOL force);
extern NetConnectCall gNetConnect;  // WNetAddConnection2A
extern NetCancelCall gNetCancel;    // WNetCancelConnection2A

// After configuration pass 1 when User is set: connects the server's
// inter-process share ("\\HOST\IPC$"). The result is not checked: a failed
// log-in shows when the pipes are opened.
void TermlinkLogIn();
// Cancels the connection TermlinkLogIn made (none: nothing).
void TermlinkLogOut();
