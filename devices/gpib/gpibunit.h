// The NI-488 device type: the PDP-11's GPIB interface (an IEQ11 modelled
// by the board's firmware) served on a host GPIB board through the NI-488.2
// library. One device line per host board; all lines share one controller,
// one request thread and one process-wide lock, under which every request
// and every notification pass runs.
//
// The portable part (this header) holds the unit's record and its work:
// requests and the command-block protocol (gpibrequest.cpp), the sixteen
// commands (gpibcommands.cpp), the notification pass (gpibnotify.cpp), and
// driver errors, traces and monitor records (gpiberrors.cpp). The Windows
// edge (gpibtype_win32.cpp) holds the type record, its threads, events and
// lock, the notification callback and the monitor pipe.
#pragma once
#include <cstdint>

#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "core/framework/device.h"
#include "devices/gpib/ni488.h"

struct NamedPipeServer;
struct GpibMonitorQueue;

constexpr uint32_t GPIB_BUFFER_SIZE = 512;
constexpr uint32_t GPIB_ADDRESS_COUNT = 32;
constexpr uint32_t GPIB_MAX_BOARDS = 4;

// The notification conditions a command wants: END, SRQI, CMPL, LOK, REM,
// CIC, ATN, TACS, LACS.
constexpr uint32_t GPIB_WANTED_MASK = 0x31FC;

// The device block of an NI-488 unit.
constexpr uint16_t GPIB_BLOCK_PARAMETER_COUNT = 0;
constexpr uint16_t GPIB_BLOCK_PARAMETERS = 2;
constexpr uint16_t GPIB_BLOCK_PPOLL_FLAG = 18;
constexpr uint16_t GPIB_BLOCK_ERROR = 20;
constexpr uint16_t GPIB_BLOCK_PPOLL_RESPONSE = 22;
constexpr uint16_t GPIB_BLOCK_STATUS_AREA = 36;
constexpr uint16_t GPIB_BLOCK_SIZE = 40;

// Completion codes: low word the packet status, high word the error word.
constexpr uint32_t GPIB_IN_PROGRESS = 0;
constexpr uint32_t GPIB_DONE = 0x00000001;
constexpr uint32_t GPIB_READ_END = 0x01000001;
constexpr uint32_t GPIB_WRITE_END = 0x00000002;
constexpr uint32_t GPIB_READ_SHORT = 0x03000002;
constexpr uint32_t GPIB_BAD_COUNT = 0x0001000B;
constexpr uint32_t GPIB_BAD_COMMAND = 0x0002000B;
constexpr uint32_t GPIB_BAD_ARGUMENT = 0x0003000B;
constexpr uint32_t GPIB_ODD_COUNT = 0x0005000B;
constexpr uint32_t GPIB_NOT_TALKER = 0x0009000B;
constexpr uint32_t GPIB_NOT_LISTENER = 0x000A000B;
constexpr uint32_t GPIB_ABORTED = 0x0006000C;
constexpr uint32_t GPIB_NO_HANDLER = 0x000C0007;
constexpr uint32_t GPIB_SRQ_WAIT = 0x000E0007;
constexpr uint32_t GPIB_NOT_CIC = 0x00080008;
constexpr uint32_t GPIB_TIMEOUT = 0x0004000D;

// Monitor record types.
constexpr uint16_t GPIB_MONITOR_COMMAND = 0;
constexpr uint16_t GPIB_MONITOR_READ = 1;
constexpr uint16_t GPIB_MONITOR_WRITE = 2;
constexpr uint16_t GPIB_MONITOR_POLL = 3;

constexpr uint16_t GPIB_NO_ADDRESS = 0xFF;

// The arguments of a notification callback. When a transfer has ended
// (CMPL) with ERR, they are the driver's one report of its error and of the
// bytes it moved: the status reads of the pass that follows show neither.
// transfer is the number the unit's transfer had when the notification was
// armed (the arming's reference datum, fixed when the driver fires): the
// report is that transfer's, however late the driver's thread delivers it.
struct GpibNotification {
  uint32_t ibsta;
  int32_t iberr;
  uint32_t ibcntl;
  uint32_t transfer;
};

