/*
 * Finds the manual and the command registered for its file type, and keeps the finished command
 * line for the viewer. FindUserManual must have succeeded before ViewUserManual can start
 * anything; the latter does nothing when there is neither a running viewer nor a command line. The
 * registry is followed in two steps, from the extension to its class and from the class to its
 * open command.
 */
#include "console/gui/manual.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "console/gui/launch.h"
#include "console/gui/manualcommand.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"

namespace {

constexpr char MANUAL_NAME[] = "USERMAN.DOC";
constexpr size_t CLASS_SIZE = 260;

LaunchedProgram gViewer;
char* gCommandLine;  // null when the manual or its viewer is not found

DWORD WINAPI WaitForManualViewer(void* viewer) {
  return WaitForLaunchedProgram(static_cast<LaunchedProgram*>(viewer));
}

// The default value of a key under HKEY_CLASSES_ROOT: a non-empty string.
bool ReadClassValue(const char* keyName, char* out, DWORD size) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  // Holds back one byte, so that the terminator written at out[bytes] fits even when the value
  // fills the rest.
  DWORD bytes = size - 1;
  LONG result = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  out[bytes] = 0;
  return out[0] != 0;
}

// Tests by opening the file, which also fails when it exists but may not be read.
bool Readable(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

int FindUserManual() {
  // While a viewer runs, the command line is left alone and no search is made.
  if (gViewer.running) return 1;
  FreeMemory(gCommandLine);
  gCommandLine = nullptr;
  char path[FILE_PATH_SIZE];
  FindFile(MANUAL_NAME, path);
  if (!Readable(path)) return 0;
  char documentClass[CLASS_SIZE];
  if (!ReadClassValue(".doc", documentClass, sizeof documentClass)) return 0;
  char commandKey[CLASS_SIZE + 32];
  // A class "docfile" gives "docfile\Shell\Open\Command". The longest class, 259 characters, needs
  // 279 bytes with the 19 added and the terminator, and 292 are there.
  snprintf(commandKey, sizeof commandKey, "%s\\Shell\\Open\\Command", documentClass);
  char commandTemplate[1024];
  if (!ReadClassValue(commandKey, commandTemplate, sizeof commandTemplate)) return 0;
  gCommandLine = BuildManualCommand(commandTemplate, path);
  return 1;
}

void ViewUserManual() {
  if (RaiseLaunchedProgram(&gViewer)) return;
  if (!gCommandLine) return;
  StartLaunchedProgram(&gViewer, gCommandLine, WaitForManualViewer);
}
