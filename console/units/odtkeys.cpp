// The debugger console's key ring and the ODT globals the CPU unit shares:
// apart from the device type, so that the CPU unit's Continue and Reboot
// reach the ring without taking in the whole console type.
#include <atomic>

#include "console/gui/consoleoptions.h"
#include "console/units/consolecommon.h"
#include "console/units/odt.h"

namespace {

constexpr DWORD KEY_WAIT_MS = 500;

// One writer at a time (under the console's inputLock), one reader (the
// debugger thread); empty when read == write, full when write + 1 == read.
struct OdtKeyRing {
  uint16_t keys[ODT_KEY_RING_SIZE];
  std::atomic<uint32_t> read{0}, write{0};
  HANDLE keyEvent = nullptr;  // auto-reset: a key was added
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

bool OdtKeyAvailable() { return gKeyRing.read != gKeyRing.write; }

uint16_t OdtGetKey() {
  while (!OdtKeyAvailable()) WaitForSingleObject(gKeyRing.keyEvent, INFINITE);
  uint32_t read = gKeyRing.read;
  uint16_t key = gKeyRing.keys[read];
  gKeyRing.read = Next(read);
  SetEvent(gOdtConsole->inputEvent);
  return key;
}

bool OdtPutKey(uint16_t key) {
  Console* console = gOdtConsole;
  if (!console || !gKeyRing.keyEvent) return false;
  bool stored = false;
  EnterCriticalSection(&console->inputLock);
  for (bool waited = false;;) {
    ResetEvent(console->inputEvent);
    uint32_t write = gKeyRing.write;
    if (Next(write) != gKeyRing.read) {
      gKeyRing.keys[write] = key;
      gKeyRing.write = Next(write);
      SetEvent(gKeyRing.keyEvent);
      stored = true;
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
  gKeyRing.write = gKeyRing.read.load();
  LeaveCriticalSection(&console->inputLock);
}

bool OdtPassDebuggerCommand(char command) {
  if (!gOdtConsole || !gConsoleDebuggerThread) return false;
  OdtFlushKeys();
  for (uint16_t key : {uint16_t{0x03}, uint16_t{0x1B}, static_cast<uint16_t>(command)}) OdtPutKey(key);
  return true;
}
