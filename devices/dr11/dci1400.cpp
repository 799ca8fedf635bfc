// The DCI1400 device type.
//
//   Dci1400Create           PORT, the card opened and identified
//   Dci1400Start            the register-0 word, the interrupt thread, binding
//   Dci1400Request          register writes and reads by index, done word
//   Dci1400Delete           wakes and waits for the thread, closes the card
//                           once; the records stay
//   Dci1400InterruptThread  the card's event -> one interrupt event per vector
//
// The card has no code that wakes a waiting thread, so the thread also
// waits on an event of the unit's own that Delete sets; the card is closed
// only after the thread has ended, and by Delete alone.
#include "devices/dr11/dci1400.h"

#include <windows.h>

#include <cstdio>

#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"
#include "core/log/syserror.h"
#include "devices/dr11/dci14card.h"

namespace {

RequestThread gDci1400RequestThread = {0, 1, 512, 0, nullptr, nullptr};

Unit* Dci1400Create(DeviceType* type) { return Dci14Create(type, "\\\\.\\dia", DCI1400_IOCTL_GET_ID); }

// Reads the card's pending vectors until it answers 0: one interrupt event
// each, the vector times 4.
void Dci1400PostVectors(Unit* unit) {
  Dci14Unit* dci = Dci14Of(unit);
  for (;;) {
    uint16_t vector = 0;
    if (!Dci14Call(dci, DCI1400_IOCTL_READ_VECTOR, nullptr, 0, &vector, sizeof vector)) {
      DWORD error = GetLastError();
      if (error == DCI1400_ERROR_VECTOR_OVERFLOW) FatalExit("DCI1400 - Failed to read vsr in Int thread (fifo overflow)");
      char text[256];
      FatalExit("DCI1400 - Failed to read vsr in Int thread (error %lu): %s", error,
                SystemErrorReason(error, text, sizeof text));
    }
    if (vector == 0) return;
    PostEvent(unit, EVENT_DCI1400_INTERRUPT, static_cast<uint16_t>(vector * 4u));
  }
}

DWORD WINAPI Dci1400InterruptThread(void* argument) {
  Unit* unit = static_cast<Unit*>(argument);
  Dci14Unit* dci = Dci14Of(unit);
  Dci14Threads* threads = Dci14ThreadsOf(unit);
  char name[32];
  snprintf(name, sizeof name, "DiaSignalREQ%u", dci->port);
  HANDLE signal = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (!signal) FatalExit("DCI1400 - Failed to open Int event");
  HANDLE waits[2] = {signal, threads->wake};
  for (;;) {
    DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (threads->stop.load()) break;
    if (woken == WAIT_FAILED) {
      DWORD error = GetLastError();
      char text[256];
      FatalExit("DCI1400 - wait for Int call failed (error %lu): %s", error,
                SystemErrorReason(error, text, sizeof text));
    }
    Dci1400PostVectors(unit);
  }
  CloseHandle(signal);
  return 0;
}

void Dci1400Start(Unit* unit) {
  Dci14Unit* dci = Dci14Of(unit);
  Dci14Threads* threads = Dci14ThreadsOf(unit);
  dci->register0 = BoardReadWord(FarAdd(unit->deviceBlock, DCI1400_BLOCK_REGISTER0));
  threads->wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!threads->wake) {
    DWORD error = GetLastError();
    char text[256];
    FatalExit("DCI1400 - Failed to create stop event (error %lu): %s", error,
              SystemErrorReason(error, text, sizeof text));
  }
  Dci14StartThread(unit, 0, Dci1400InterruptThread);
  BindRequestThread(&gDci1400RequestThread, unit, 1);
}

uint32_t Dci1400Request(Unit* unit, UnitRequest* request) {
  Dci14Unit* dci = Dci14Of(unit);
  if (dci->deleted.load()) return 0;
  uint16_t data = static_cast<uint16_t>(request->argument);
  const uint16_t index = static_cast<uint16_t>(request->argument >> 17);  // a byte offset, halved
  uint16_t in[2] = {index, data};
  uint16_t result = 0;
  switch (request->code) {
    case REQUEST_DCI1400_WRITE_CSR:
      if (index == 0) in[1] = data | dci->register0;
      if (!Dci14Call(dci, DCI1400_IOCTL_WRITE_CSR, in, sizeof in, nullptr, 0)) FatalExit("DCI1400 - Failed to write a CSR");
      break;
    case REQUEST_DCI1400_READ_CSR:
      if (!Dci14Call(dci, DCI1400_IOCTL_READ_CSR, in, sizeof in[0], &result, sizeof result)) {
        FatalExit("DCI1400 - Failed to read a CSR");
      }
      BoardWriteWord(FarAdd(unit->deviceBlock, DCI1400_BLOCK_RESULT), result);
      break;
    case REQUEST_DCI1400_WRITE_DBR:
      if (!Dci14Call(dci, DCI1400_IOCTL_WRITE_DBR, in, sizeof in, nullptr, 0)) FatalExit("DCI1400 - Failed to write DBR");
      break;
    case REQUEST_DCI1400_READ_DBR:
      if (!Dci14Call(dci, DCI1400_IOCTL_READ_DBR, in, sizeof in[0], &result, sizeof result)) {
        FatalExit("DCI1400 - Failed to read DBR");
      }
      BoardWriteWord(FarAdd(unit->deviceBlock, DCI1400_BLOCK_RESULT), result);
      break;
    default:
      return 0;
  }
  BoardWriteWord(FarAdd(unit->deviceBlock, DCI1400_BLOCK_DONE), 1);
  return 0;
}

// The thread is woken and waited for before the card is closed and the
// unit unlinked; a thread that does not end keeps the card open and the
// unit linked (the process is ending, and the thread may still use them).
void Dci1400Delete(Unit* unit) {
  Dci14Threads* threads = Dci14ThreadsOf(unit);
  threads->stop = true;
  if (threads->wake) SetEvent(threads->wake);
  if (!Dci14WaitThreads(threads)) return;
  Dci14Release(unit);
}

}  // namespace

DeviceType gDci1400Type = {"DCI1400", DEVICE_KIND_DCI1400, nullptr, Dci1400Create, Dci1400Start, Dci1400Request,
                           nullptr, Dci1400Delete, nullptr};
