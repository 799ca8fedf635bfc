// Holds a board in a second process for the board-mutex tests:
//   boardholder NAME READY_EVENT RELEASE_EVENT close|exit
// opens the board NAME, sets READY_EVENT, waits for RELEASE_EVENT, then
// closes the board ("close") or ends holding it ("exit": the mutex is
// abandoned). Exit code 0, or 2 when the board does not open.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/board/boarddriver.h"
#include "core/hooks.h"
#include "sim/board/simboard.h"
#include "testsupport/waits.h"

void FatalExit(const char* format, ...) { ExitProcess(3); }
void ConfigError(const char* format, ...) { ExitProcess(3); }
void OutOfMemory() { ExitProcess(3); }
void PasteThread(void*) {}

int main(int argc, char** argv) {
  if (argc != 5) return 1;
  std::string error;
  if (!SimCreateBoard(argv[1], SimDefaultScenario(2), &error)) return 1;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
  HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
  if (!ready || !release) return 1;
  if (OpenBoard(argv[1]) == INVALID_HANDLE_VALUE) return 2;
  SetEvent(ready);
  WaitForSingleObject(release, HANG_WAIT_MS);
  if (strcmp(argv[4], "close") == 0) CloseBoard();
  return 0;
}
