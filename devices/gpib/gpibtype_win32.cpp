// The NI-488 device type's Windows edge: the type record and its options,
// Create, Start, Request and Delete; the process-wide GPIB lock and the
// shared request thread; per unit the notification thread, the hand-over
// from the driver's callback, and the writer of the monitor pipe.
//
//   GpibCreate          options, the shared controller and lock, the threads, the board probe
//   GpibStart           the status area, the request thread, the monitor pipe
//   GpibRequest         one request under the GPIB lock
//   GpibDelete          disarms, takes the board off line, closes the pipe
//   GpibNotifyCallback  the driver's thread: hands the event to the unit's thread
//   GpibNotifyThread    waits for hand-overs and runs the notification passes
//   MonitorWriter       writes queued monitor records outside the lock
#include <windows.h>

#include <cstring>

#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/config/options.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "core/log/syserror.h"
#include "core/pipes/pipeserver.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "devices/gpib/gpibcalls.h"
#include "devices/gpib/gpibtype.h"
#include "devices/gpib/gpibunit.h"

// The monitor pipe's records wait here for the writer thread, so that a
// client that stops reading never holds up the GPIB lock; records that find
// the queue full are dropped, as records the pipe does not take are.
struct GpibMonitorQueue {
  static constexpr uint32_t SLOTS = 32;
  CRITICAL_SECTION lock;
  HANDLE ready;  // auto-reset: records wait or the writer is to stop
  HANDLE thread;
  NamedPipeServer* pipe;
  uint32_t first, count;
  volatile LONG stop;
  uint32_t sizes[SLOTS];
  uint8_t records[SLOTS][4 + GPIB_BUFFER_SIZE];
};

