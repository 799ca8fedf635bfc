// Binding units to request threads, and the threads' loop.
#include "core/framework/requestthread.h"

#include "core/board/boarddevice.h"
#include "core/board/boarddriver.h"
#include "core/config/settings.h"
#include "core/framework/requestflow.h"
#include "core/framework/requests.h"
#include "core/hooks.h"
#include "core/log/syserror.h"
#include "core/util/memory.h"
#include "core/util/strings.h"

RequestThread** gRequestThreadTable;
void (*gRequestThreadBody)(RequestThread* thread) = RequestThreadMain;

namespace {

DWORD WINAPI RequestThreadProc(void* thread) {
  gRequestThreadBody(static_cast<RequestThread*>(thread));
  return 0;
}

// A unit whose binding the driver refused would never receive a request:
// the program could not work, so it ends here rather than later in silence.
void Bind(const Unit* unit, const RequestThread* thread, uint32_t bindFlag) {
  if (BindUnit(unit->physicalIndex, thread->index, bindFlag)) return;
  // Read at once, before the calls that build the message can overwrite the thread's last error.
  DWORD error = GetLastError();
  char text[256];
  FatalExit("Unable to bind unit %d to request thread %d:\n%s", unit->physicalIndex, thread->index,
            SystemErrorReason(error, text, sizeof text));
}

}  // namespace

void BindRequestThread(RequestThread* thread, Unit* unit, uint32_t bindFlag) {
  PhysicalUnitEntry& entry = gPhysicalUnitTable[unit->physicalIndex];
  entry.thread = thread;
  entry.bindFlag = bindFlag;
  // A started record already has its table index and board handle, so a further unit only needs
  // the driver's binding.
  if (thread->thread) {
    Bind(unit, thread, bindFlag);
    return;
  }

  if (!gRequestThreadTable) {
    gRequestThreadTable =
        static_cast<RequestThread**>(Allocate(REQUEST_THREAD_COUNT * sizeof(RequestThread*)));
  }
  // Takes the lowest free entry: with 0 and 1 taken it stops at 2, and with a full table it ends
  // at 512, which is no valid index.
  uint16_t index = 0;
  while (index < REQUEST_THREAD_COUNT && gRequestThreadTable[index]) index++;
  if (index == REQUEST_THREAD_COUNT) FatalExit("Out of threads");
  gRequestThreadTable[index] = thread;
  // Set before Bind, which passes it to the driver, and before the thread starts, whose loop waits
  // on it.
  thread->index = index;

  Bind(unit, thread, bindFlag);

  const char* boardName = gSettings.boardName;
  char* path = MakeDevicePath(boardName);
  // The handle must be in the record before CreateThread, because the new thread uses it in its
  // first wait.
  thread->boardHandle = BoardDeviceOpen(path);
  FreeMemory(path);
  if (thread->boardHandle == INVALID_HANDLE_VALUE) FatalExit("Can't open device for thread: %s", boardName);

  // A record asking for 16384 stack words gets 65536 bytes.
  thread->thread = CreateThread(nullptr, 4 * static_cast<SIZE_T>(thread->stackWords), RequestThreadProc,
                                thread, 0, nullptr);
  if (!thread->thread) FatalExit("Task creation error: %d", static_cast<int>(GetLastError()));
  // The thread already runs here, so its first moments may pass at the default priority.
  SetThreadPriority(thread->thread, thread->priority);
}

void RequestThreadMain(RequestThread* thread) {
  UnitRequest request;
  while (WaitRequest(thread->index, &request, thread->boardHandle)) {
    // A request that arrives after the gate has closed is dropped undispatched, and the thread
    // goes on to close its handle.
    if (!RequestFlowEnter()) break;  // the program is ending
    DispatchRequest(request);
    RequestFlowLeave();
  }
  BoardDeviceClose(thread->boardHandle);
}
