// Starting a kernel service while others start theirs.
#pragma once
#include <windows.h>

// StartService, waiting while the service manager refuses it because the
// start of another service holds its database (ERROR_SERVICE_DATABASE_LOCKED:
// a driver that loads slowly holds it for seconds). False, with the last
// error set, when the start fails otherwise or the database stays locked
// for waitMs. The manager gives no signal when it frees the database, so
// the wait looks again every 50 ms.
inline bool StartServiceWhenFree(SC_HANDLE service, DWORD waitMs = 60000) {
  for (DWORD start = GetTickCount();; Sleep(50)) {
    if (StartServiceA(service, 0, nullptr)) return true;
    if (GetLastError() != ERROR_SERVICE_DATABASE_LOCKED || GetTickCount() - start >= waitMs) return false;
  }
}
