// The DCI1300 device type.
//
//   Dci1300Create      PORT, the card opened and identified
//   Dci1300Start       done-word mode, host present, the REQ A and B threads
//   Dci1300Request     CSR and data buffer requests
//   Dci1300Reset       bus reset: output cleared, request lines posted
//   Dci1300Delete      wakes both threads through the card, waits for their
//                      end, then closes the card once; the records stay
//   Dci1300ReqThread   a request line's event -> DR11C_REQUEST, re-enabled
//
// Delete waits for the threads before it closes the card: each disables
// its line on the card as it leaves.
#include "devices/dr11/dci1300.h"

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

RequestThread gDci1300RequestThread = {0, 1, 1024, 0, nullptr, nullptr};

// What tells the two request lines apart.
struct ReqLine {
  uint32_t line;          // the card's line number
  const char* eventName;  // with the port
  uint32_t value;         // of DR11C_REQUEST
  const char* openFailed;
  const char* enableFailed;
  const char* waitFailed;
  const char* disableFailed;
};

const ReqLine REQ_LINES[2] = {
    {0, "DicSignalREQA%u", 1u << 16, "DCI1300 - Failed to open REQA Int event",
     "DCI1300 - Failed to enable event in REQA Int thread", "DCI1300 - wait for REQA Int call failed (error %lu): %s",
     "DCI1300 - Failed to disable REQA event in Int thread"},
    {1, "DicSignalREQB%u", 2u << 16, "DCI1300 - Failed to open REQB Int event",
     "DCI1300 - Failed to enable event in REQB Int thread", "DCI1300 - wait for REQB Int call failed (error %lu): %s",
     "DCI1300 - Failed to disable REQB event in Int thread"},
};

Unit* Dci1300Create(DeviceType* type) { return Dci14Create(type, "\\\\.\\dic", DCI1300_IOCTL_GET_ID); }

void Dci1300Enable(Dci14Unit* dci, const ReqLine& req) {
  if (!Dci14Call(dci, DCI1300_IOCTL_ENABLE, &req.line, sizeof req.line, nullptr, 0)) FatalExit("%s", req.enableFailed);
}

DWORD Dci1300ReqThread(Unit* unit, const ReqLine& req) {
  Dci14Unit* dci = Dci14Of(unit);
  Dci14Threads* threads = Dci14ThreadsOf(unit);
  char name[32];
  snprintf(name, sizeof name, req.eventName, dci->port);
  HANDLE signal = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (!signal) FatalExit("%s", req.openFailed);
  Dci1300Enable(dci, req);
  for (;;) {
    DWORD woken = WaitForSingleObject(signal, INFINITE);
    if (threads->stop.load()) break;
    if (woken == WAIT_FAILED) {
      DWORD error = GetLastError();
      char text[256];
      FatalExit(req.waitFailed, error, SystemErrorReason(error, text, sizeof text));
    }
    PostEvent(unit, EVENT_DR11C_REQUEST, req.value);
    Dci1300Enable(dci, req);
  }
  if (!Dci14Call(dci, DCI1300_IOCTL_DISABLE, &req.line, sizeof req.line, nullptr, 0)) {
    FatalExit("%s", req.disableFailed);
  }
  CloseHandle(signal);
  return 0;
}

DWORD WINAPI Dci1300ReqAThread(void* unit) { return Dci1300ReqThread(static_cast<Unit*>(unit), REQ_LINES[0]); }
DWORD WINAPI Dci1300ReqBThread(void* unit) { return Dci1300ReqThread(static_cast<Unit*>(unit), REQ_LINES[1]); }

void Dci1300Start(Unit* unit) {
  Dci14Unit* dci = Dci14Of(unit);
  dci->doneWordMode = BoardReadByte(FarAdd(unit->deviceBlock, DCI1300_BLOCK_MODE));
  BoardWriteByte(FarAdd(unit->deviceBlock, DCI1300_BLOCK_HOST), 1);
  Dci14StartThread(unit, 0, Dci1300ReqAThread);
  Dci14StartThread(unit, 1, Dci1300ReqBThread);
  BindRequestThread(&gDci1300RequestThread, unit, 1);
}

