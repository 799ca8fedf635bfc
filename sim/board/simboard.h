// The simulated board: a user-mode stand-in for the board's kernel driver
// (the board device of core/board/boarddevice.h) and the place where a model
// of the board's x86 firmware plugs in. Linked only into the simulator build
// of the program and into tests.
//
// A board is created under a name from a scenario; "\\.\<name>" then opens
// it (without regard to case), any number of handles at once. The driver
// side serves every control code with its record, result and byte-count
// status, records every call, and applies the scenario's injections. The
// firmware side (a SimFirmware table, and the Sim* calls below, which tests
// use the same way) raises requests, reads and writes board memory and
// rings, and reads the events the host posted.
//
// Memory: x86 and J11 memory of the scenario's sizes, each repeated over its
// whole 4 MB space (addresses above the size alias, as sizing probes expect),
// kept below 4 GB so that IOCTL_MAPWINDOW can hand out 32-bit window
// addresses; and the indirect space, likewise repeated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/board/driverrecords.h"
#include "core/board/x86records.h"

struct SimBoard;

constexpr uint32_t SIM_ANY = 0xFFFFFFFF;

// A fault the driver side injects into calls of one control code.
struct SimInjection {
  uint32_t code;                // the control code
  uint32_t match = SIM_ANY;     // only calls whose first argument is this (MAPWINDOW: the
                                // window; memory codes: the address; channel codes: the header)
  uint32_t error = 0;           // nonzero: the call fails with this error and does nothing
  uint32_t status = 0;          // data-moving codes: the byte-count status (the transfer still
                                // happens); downloads: the status word of the record
  uint32_t shortCount = SIM_ANY;  // data-moving codes: at most this many bytes move
  uint32_t detail = 0;          // downloads: INITBOARD failing file index, LOADBUSADAPTER detail
  uint32_t times = 0;           // 0: every matching call; else the next that many
};

constexpr size_t SIM_MAX_INJECTIONS = 16;

// The firmware model's side of the board. Each entry may be null. They run
// on the thread of the call that caused them, without the board's lock, so
// they may call the Sim* functions; a model that must act on its own
// starts a thread of its own, for instance on the x86 start code. What the
// host waits for under a short deadline no thread of the model's can
// promise on a busy machine: the model watches the pages the host polls
// (SimWatchX86Page) and answers in Touched, as the board's x86, a
// processor of its own, answers within microseconds.
struct SimFirmware {
  void* context;
  // A control code was served (every code but WAITREQUEST, GETBOARDINFO,
  // MAPWINDOW and the memory, channel and event codes). The output is what
  // goes back to the host: a download's record, whose status words the
  // model may set. SETBOARDCONTROL with 0x400 starts the x86 program.
  void (*Control)(SimBoard* board, void* context, uint32_t code, const void* input, uint32_t inputSize,
                  void* output, uint32_t outputSize);
  // A driver call changed x86 or indirect memory: IOCTL_WRITEMEMORY's bytes,
  // and the put (WRITECHANNEL) or get (READCHANNEL) word of a channel header.
  void (*MemoryWritten)(SimBoard* board, void* context, BoardAddress address, uint32_t count);
  // The host posted an event (already queued for SimTakeEvents).
  void (*EventPosted)(SimBoard* board, void* context, const BoardEvent* event);
  // The board is being destroyed: stop whatever runs; memory is still there.
  void (*Stop)(SimBoard* board, void* context);
  // The host is at a watched page of x86 memory, on its own thread: before
  // each of its reads and writes through window B (the page is a guard
  // page of the host's window), before a memory call reads it and after
  // one wrote it. It must not wait for the host.
  void (*Touched)(SimBoard* board, void* context);
};

struct SimScenario {
  BoardInfo info;                  // what IOCTL_GETBOARDINFO reports at first
  uint32_t x86MemoryKb;            // 64 to 4096, a multiple of 64
  uint32_t j11MemoryKb;            // 64 to 4096, a multiple of 64
  uint32_t indirectKb;             // 1 to 4096
  bool logCalls;                   // record every driver call
  SimInjection injections[SIM_MAX_INJECTIONS];
  uint32_t injectionCount;
  SimFirmware firmware;
};

// A scenario of the kind with plain values: 512 KB x86, 4096 KB J11 and
// 64 KB indirect memory, calls logged, no injections, no firmware.
SimScenario SimDefaultScenario(uint16_t kind);

// Null with *error set when the scenario is invalid, the name is taken or
// the memory cannot be placed.
SimBoard* SimCreateBoard(const char* name, const SimScenario& scenario, std::string* error);
// Ends the board: waits in progress fail, later calls on its handles fail
// with error 6 and its memory goes. Close the board on the host side first
// (the windows point into that memory).
void SimDestroyBoard(SimBoard* board);
// The board of that name (any letter case), or null.
SimBoard* SimFindBoard(const char* name);
// Asked for a board when the host opens a name that no board has: it may
// create one under that name (the simulator build creates its board from a
// scenario file this way, once the program knows its board name). Null: none.
using SimBoardFactory = SimBoard* (*)(const char* name);
void SimSetBoardFactory(SimBoardFactory factory);
const char* SimBoardName(const SimBoard* board);

// Board memory as the x86 sees it, by BoardAddress (spaces 0 to 2). False
// for space 3 and for a range that runs past the end of its space.
bool SimReadMemory(SimBoard* board, BoardAddress address, void* buffer, uint32_t count);
bool SimWriteMemory(SimBoard* board, BoardAddress address, const void* data, uint32_t count);

