// What the DCI1400 and DCI1300 types share: a unit on one DR11 host card,
// opened through the card's own driver device by port number, its calls,
// and the threads that wait for the card's signals.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "core/framework/device.h"

// The unit's private record.
struct Dci14Unit {
  HANDLE card;          // the card's driver device; INVALID_HANDLE_VALUE when closed
  Unit* unit;
  char deviceName[20];  // "\\.\dia%u" or "\\.\dic%u"
  uint16_t port;        // 0 to 15
  uint16_t register0;   // DCI1400: OR-ed into every write of register 0
  uint8_t doneWordMode; // DCI1300: nonzero: CSR reads and DBR writes set the done word
  std::atomic<bool> deleted;  // a late request leaves the closed card alone
};

// The controller's private record: the card's threads.
struct Dci14Threads {
  Controller* controller;
  HANDLE threads[2];        // null until started
  HANDLE wake;              // ends the threads' waits at delete (DCI1400)
  std::atomic<bool> stop;   // set by Delete, read by the threads after each wake
};

// Create of both types: PORT (0 to 15, required), the controller and unit,
// the card opened without sharing and asked for its identification text
// with idCode. The prefix is "\\.\dia" or "\\.\dic".
Unit* Dci14Create(DeviceType* type, const char* prefix, DWORD idCode);

// One driver call; false with the last error set when the driver failed it
// or answered fewer bytes than outSize (ERROR_INVALID_DATA).
bool Dci14Call(Dci14Unit* dci, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize);

// Starts one of the card's threads (stack 1024 bytes, above normal) on the
// unit into threads->threads[slot].
void Dci14StartThread(Unit* unit, int slot, LPTHREAD_START_ROUTINE body);

// Waits (bounded) for the card's threads to end after stop was set and
// they were woken; false when one did not end or is the calling thread,
// which then still uses the unit.
bool Dci14WaitThreads(Dci14Threads* threads);

// Closes the card once and unlinks the unit and its controller. The
// records stay allocated until the process ends: a request the exit path
// stopped waiting for may still reach them, and finds the unit deleted.
void Dci14Release(Unit* unit);

inline Dci14Unit* Dci14Of(Unit* unit) { return static_cast<Dci14Unit*>(unit->privateRecord); }
inline Dci14Threads* Dci14ThreadsOf(Unit* unit) {
  return static_cast<Dci14Threads*>(unit->controller->privateRecord);
}
