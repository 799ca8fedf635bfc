// The card side that DCI1400 and DCI1300 units share.
#include "devices/dr11/dci14card.h"

#include <cstdio>

#include "core/config/options.h"
#include "core/hooks.h"
#include "core/log/initmsg.h"
#include "core/log/syserror.h"

namespace {

// Passed with STACK_SIZE_PARAM_IS_A_RESERVATION, so it sets the reserved size, which Windows
// rounds up.
constexpr SIZE_T THREAD_STACK = 1024;
// A thread that has not ended this long after it was woken is stuck (in
// the exit path of a fatal error of its own, say): its unit is kept.
constexpr DWORD STOP_WAIT_MS = 2000;
constexpr DWORD ID_SIZE = 16;

}  // namespace

Unit* Dci14Create(DeviceType* type, const char* prefix, DWORD idCode) {
  // 65535 lies outside the accepted 0 to 15, so finding it after the loop means no PORT was given.
  uint16_t port = 65535;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (GetOptionU16("PORT", name, value, &port, 10, 0, 15)) continue;
    InvalidOption();
  }
  if (port == 65535) ConfigError("Device requires port number (/Port:n)");

  // The parentheses zero the record, so deleted starts false; card needs its own value because a
  // closed card is INVALID_HANDLE_VALUE, not null.
  Dci14Unit* dci = new Dci14Unit();
  dci->card = INVALID_HANDLE_VALUE;
  dci->port = port;
  snprintf(dci->deviceName, sizeof dci->deviceName, "%s%u", prefix, port);
  Dci14Threads* threads = new Dci14Threads();
  Controller* controller = CreateController(type, nullptr);
  threads->controller = controller;
  controller->privateRecord = threads;
  Unit* unit = CreateUnit(controller, port, nullptr);
  unit->privateRecord = dci;
  dci->unit = unit;

  // Opened without FILE_FLAG_OVERLAPPED, so each driver call blocks its caller until the driver
  // completes it.
  dci->card = CreateFileA(dci->deviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (dci->card == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    char text[256];
    // Skips the four characters of the device prefix: port 3 of the dia cards is reported as
    // "dia3".
    FatalExit("Unable to open %s (error %lu): %s", dci->deviceName + 4, error,
              SystemErrorReason(error, text, sizeof text));
  }
  // The card's text has no terminator of its own when it fills the buffer.
  char id[ID_SIZE + 1] = {};
  if (!Dci14Call(dci, idCode, nullptr, 0, id, ID_SIZE)) FatalExit("%s - Failed to get device Id in Parse", type->name);
  LogInitMessage("Starting %s unit:%u (reported Id=%s)\n", type->name, port, id);
  return unit;
}

bool Dci14Call(Dci14Unit* dci, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
  DWORD answered = 0;
  if (!DeviceIoControl(dci->card, code, const_cast<void*>(in), inSize, out, outSize, &answered, nullptr)) {
    return false;
  }
  // With outSize 0 this test can't fail, so writes pass whatever count comes back.
  if (answered < outSize) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

void Dci14StartThread(Unit* unit, int slot, LPTHREAD_START_ROUTINE body) {
  Dci14Threads* threads = Dci14ThreadsOf(unit);
  HANDLE thread = CreateThread(nullptr, THREAD_STACK, body, unit, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    DWORD error = GetLastError();
    char text[256];
    FatalExit("%s - Failed to start Int thread (error %lu): %s", unit->controller->type->name, error,
              SystemErrorReason(error, text, sizeof text));
  }
  SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
  // Stored after the thread is already running, so a body must not count on finding its own handle
  // here.
  threads->threads[slot] = thread;
}

// Each slot gets its own time limit, so two stuck-free but slow threads can take nearly 4 seconds.
// Ended threads are nulled, and a repeated call skips them.
bool Dci14WaitThreads(Dci14Threads* threads) {
  for (HANDLE& thread : threads->threads) {
    if (!thread) continue;
    // A thread waiting for itself would only run into the time limit.
    if (GetThreadId(thread) == GetCurrentThreadId()) return false;
    if (WaitForSingleObject(thread, STOP_WAIT_MS) != WAIT_OBJECT_0) return false;
    CloseHandle(thread);
    thread = nullptr;
  }
  return true;
}

void Dci14Release(Unit* unit) {
  Dci14Unit* dci = Dci14Of(unit);
  Dci14Threads* threads = Dci14ThreadsOf(unit);
  Controller* controller = unit->controller;
  // Set before the handle closes, so a request that checks it from here on returns without calling
  // the driver.
  dci->deleted = true;
  if (dci->card != INVALID_HANDLE_VALUE) CloseHandle(dci->card);
  dci->card = INVALID_HANDLE_VALUE;
  if (threads->wake) CloseHandle(threads->wake);
  threads->wake = nullptr;
  if (DeleteUnit(unit)) DeleteController(controller);
}