namespace {

Unit* GpibCreate(DeviceType* type);
void GpibStart(Unit* unit);
uint32_t GpibRequest(Unit* unit, UnitRequest* request);
void GpibDelete(Unit* unit);

constexpr uint32_t DEFAULT_WRITE_TIME = 1000;
constexpr uint32_t MIN_PIPE_BUFFER = 516;
constexpr uint32_t MAX_PIPE_BUFFER = 65536;
constexpr uint16_t SYNC_TIMEOUT = 13;
constexpr DWORD NOTIFY_STACK = 8096;
constexpr uint32_t REQUEST_STACK_WORDS = 2048;
// How long Delete waits for the monitor writer and for callbacks under way.
constexpr DWORD STOP_WAIT_MS = 2000;

CRITICAL_SECTION gGpibLock;
bool gGpibLockMade;
uint16_t gNextBoardIndex;
Controller* gGpibController;
RequestThread gGpibRequestThread;
// The unit of each board, for the driver's callbacks, which name the board
// (their reference datum is a transfer's number). A unit's record stays
// after Delete, so that a late callback finds it marked deleted.
GpibUnit* gBoardUnits[GPIB_MAX_BOARDS];

GpibUnit* UnitOf(Unit* unit) { return static_cast<GpibUnit*>(unit->privateRecord); }

class Locked {
 public:
  Locked() { EnterCriticalSection(&gGpibLock); }
  ~Locked() { LeaveCriticalSection(&gGpibLock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// ---- Options ----

bool TextOption(const char* keyword, const char* name, const char* value, char** out) {
  if (CompareNoCase(keyword, name) != 0) return false;
  FreeMemory(*out);
  *out = DuplicateString(value);
  return true;
}

const char* const DELAY_NAMES[] = {"TDA", "TDC", "TDR", "TDW", "TDS", "TDP", "TDQ"};

bool DelayOption(GpibUnit* g, const char* name, const char* value) {
  for (int i = 0; i < 7; i++) {
    if (GetOptionU16(DELAY_NAMES[i], name, value, &g->delays[i], 10, 0, 65535)) return true;
  }
  return false;
}

// True when TMO was given.
bool ReadOptions(GpibUnit* g) {
  bool timeoutGiven = false;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (GetOptionU16("INDEX", name, value, &gNextBoardIndex, 10, 0, GPIB_MAX_BOARDS - 1)) continue;
    if (TextOption("PIPE", name, value, &g->pipeName)) continue;
    if (CompareNoCase(name, "WRITETIME") == 0) {
      g->pipeWriteTime =
          CompareNoCase(value, "INFINITE") == 0 ? INFINITE : ParseOptionValue(name, value, 10, 0, 0xFFFFFFFF);
      continue;
    }
    if (GetOptionU32("READBUFFERSIZE", name, value, &g->pipeInputSize, 10, MIN_PIPE_BUFFER, MAX_PIPE_BUFFER)) continue;
    if (GetOptionU32("WRITEBUFFERSIZE", name, value, &g->pipeOutputSize, 10, MIN_PIPE_BUFFER, MAX_PIPE_BUFFER))
      continue;
    if (GetBoolOption("SYNC", name, value, &g->sync)) continue;
    if (GetBoolOption("DUPCMDS", name, value, &g->dupCommands)) continue;
    if (GetOptionU16("TMO", name, value, &g->timeout, 10, 0, 17)) {
      timeoutGiven = true;
      continue;
    }
    if (GetOptionU16("SPTMO", name, value, &g->spollTimeout, 10, 0, 17)) continue;
    if (GetBoolOption("LLO", name, value, &g->sendLLO)) continue;
    if (GetBoolOption("CICPROT", name, value, &g->cicProtocol)) continue;
    if (GetBoolOption("PP2", name, value, &g->pp2)) continue;
    if (GetBoolOption("EOI", name, value, &g->eoiDefault)) continue;
    if (GetBoolOption("AUTOPOLL", name, value, &g->autoPoll)) continue;
    if (GetOptionU16("TIMING", name, value, &g->timing, 10, 1, 3)) continue;
    if (GetOptionU16("PPTIME", name, value, &g->ppollTime, 10, 0, 17)) continue;
    if (GetOptionU16("HSCL", name, value, &g->cableLength, 10, 0, 15)) continue;
    if (GetOptionU32("DEVICES", name, value, &g->devicesMask, 16, 0, 0x7FFFFFFF)) continue;
    if (CompareNoCase(name, "PAD") == 0) {
      g->primaryAddress = ParseOptionValue(name, value, 10, 0, 30);
      continue;
    }
    if (CompareNoCase(name, "SAD") == 0) {
      g->secondaryAddress = ParseOptionValue(name, value, 10, 96, 126);
      continue;
    }
    if (DelayOption(g, name, value)) continue;
    if (GetBoolOption("LOGGING", name, value, &g->logging)) continue;
    if (GetBoolOption("LOGCALL", name, value, &g->logCalls)) continue;
    if (GetBoolOption("LOGDATA", name, value, &g->logData)) continue;
    InvalidOption();
  }
  return timeoutGiven;
}

void LogConfiguration(GpibUnit* g) {
  GpibUnitLine8(g, "BOARD INDEX  = ", static_cast<uint8_t>(g->boardIndex));
  const struct {
    const char* label;
    uint32_t value;
  } bytes[] = {
      {"EOI DEFAULT  = ", g->eoiDefault}, {"AUTOPOLLING  = ", g->autoPoll}, {"BUS TIME OUT = ", g->timeout},
      {"SP TIME OUT  = ", g->spollTimeout}, {"BUS TIMING   = ", g->timing}, {"PP TIMING    = ", g->ppollTime},
      {"LLO DEFAULT  = ", g->sendLLO}, {"CIC PROTOCOL = ", g->cicProtocol}, {"PP CFG CTRL  = ", g->pp2},
  };
  for (const auto& b : bytes) GpibUnitLine8(g, b.label, static_cast<uint8_t>(b.value));
  GpibUnitLine16(g, "CABLE LENGTH = ", g->cableLength);
  GpibUnitLine8(g, "PRIMARY ADDR = ", static_cast<uint8_t>(g->primaryAddress));
  GpibUnitLine8(g, "SECONDARY AD = ", static_cast<uint8_t>(g->secondaryAddress));
  GpibUnitLine32(g, "PRE-CFG MASK = ", g->devicesMask);
}

// ---- Notification ----

DWORD WINAPI GpibNotifyThread(void* parameter) {
  GpibUnit* g = static_cast<GpibUnit*>(parameter);
  for (;;) {
    WaitForSingleObject(g->notifiedEvent, INFINITE);
    // The callback has written all it writes before it set the event, and
    // the driver disarmed before it called back: the hand-over is complete
    // without waiting for the callback's thread, which with some drivers
    // lives on to make the next callback. The next callback may hand over
    // while this pass waits for the lock.
    const GpibNotification notified = g->notified;
    SetEvent(g->callbackFreeEvent);
    Locked locked;
    if (!g->deleted) GpibNotifyPass(g, notified);
  }
}

// ---- The monitor pipe's writer ----

DWORD WINAPI MonitorWriter(void* parameter) {
  GpibMonitorQueue* q = static_cast<GpibMonitorQueue*>(parameter);
  uint8_t record[4 + GPIB_BUFFER_SIZE];
  while (!q->stop) {
    WaitForSingleObject(q->ready, INFINITE);
    for (;;) {
      uint32_t size = 0;
      {
        EnterCriticalSection(&q->lock);
        if (q->count && !q->stop) {
          size = q->sizes[q->first];
          memcpy(record, q->records[q->first], size);
          q->first = (q->first + 1) % GpibMonitorQueue::SLOTS;
          q->count--;
        }
        LeaveCriticalSection(&q->lock);
      }
      if (!size) break;
      PipeServerWrite(q->pipe, record, size);
    }
  }
  return 0;
}

void StartMonitor(GpibUnit* g) {
  if (!g->pipeInputSize) g->pipeInputSize = MIN_PIPE_BUFFER;
  if (!g->pipeOutputSize) g->pipeOutputSize = MIN_PIPE_BUFFER;
  uint32_t error = 0;
  // It carries every instrument byte: local clients only.
  g->monitorPipe = PipeServerCreate(g->pipeName, g, &error, 0, g->pipeWriteTime, g->pipeInputSize,
                                    g->pipeOutputSize, nullptr, nullptr, PIPE_CLIENTS_LOCAL);
  if (!g->monitorPipe) {
    char text[512];
    ConfigError("Unable to create pipe %s: %s", g->pipeName, SystemErrorReason(error, text, sizeof text));
  }
  GpibMonitorQueue* q = AllocateRecord<GpibMonitorQueue>();
  InitializeCriticalSection(&q->lock);
  q->pipe = g->monitorPipe;
  q->ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  q->thread = q->ready ? CreateThread(nullptr, 0, MonitorWriter, q, 0, nullptr) : nullptr;
  if (!q->thread) FatalExit("Unable to create manager on board %u", static_cast<unsigned>(g->boardIndex));
  g->monitorQueue = q;
}

// True when the writer stopped (the pipe may be closed).
bool StopMonitor(GpibMonitorQueue* q) {
  InterlockedExchange(&q->stop, 1);
  SetEvent(q->ready);
  return WaitForSingleObject(q->thread, STOP_WAIT_MS) == WAIT_OBJECT_0;
}

// ---- The device type ----

void MakeController(DeviceType* type) {
  gGpibController = CreateController(type, nullptr);
  if (!gGpibLockMade) {
    InitializeCriticalSection(&gGpibLock);
    gGpibLockMade = true;
  }
  gGpibRequestThread = RequestThread{0, 0, REQUEST_STACK_WORDS, 0, nullptr, nullptr};
}

Unit* GpibCreate(DeviceType* type) {
  GpibUnit* g = AllocateRecord<GpibUnit>();
  g->pipeWriteTime = DEFAULT_WRITE_TIME;
  g->pp2 = 1;
  g->timing = 1;
  g->spollTimeout = 11;
  // No command is in progress before the first block arrives.
  g->packet.status = 1;
  const bool timeoutGiven = ReadOptions(g);
  g->boardIndex = gNextBoardIndex;
  if (g->sync && !timeoutGiven) g->timeout = SYNC_TIMEOUT;
  LogConfiguration(g);
  if (!type->controllers) MakeController(type);
  Unit* unit = CreateUnit(gGpibController, static_cast<uint16_t>(g->boardIndex), nullptr);
  unit->privateRecord = g;
  g->unit = unit;
  // The events exist before the thread that waits on them.
  g->notifiedEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  g->callbackFreeEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  DWORD id = 0;
  if (g->notifiedEvent && g->callbackFreeEvent)
    g->notifyThread = CreateThread(nullptr, NOTIFY_STACK, GpibNotifyThread, g, 0, &id);
  // A fifth line without INDEX goes past the boards the callbacks can reach.
  if (!g->notifiedEvent || !g->callbackFreeEvent || !g->notifyThread || g->boardIndex >= GPIB_MAX_BOARDS)
    FatalExit("Unable to create manager on board %u", static_cast<unsigned>(gNextBoardIndex));
  g->notifyThreadId = id;
  gBoardUnits[g->boardIndex] = g;
  // A board that stops a transfer for the probe has answered it.
  if (GpibStop(g)) GpibDriverFailure(g, GpibErrorText(gIb.iberr), "ibstop ping");
  gNextBoardIndex++;
  return unit;
}

void GpibStart(Unit* unit) {
  GpibUnit* g = UnitOf(unit);
  g->deviceBlock = unit->deviceBlock;
  g->statusArea = BoardReadLong(FarAdd(g->deviceBlock, GPIB_BLOCK_STATUS_AREA));
  g->preconfigured = 0;
  g->lastStatusArea = 0;
  for (uint32_t i = 0; i < GPIB_ADDRESS_COUNT; i++) {
    g->deviceHandles[i] = 0;
    g->deviceHandleValid[i] = 0;
  }
  BindRequestThread(&gGpibRequestThread, unit, 0);
  if (g->pipeName) StartMonitor(g);
}

uint32_t GpibRequest(Unit* unit, UnitRequest* request) {
  Locked locked;
  GpibServeRequest(UnitOf(unit), request->code, request->argument);
  return 0;
}

void GpibDelete(Unit* unit) {
  GpibUnit* g = UnitOf(unit);
  {
    Locked locked;
    const int board = static_cast<int>(g->boardIndex);
    g->armedMask = 0;
    NiNotify(board, 0, GpibNotifyCallback, GpibArmTag(g));
    GpibTrace(g, "\r\nibnotify:", 0);
    NiOnl(board, 0);
    GpibTrace(g, "\r\nibonl:", 0);
    g->deleted = 1;
  }
  // A callback that read the flag before it was set finishes first; one
  // waiting for its hand-over gets it from the notification thread.
  for (DWORD start = GetTickCount(); g->callbacksInFlight && GetTickCount() - start < STOP_WAIT_MS;) SwitchToThread();
  if (g->monitorQueue && StopMonitor(g->monitorQueue)) {
    PipeServerClose(g->monitorPipe);
    g->monitorPipe = nullptr;
    FreeMemory(g->pipeName);
    g->pipeName = nullptr;
  }
  // The record, its events and its thread stay for late callbacks.
  g->unit = nullptr;
  if (DeleteUnit(unit) && DeleteController(gGpibController)) gGpibController = nullptr;
}

}  // namespace

void GpibMonitorSend(GpibUnit* g, const uint8_t* record, uint32_t size) {
  GpibMonitorQueue* q = g->monitorQueue;
  if (!q) return;
  EnterCriticalSection(&q->lock);
  if (q->count < GpibMonitorQueue::SLOTS) {
    const uint32_t slot = (q->first + q->count) % GpibMonitorQueue::SLOTS;
    memcpy(q->records[slot], record, size);
    q->sizes[slot] = size;
    q->count++;
  }
  LeaveCriticalSection(&q->lock);
  SetEvent(q->ready);
}

int NI_CALL GpibNotifyCallback(int ud, int ibsta, int iberr, long ibcntl, void* refData) {
  GpibUnit* g = ud >= 0 && ud < static_cast<int>(GPIB_MAX_BOARDS) ? gBoardUnits[ud] : nullptr;
  if (!g) return 0;
  InterlockedIncrement(reinterpret_cast<volatile LONG*>(&g->callbacksInFlight));
  if (g->logCalls) {
    BusLogPrintf("\r\n{C}:%04X:%04X", static_cast<unsigned>(ibsta) & 0xFFFF, static_cast<unsigned>(g->armedMask));
  }
  if (!g->deleted) {
    if (static_cast<uint32_t>(ibsta) == NI_REARM_FAILED_IBSTA && iberr == NI_REARM_FAILED_IBERR &&
        static_cast<uint32_t>(ibcntl) == NI_REARM_FAILED_IBCNTL) {
      if (g->logging) BusLogPrintf("^REARM FAILED\n");
      PostEvent(g->unit, GPIB_EVENT_REARM, 0);
      g->armedMask = 0;
    } else {
      WaitForSingleObject(g->callbackFreeEvent, INFINITE);
      g->notified = GpibReport(ibsta, iberr, ibcntl, refData);
      g->armedMask = 0;
      SetEvent(g->notifiedEvent);
    }
  }
  InterlockedDecrement(reinterpret_cast<volatile LONG*>(&g->callbacksInFlight));
  return 0;
}

DeviceType gGpibType = {"NI-488", DEVICE_KIND_GPIB, nullptr, GpibCreate, GpibStart, GpibRequest,
                        nullptr, GpibDelete, nullptr};
