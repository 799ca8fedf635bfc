// The debugger console's key ring and the ODT globals the CPU unit shares:
// apart from the device type, so that the CPU unit's Continue and Reboot
// reach the ring without taking in the whole console type.
#include "console/gui/consoleoptions.h"
#include "console/units/consolecommon.h"
#include "console/units/odt.h"
#include "core/process/locked.h"

namespace {

constexpr DWORD KEY_WAIT_MS = 500;

// One writer at a time (under the console's inputLock), one reader (the
// debugger thread); empty when read == write, full when write + 1 == read.
// The indexes change only under indexLock, held for a few instructions: a
// flush that empties the ring must not meet the reader half-way through
// taking a key (the reader would move its index past the writer's, and the
// ring would seem to hold 127 stale keys).
struct OdtKeyRing {
  uint16_t keys[ODT_KEY_RING_SIZE];
  uint32_t read = 0, write = 0;
  CRITICAL_SECTION indexLock;
  HANDLE keyEvent = nullptr;  // auto-reset: a key was added
  OdtKeyRing() { InitializeCriticalSection(&indexLock); }
};
OdtKeyRing gKeyRing;

uint32_t Next(uint32_t index) { return (index + 1) % ODT_KEY_RING_SIZE; }

}  // namespace

Console* gOdtConsole;
uint32_t gOdtBootsProm;
void (*gConsoleDebuggerThread)();

bool OdtKeyRingOpen() {
  gKeyRing.keyEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return gKeyRing.keyEvent != nullptr;
}

bool OdtKeyAvailable() {
  Locked hold(&gKeyRing.indexLock);
  return gKeyRing.read != gKeyRing.write;
}

uint16_t OdtGetKey() {
  for (;;) {
    {
      Locked hold(&gKeyRing.indexLock);
      if (gKeyRing.read != gKeyRing.write) {
        uint16_t key = gKeyRing.keys[gKeyRing.read];
        gKeyRing.read = Next(gKeyRing.read);
        SetEvent(gOdtConsole->inputEvent);
        return key;
      }
    }
    WaitForSingleObject(gKeyRing.keyEvent, INFINITE);
  }
}

bool OdtPutKey(uint16_t key) {
  Console* console = gOdtConsole;
  if (!console || !gKeyRing.keyEvent) return false;
  bool stored = false;
  EnterCriticalSection(&console->inputLock);
  for (bool waited = false;;) {
    ResetEvent(console->inputEvent);
    {
      Locked hold(&gKeyRing.indexLock);
      uint32_t write = gKeyRing.write;
      if (Next(write) != gKeyRing.read) {
        gKeyRing.keys[write] = key;
        gKeyRing.write = Next(write);
        stored = true;
      }
    }
    if (stored) {
      SetEvent(gKeyRing.keyEvent);
      break;
    }
    if (waited) break;
    WaitForSingleObject(console->inputEvent, KEY_WAIT_MS);
    waited = true;
  }
  LeaveCriticalSection(&console->inputLock);
  if (!stored) ConsoleErrorBeep();
  return stored;
}

void OdtFlushKeys() {
  Console* console = gOdtConsole;
  if (!console) return;
  EnterCriticalSection(&console->inputLock);
  {
    Locked hold(&gKeyRing.indexLock);
    gKeyRing.write = gKeyRing.read;
  }
  LeaveCriticalSection(&console->inputLock);
}

bool OdtPassDebuggerCommand(char command) {
  if (!gOdtConsole || !gConsoleDebuggerThread) return false;
  OdtFlushKeys();
  for (uint16_t key : {uint16_t{0x03}, uint16_t{0x1B}, static_cast<uint16_t>(command)}) OdtPutKey(key);
  return true;
}