uint16_t Dci1300ReadCsr(Dci14Unit* dci) {
  uint16_t csr = 0;
  if (!Dci14Call(dci, DCI1300_IOCTL_READ_CSR, nullptr, 0, &csr, sizeof csr)) FatalExit("DCI1300 - Failed to read CSR");
  return csr;
}

void Dci1300ReadInput(Unit* unit, Dci14Unit* dci) {
  uint16_t input = 0;
  if (!Dci14Call(dci, DCI1300_IOCTL_READ_DBR, nullptr, 0, &input, sizeof input)) FatalExit("DCI1300 - Failed to read DBR");
  BoardWriteWord(FarAdd(unit->deviceBlock, DCI1300_BLOCK_INPUT), input);
}

uint32_t Dci1300Request(Unit* unit, UnitRequest* request) {
  Dci14Unit* dci = Dci14Of(unit);
  if (dci->deleted.load()) return 0;
  const uint16_t data = static_cast<uint16_t>(request->argument);
  const FarPointer done = FarAdd(unit->deviceBlock, DCI1300_BLOCK_DONE);
  switch (request->code) {
    case REQUEST_DR11C_WRITE_CSR:
      if (!Dci14Call(dci, DCI1300_IOCTL_WRITE_CSR, &data, sizeof data, nullptr, 0)) FatalExit("DCI1300 - Failed to write CSR");
      break;
    case REQUEST_DR11C_READ_CSR:
      BoardWriteWord(FarAdd(unit->deviceBlock, DCI1300_BLOCK_CSR), Dci1300ReadCsr(dci) & 0x8080);
      if (dci->doneWordMode) BoardWriteWord(done, 1);
      break;
    case REQUEST_DR11C_WRITE_DBR:
      if (!Dci14Call(dci, DCI1300_IOCTL_WRITE_DBR, &data, sizeof data, nullptr, 0)) FatalExit("DCI1300 - Failed to write DBR");
      if (dci->doneWordMode) BoardWriteWord(done, 1);
      break;
    case REQUEST_DR11C_READ_DBR:
      Dci1300ReadInput(unit, dci);
      BoardWriteWord(done, 1);
      break;
    default:
      break;
  }
  return 0;
}

void Dci1300Reset(Controller* controller) {
  for (Unit* unit = controller->units; unit; unit = unit->next) {
    Dci14Unit* dci = Dci14Of(unit);
    const uint16_t zero = 0;
    if (!Dci14Call(dci, DCI1300_IOCTL_WRITE_DBR, &zero, sizeof zero, nullptr, 0)) {
      FatalExit("DCI1300 - Failed to write DBR in Reset routine");
    }
    const uint16_t csr = Dci1300ReadCsr(dci) & 0x8080;
    const uint32_t lines = (csr & 0x0080 ? 1u : 0u) | (csr & 0x8000 ? 2u : 0u);
    PostEvent(unit, EVENT_DR11C_REQUEST, lines << 16 | csr);
    Dci1300ReadInput(unit, dci);
  }
}

// Both lines are signalled through the card so that the threads wake and
// see the stop flag; they disable their lines on the card as they leave,
// so the card is closed only after both have ended. Threads that do not
// end keep the card open and the unit linked (the process is ending).
void Dci1300Delete(Unit* unit) {
  Dci14Unit* dci = Dci14Of(unit);
  Dci14Threads* threads = Dci14ThreadsOf(unit);
  threads->stop = true;
  if (dci->card != INVALID_HANDLE_VALUE) {
    const uint32_t lineA = 0, lineB = 1;
    if (!Dci14Call(dci, DCI1300_IOCTL_SIGNAL, &lineA, sizeof lineA, nullptr, 0)) {
      FatalExit("DCI1300 - Failed to simulate an REQA INT in DCI1300 delete");
    }
    if (!Dci14Call(dci, DCI1300_IOCTL_SIGNAL, &lineB, sizeof lineB, nullptr, 0)) {
      FatalExit("DCI1300 - Failed to simulate an REQB INT in DCI1300 delete");
    }
  }
  if (!Dci14WaitThreads(threads)) return;
  Dci14Release(unit);
}

}  // namespace

DeviceType gDci1300Type = {"DCI1300", DEVICE_KIND_DR11C, nullptr, Dci1300Create, Dci1300Start, Dci1300Request,
                           Dci1300Reset, Dci1300Delete, nullptr};
