// boardinfo: lists every emulator board of every service in the board
// driver's group, by the BoardInfo record each device reports.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "core/board/driverrecords.h"
#include "core/hooks.h"
#include "core/log/syserror.h"
#include "tools/boardinfo/boardinfocore.h"

namespace {

constexpr char SERVICES_PATH[] = "System\\CurrentControlSet\\Services";

const char* ErrorText(DWORD code, char* out, size_t size) { return SystemErrorReason(code, out, size); }

// A service that cannot be opened, or has no readable Group value, simply counts as outside the
// group. A value longer than the buffer makes the query fail, with the same result.
bool InBoardGroup(HKEY services, const char* name) {
  HKEY service;
  if (RegOpenKeyExA(services, name, 0, KEY_QUERY_VALUE, &service) != ERROR_SUCCESS) return false;
  char group[BOARD_GROUP_READ];
  DWORD type = 0, size = sizeof group;
  LSTATUS status = RegQueryValueExA(service, "Group", nullptr, &type, reinterpret_cast<BYTE*>(group), &size);
  RegCloseKey(service);
  // By now size holds the number of bytes stored, including a NUL if the value has one, which the
  // exact comparison depends on.
  return status == ERROR_SUCCESS && type == REG_SZ && IsBoardGroup(group, size);
}

// Lists the boards of one service; false, after the message, at the first
// device that does not answer.
bool ListService(const char* service) {
  for (int n = 0; n < BOARD_DEVICES; n++) {
    char device[300];
    snprintf(device, sizeof device, "\\\\.\\%s%c", service, '0' + n);
    HANDLE board = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    // A device that cannot be opened is skipped without a message, so gaps in the numbering do not
    // end the search.
    if (board == INVALID_HANDLE_VALUE) continue;
    BoardInfo info = {};
    DWORD got = 0;
    if (!DeviceIoControl(board, IOCTL_GETBOARDINFO, nullptr, 0, &info, sizeof info, &got, nullptr)) {
      // The code is fetched before printf and CloseHandle, since either may replace the thread's
      // last error.
      DWORD error = GetLastError();
      char text[256];
      printf("\n");
      printf("Fatal IOCTL_GETBOARDINFO error (%d): %s\n", static_cast<int>(error), ErrorText(error, text, sizeof text));
      CloseHandle(board);
      return false;
    }
    // Adding 4 skips the "\\.\" prefix, leaving for example "CvnTestBoard0".
    PrintBoard(stdout, device + 4, &info);
    CloseHandle(board);
  }
  return true;
}

}  // namespace

void OutOfMemory() {
  fputs("\nFatal error: out of memory\n", stderr);
  exit(-1);
}

int main(int count, char** arguments) {
  // Help also gives a nonzero result, so the registry is read only when there are no arguments.
  if (int exitCode = CheckBoardInfoArguments(count, arguments, stdout)) return exitCode;

  char text[256];
  HKEY services;
  LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, SERVICES_PATH, 0, KEY_ENUMERATE_SUB_KEYS, &services);
  if (status != ERROR_SUCCESS) {
    printf("\n");
    printf("Cannot find registry key: HKEY_LOCAL_MACHINE\\%s\nError code %ld: %s\n", SERVICES_PATH,
           static_cast<long>(status), ErrorText(status, text, sizeof text));
    return -1;
  }
  for (DWORD index = 0;; index++) {
    char name[256];
    // The call takes the buffer size here and overwrites it with the name's length, so it must be
    // set again for each subkey.
    DWORD nameSize = sizeof name;
    status = RegEnumKeyExA(services, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) {
      printf("\n");
      printf("Cannot enumerate subkeys of HKEY_LOCAL_MACHINE\\%s\nError code %ld: %s\n", SERVICES_PATH,
             static_cast<long>(status), ErrorText(status, text, sizeof text));
      RegCloseKey(services);
      return -1;
    }
    // ListService runs only for services in the group. Its failure ends the whole listing, not
    // just that service, and the key is closed first.
    if (InBoardGroup(services, name) && !ListService(name)) {
      RegCloseKey(services);
      return -1;
    }
  }
  RegCloseKey(services);
  return 0;
}