struct GpibUnit {
  Unit* unit;
  uint32_t logging;
  uint32_t logData;
  uint32_t logCalls;
  uint32_t wantedMask;
  uint32_t pendingMask;
  volatile uint32_t armedMask;
  void* notifiedEvent;
  void* notifyThread;
  void* callbackFreeEvent;
  uint32_t notifyThreadId;
  GpibNotification notified;  // the callback's arguments, for its hand-over
  char* pipeName;
  NamedPipeServer* monitorPipe;
  uint32_t pipeInputSize;
  uint32_t pipeOutputSize;
  uint32_t pipeWriteTime;
  FarPointer deviceBlock;
  uint32_t boardIndex;
  int32_t deviceHandles[GPIB_ADDRESS_COUNT];
  uint32_t deviceHandleValid[GPIB_ADDRESS_COUNT];
  uint32_t preconfigured;
  BoardAddress statusArea;
  uint32_t addressing;
  uint32_t serviceRequested;
  uint32_t lastStatusArea;
  uint8_t parallelPollResponse;
  uint8_t statusByte;
  uint16_t lines;
  uint32_t eoiDefault;
  uint32_t autoPoll;
  uint32_t sendLLO;
  uint32_t cicProtocol;
  uint32_t pp2;
  uint32_t shortT1;
  uint32_t veryShortT1;
  uint32_t rsv2;
  uint32_t sync;
  uint32_t dupCommands;
  uint16_t timing;
  uint16_t ppollTime;
  uint16_t cableLength;
  uint16_t timeout;
  uint16_t spollTimeout;
  uint32_t devicesMask;
  uint16_t delays[7];  // TDA TDC TDR TDW TDS TDP TDQ, in microseconds
  FarPointer blockAddress;
  BlockPacket packet;
  uint32_t previousStatus;
  uint32_t pollListAddress, pollListCount;
  uint32_t primaryAddress, secondaryAddress;
  uint16_t stsControl;
  uint16_t eventMask;
  uint32_t eosEnabled;
  uint8_t eosByte;
  uint8_t modeFlags;
  uint8_t talker, listener;
  uint8_t spollResponse;
  uint8_t ppConfig;
  uint8_t auxCommand;
  uint8_t buffer[GPIB_BUFFER_SIZE];
  GpibMonitorQueue* monitorQueue;  // the writer of the monitor pipe (Windows edge)
  // Delete ran: a late callback or pass touches nothing of the unit.
  volatile uint32_t deleted;
  volatile int32_t callbacksInFlight;
  // The number of the transfer in progress: a new one for each command
  // block and for each transfer started, so that a report armed for an
  // earlier one (stopped by an abort or a reset, or answered) is told apart.
  uint32_t transfer;
  // A transfer was started and the driver has not yet reported its end.
  uint32_t transferRunning;
};

enum GpibDelayKind { DELAY_TDA, DELAY_TDC, DELAY_TDR, DELAY_TDW, DELAY_TDS, DELAY_TDP, DELAY_TDQ };

// Request codes and events.
constexpr uint16_t GPIB_EVENT_STATUS = 29;
constexpr uint16_t GPIB_EVENT_DONE = 33;
constexpr uint16_t GPIB_EVENT_REARM = 34;

