// Request threads: each waits, on a board handle of its own, for the
// requests of the units bound to it and serves them one at a time. A device
// type gives one record for all its units (they share a thread) or one per
// unit (each has its own), with the priority and stack it needs.
#pragma once
#include <cstdint>

#include <windows.h>

#include "core/board/driverrecords.h"
#include "core/framework/device.h"

struct RequestThread {
  uint16_t index;       // in the thread table, set on first bind
  int32_t priority;     // 0 normal, 1 above normal, 2 highest, 15 time-critical
  uint32_t stackWords;  // the thread gets 4 x stackWords bytes of stack
  uint32_t reserved;    // 0
  HANDLE thread;        // null until started; a started record is never started again
  HANDLE boardHandle;   // the thread's own handle on the board device
};

constexpr uint16_t REQUEST_THREAD_COUNT = 512;

// REQUEST_THREAD_COUNT records, allocated zeroed by the first thread start;
// an entry is free while null.
extern RequestThread** gRequestThreadTable;

// Binds the unit's requests to the record's thread (IOCTL_BINDUNIT with the
// bind flag on the main board handle), entering the record in the thread
// table, opening its board handle and starting it on first use. Called once
// per unit, during the device pass. Ends in FatalExit when the binding
// fails ("Unable to bind unit %d to request thread %d:\n%s", with the
// driver's error text), all thread entries are taken ("Out of threads"), the
// board cannot be opened again ("Can't open device for thread: %s") or the
// thread cannot be created ("Task creation error: %d").
void BindRequestThread(RequestThread* thread, Unit* unit, uint32_t bindFlag);

// The thread's loop: waits for a request and dispatches it, until a wait
// fails (the board was closed); then closes its board handle and returns.
void RequestThreadMain(RequestThread* thread);

// What a started thread runs: RequestThreadMain. Test programs, whose
// program hooks throw, point it at a wrapper that runs RequestThreadMain and
// catches the hook's throw, so that a fatal call on a request thread can be
// observed without ending the test. The product never changes it.
extern void (*gRequestThreadBody)(RequestThread* thread);
