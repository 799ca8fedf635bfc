// The program hook of the small GUI programs (volmake, Textwell): the shared
// code they link calls only OutOfMemory, which ends the program with a
// message box.
#include <windows.h>

#include "core/hooks.h"

void OutOfMemory() {
  MessageBoxA(nullptr, "Fatal error: out of memory", nullptr, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  ExitProcess(static_cast<UINT>(-1));
}