// The 4 MB mapping of x86 memory (space 0) or J11 memory (space 1) as the
// board's own processors reach it: directly, beside the host and without the
// board's lock (stuck bits do not act on it). Null for other spaces and once
// the board is destroyed; valid until then.
uint8_t* SimSpaceBase(SimBoard* board, uint32_t space);

// Watches the page of x86 memory (4 KB) that holds the address, for the
// firmware's Touched, until the board is destroyed; watching it again does
// nothing. Call it holding none of the model's locks that Touched takes. A
// watched page costs the host a fault at every access through window B.
void SimWatchX86Page(SimBoard* board, BoardAddress address);

// Requests: to the thread bound to the request's unit (false when the unit
// is not bound), or to a request-thread index whatever the unit (a request
// the board should never send, such as an index that names no unit).
bool SimRaiseRequest(SimBoard* board, const UnitRequest& request);
void SimRaiseRequestTo(SimBoard* board, uint16_t threadIndex, const UnitRequest& request);
// A notice that one delivery serves however often it is raised (a line's
// LINE_OUTPUT drains its whole ring, its LINE_INPUT wakes a writer that
// waits for room): queued only when the same request is not already
// waiting, untaken, in its thread's queue; true when it waits there now,
// false when the unit is not bound. A firmware that notices each piece it
// moves keeps one notice per line waiting for a host that is slower than
// it, not one per piece.
bool SimRaiseNotice(SimBoard* board, const UnitRequest& request);
// The binding of a unit; false when it has none.
bool SimBinding(SimBoard* board, uint16_t physicalUnit, uint16_t* threadIndex, uint32_t* bindFlag);
// Waits until at least count IOCTL_WAITREQUEST calls are blocked; false on time-out.
bool SimWaitForWaiters(SimBoard* board, uint32_t count, uint32_t timeoutMs);
// Waits until the requests raised so far to the unit's thread are served:
// none waits in its queue and the thread is back in IOCTL_WAITREQUEST.
// False on time-out or when the unit is not bound.
bool SimWaitServed(SimBoard* board, uint16_t physicalUnit, uint32_t timeoutMs);

// Events the host posted, oldest first; taking them empties the queue. The
// queue keeps the newest SIM_MAX_EVENTS: the simulator program's board may
// have nobody who takes them (its firmware model hears each one as it is
// posted), and a debugger's every word posts one.
constexpr size_t SIM_MAX_EVENTS = 65536;
std::vector<BoardEvent> SimTakeEvents(SimBoard* board);
// Waits until at least count events wait to be taken; false on time-out.
bool SimWaitEvents(SimBoard* board, size_t count, uint32_t timeoutMs);

// Rings, as the x86 works them. SimWriteChannelHeader lays out a header with
// empty ring (put = get = 0). SimRingPut produces bytes into a ring (an
// output channel the host reads) and returns the bytes it took; SimRingTake
// consumes bytes the host wrote into a ring (an input channel), with their
// status bytes when status is not null and the ring has a status ring.
void SimWriteChannelHeader(SimBoard* board, FarPointer header, FarPointer ring, uint16_t size,
                           FarPointer statusRing);
uint32_t SimRingPut(SimBoard* board, FarPointer header, const void* data, uint32_t count);
uint32_t SimRingTake(SimBoard* board, FarPointer header, void* data, uint8_t* status, uint32_t max);

// Serves a command waiting in an IndirectAccessBlock (one word of the
// indirect space); false when none waits.
bool SimServeIndirect(SimBoard* board, FarPointer block);

// The interrupt count and fault flag that IOCTL_GETBOARDINFO reports.
void SimRaiseInterrupt(SimBoard* board);
void SimSetFault(SimBoard* board, uint32_t fault);

// A bit of board memory that does not hold what is written: from now on
// every write through the driver side (the memory calls, the rings, the
// Sim* calls) leaves the bits of mask at value. Writes through a mapped
// window bypass it; a scenario that needs a stuck bit on a PCI kind refuses
// the window (an IOCTL_MAPWINDOW injection), as a board whose window cannot
// be mapped does.
void SimStickBits(SimBoard* board, BoardAddress address, uint8_t mask, uint8_t value);

// Injections besides the scenario's.
void SimInject(SimBoard* board, const SimInjection& injection);
void SimClearInjections(SimBoard* board);

// One driver call as the board saw it.
struct SimCall {
  uint32_t code;
  uint32_t handle;    // the handle's number on this board, 1 for the first opened
  uint32_t args[3];   // per code: SET*: value; BINDUNIT: unit, thread, flag; WAITREQUEST:
                      // thread, unit << 16 | request code, argument; QUEUEREQUEST: unit, code,
                      // argument; MAPWINDOW: window, address; downloads: record size, status;
                      // memory and channels: address or header, count asked, count moved;
                      // POSTEVENT: device id, code, value
  uint32_t returned;  // the byte count returned
  uint32_t error;     // 0 when the call succeeded
};

std::vector<SimCall> SimCallLog(SimBoard* board);
void SimClearCallLog(SimBoard* board);
// The number of calls logged so far (a place in the log, without copying it).
size_t SimCallCount(SimBoard* board);

// The last record of a download code as the host sent it (empty when none).
std::vector<uint8_t> SimDownloadRecord(SimBoard* board, uint32_t code);