// ---- gpibrequest.cpp ----
// The Request slot's work, under the GPIB lock.
void GpibServeRequest(GpibUnit* g, uint16_t code, uint32_t argument);
void GpibComplete(GpibUnit* g, uint32_t code);
uint32_t GpibRefreshStatus(GpibUnit* g);
void GpibReset(GpibUnit* g);
// ibstop, traced; true when the driver failed. A stop that ends a transfer
// under way answers ERR with EABO: the stop asked for, not a failure.
bool GpibStop(GpibUnit* g);
// ibnotify with the mask (fatal on failure); armedMask becomes the mask.
// The arming carries the number of the transfer in progress.
void GpibArm(GpibUnit* g, uint32_t mask);
// The conditions to arm for: those of mask, with CMPL exactly while a
// transfer runs, whatever report or request arms, and SRQI while a transfer
// that waits on SRQ (MOD 0x02) runs. Armed on an idle board, CMPL only
// calls back at once; left out while a transfer runs, the transfer's end is
// never heard.
uint32_t GpibAwaited(const GpibUnit* g, uint32_t mask);
// A new number for the transfer in progress (unique in the process, so that
// no unit takes another's report for its own).
void GpibNewTransfer(GpibUnit* g);
// An arming's reference datum, and the report a callback's arguments make.
void* GpibArmTag(const GpibUnit* g);
GpibNotification GpibReport(int ibsta, int iberr, long ibcntl, void* refData);
// The status area's two words for an ibsta and an iblines result.
uint32_t GpibStatusAreaValue(uint32_t ibsta, uint16_t lines);
// One parameter word of the device block.
void GpibApplyParameter(GpibUnit* g, uint16_t word);
bool GpibCommandInProgress(const GpibUnit* g);

// ---- gpibcommands.cpp ----
struct GpibCommand {
  const char* name;
  uint32_t (*Run)(GpibUnit* g);
  uint32_t (*Completion)(GpibUnit* g, uint32_t ibsta);
  void (*Abort)(GpibUnit* g);
};
constexpr uint16_t GPIB_COMMAND_COUNT = 16;
extern const GpibCommand GPIB_COMMANDS[GPIB_COMMAND_COUNT];
// The descriptor of the device at an address, made at its first use; 0
// for address 31, which names none, and when ibdev fails, with *failure
// set to the mapped answer. A command ends with that answer whatever the
// mapping makes of it: a device that could not be reached has been neither
// cleared, configured, polled nor given control.
int32_t GpibDeviceHandle(GpibUnit* g, uint8_t address, uint32_t* failure);
// The poll loop of one device stops after this many responses that keep
// RQS: an instrument that never drops it cannot hold the lock for ever.
constexpr uint32_t GPIB_POLL_LIMIT = 64;

// ---- gpibnotify.cpp ----
// The GPIB_STATUS event for a change of ibsta under an event mask.
uint16_t GpibStatusEvent(uint32_t previous, uint32_t now, uint16_t eventMask);
// One notification pass after a callback, with the callback's arguments,
// under the GPIB lock.
void GpibNotifyPass(GpibUnit* g, const GpibNotification& notified);

// ---- gpiberrors.cpp ----
const char* GpibErrorText(int32_t iberr);
const char* GpibErrorName(int32_t iberr);  // null when it has none
// The completion code of a failed call (1 when ibsta lacks ERR).
uint32_t GpibCheckError(GpibUnit* g, uint16_t code, const char* callName);
[[noreturn]] void GpibDriverFailure(GpibUnit* g, const char* text, const char* callName);
// The driver-failure rule with the iberr text, when ibsta has ERR.
void GpibMustSucceed(GpibUnit* g, const char* callName);
void GpibLogStatus(GpibUnit* g, const char* prefix);
void GpibTrace(GpibUnit* g, const char* label, uint16_t value);
void GpibTrace8(GpibUnit* g, const char* label, uint8_t value);
void GpibTraceStatus(GpibUnit* g, const char* label);
void GpibUnitLine(GpibUnit* g, const char* text);
void GpibUnitLine8(GpibUnit* g, const char* text, uint8_t value);
void GpibUnitLine16(GpibUnit* g, const char* text, uint16_t value);
void GpibUnitLine32(GpibUnit* g, const char* text, uint32_t value);
void GpibLogData(const uint8_t* data, uint32_t count, bool withText);
void GpibMonitor(GpibUnit* g, uint16_t type, const uint8_t* data, uint32_t count);
void GpibDelay(GpibUnit* g, GpibDelayKind which);

// ---- the platform edge ----
// Queues one monitor record for the unit's pipe (never waits for the
// client).
void GpibMonitorSend(GpibUnit* g, const uint8_t* record, uint32_t size);
// The callback given to ibnotify.
int NI_CALL GpibNotifyCallback(int ud, int ibsta, int iberr, long ibcntl, void* refData);
