// The simulated x86 program: started by the host, it boots, then serves its
// mailbox and indirect access block and keeps its heartbeat. The board's
// x86 is a processor of its own and answers the host within microseconds,
// however busy the host's machine; a thread of the model's may wait longer
// for a turn than the host's deadlines allow. So what the host polls for is
// answered when the host looks: the program watches the page of its
// mailbox, and whenever the host reads or writes that page it takes a turn
// on the host's own thread. Its own thread takes turns too, for what the
// host does not poll (console echo, line traffic, events a scenario times).
#include <windows.h>

#include <chrono>

#include "core/board/driverrecords.h"
#include "sim/firmware/simnetwork.h"
#include "sim/firmware/x86state.h"

namespace {

constexpr auto IDLE_POLL = std::chrono::milliseconds(5);
constexpr uint32_t BUSY_SPELL_MS = 50;

uint32_t Now() { return GetTickCount(); }

void Boot(SimX86* x86) {
  X86Mailbox mailbox{};
  mailbox.command = x86->options.mailboxState;
  mailbox.errorText = X86_ERROR_TEXT_AT;
  mailbox.tokenText = X86_TOKEN_TEXT_AT;
  X86WriteBytes(x86, X86_MAILBOX_AT, &mailbox, sizeof mailbox);
  x86->lastWritten = mailbox.command;
  X86WriteLong(x86, X86_MAILBOX_POINTER, X86_MAILBOX_AT);
  X86WriteWord(x86, X86_UNEXPECTED_INT, 0);
  // The state last: the host reads the mailbox pointer once it says ready.
  if (x86->options.initState != X86_INIT_STARTING) X86WriteWord(x86, X86_INIT_STATE, x86->options.initState);
  x86->booted = true;
}

// True when the host had a command waiting.
bool ServeMailbox(SimX86* x86) {
  uint16_t word = X86MailboxWord(x86);
  if (word == x86->lastWritten) return false;
  X86ServeCommand(x86, word);
  return true;
}

// The events a scenario times from the start of the devices.
void TimedEvents(SimX86* x86, uint32_t now) {
  const SimX86Options& o = x86->options;
  uint32_t since = now - x86->startedTick;
  if (o.stopHeartbeatAfterMs && since >= o.stopHeartbeatAfterMs) {
    std::lock_guard<SimLock> hold(x86->lock);
    x86->heartbeatStopped = true;
  }
  if (o.errorAfterMs && since >= o.errorAfterMs && !x86->errorReported) {
    x86->errorReported = true;
    X86AnswerError(x86, o.errorText);
  }
  if (o.interruptAfterMs && since >= o.interruptAfterMs && !x86->interruptTaken) {
    x86->interruptTaken = true;
    SimX86UnexpectedInterrupt(x86, o.interruptNumber, o.interruptSegment, o.interruptOffset);
  }
}

bool Started(SimX86* x86) {
  std::lock_guard<SimLock> hold(x86->lock);
  return x86->started;
}

// Once the devices run: the scenario's events, and the heartbeat until it
// stops.
void Beat(SimX86* x86, uint32_t now) {
  if (!Started(x86)) return;
  TimedEvents(x86, now);
  {
    std::lock_guard<SimLock> hold(x86->lock);
    if (x86->heartbeatStopped) return;
  }
  if (now - x86->lastBeat < x86->options.heartbeatMs) return;
  x86->lastBeat = now;
  X86WriteWord(x86, MailboxAt(offsetof(X86Mailbox, heartbeat)), ++x86->heartbeat);
}

// Under the turn.
void ResetProgram(SimX86* x86) {
  x86->booted = false;
  x86->startTick = Now();
  x86->delayedCommand = 0;
  x86->configLine = SimConfigLine{};
  x86->heartbeatStopped = false;
  x86->heartbeat = 0;
  x86->errorReported = x86->interruptTaken = false;
  x86->nextDeviceId = 1;
  x86->heapNext = X86_HEAP_START;
  x86->commandCounts.clear();
  x86->cpu = SimCpuState{};
  x86->sources.assign(x86->options.lineSources.size(), SimLineSourceState{});
  std::lock_guard<SimLock> hold(x86->lock);
  x86->started = false;
  x86->devices.clear();
}

// One turn at what the host polls: the boot a scenario delays, once due;
// the mailbox, with an answer the scenario delays once due; the indirect
// access block (PCI kinds); the heartbeat. True when it served the host.
bool Turn(SimX86* x86) {
  std::lock_guard<SimLock> hold(x86->turn);
  uint32_t now = Now();
  if (!x86->booted) {
    if (now - x86->startTick < x86->options.startDelayMs) return false;
    Boot(x86);
  }
  bool active = X86ServeDelayed(x86, now);
  active |= ServeMailbox(x86);
  if (IsPciBoardKind(x86->board.info.kind)) active |= SimServeIndirect(x86->sim, X86_INDIRECT_AT);
  Beat(x86, now);
  return active;
}

// The devices' own work, which no host deadline waits for.
bool DeviceTurn(SimX86* x86) {
  std::lock_guard<SimLock> hold(x86->turn);
  if (!Started(x86)) return false;
  return X86EchoConsoles(x86) | X86RunLineSources(x86);
}

// The program's own thread: after work it keeps looking for a while (the
// host's commands and a line's traffic come in bursts), otherwise it looks
// every IDLE_POLL. Waits cost a call of the Wine server, which every test
// program of a run shares; looking costs only processor time, given up at
// each turn.
void ProgramThread(SimX86* x86) {
  uint32_t busyUntil = 0;
  for (;;) {
    {
      std::unique_lock<SimLock> hold(x86->lock);
      if (x86->stop) return;
      if (!x86->running || x86->held) {
        x86->wake.wait_for(hold, IDLE_POLL);
        continue;
      }
    }
    bool active = Turn(x86);
    active |= DeviceTurn(x86);
    uint32_t now = Now();
    if (active) busyUntil = now + BUSY_SPELL_MS;
    if (static_cast<int32_t>(busyUntil - now) > 0) {
      SwitchToThread();
      continue;
    }
    std::unique_lock<SimLock> hold(x86->lock);
    x86->wake.wait_for(hold, IDLE_POLL, [&] { return x86->stop || x86->held; });
  }
}

// The host's wait for the initialisation state spins against its deadline
// from the moment this call returns, so the program boots within it, unless
// the scenario delays that: then the host's look at the state boots it
// once it is due.
void Control(SimBoard* board, void* context, uint32_t code, const void* input, uint32_t inputSize, void* output,
             uint32_t outputSize) {
  if (code != IOCTL_SETBOARDCONTROL || inputSize < 4) return;
  auto* x86 = static_cast<SimX86*>(context);
  bool start = *static_cast<const uint32_t*>(input) == BOARD_CONTROL_START_X86;
  uint8_t* memory = SimSpaceBase(board, BOARD_SPACE_X86);
  {
    std::lock_guard<SimLock> hold(x86->lock);
    x86->sim = board;
    x86->memory = memory;
    x86->running = start;
    if (start && !x86->thread.joinable()) x86->thread = std::thread(ProgramThread, x86);
    x86->wake.notify_all();
  }
  if (!start) return;
  SimWatchX86Page(board, FarToLinear(X86_MAILBOX_AT));
  if (x86->options.startDelayMs) SimWatchX86Page(board, X86_INIT_STATE);
  std::lock_guard<SimLock> hold(x86->turn);
  ResetProgram(x86);
  if (x86->options.startDelayMs == 0) Boot(x86);
}

// The host is at the mailbox's page (or, while a delayed boot is due, at
// the initialisation state's).
void Touched(SimBoard* board, void* context) {
  auto* x86 = static_cast<SimX86*>(context);
  if (!X86Stopping(x86)) Turn(x86);
}

// The J11's console ODT answers as the host types, within the host's call:
// the host allows it 100 ms, which a busy machine may not give the
// program's own thread.
void MemoryWritten(SimBoard* board, void* context, BoardAddress address, uint32_t count) {
  X86ServeConsoleOdt(static_cast<SimX86*>(context));
}

void EventPosted(SimBoard* board, void* context, const BoardEvent* event) {
  SimCpuEvent(static_cast<SimX86*>(context), event);
  SimNetworkEvent(static_cast<SimX86*>(context), event);
}

void Stop(SimBoard* board, void* context) {
  auto* x86 = static_cast<SimX86*>(context);
  {
    std::lock_guard<SimLock> hold(x86->lock);
    x86->stop = true;
    x86->wake.notify_all();
  }
  if (x86->thread.joinable()) x86->thread.join();
}

}  // namespace

uint16_t X86MailboxWord(SimX86* x86) { return X86ReadWord(x86, MailboxAt(offsetof(X86Mailbox, command))); }

void X86Answer(SimX86* x86, uint16_t state) {
  x86->lastWritten = state;
  X86WriteWord(x86, MailboxAt(offsetof(X86Mailbox, command)), state);
}

void X86AnswerError(SimX86* x86, const std::string& text) {
  X86WriteText(x86, X86_ERROR_TEXT_AT, text, MAILBOX_TEXT_SIZE);
  X86Answer(x86, MBX_ERROR);
}

bool X86Stopping(SimX86* x86) {
  std::lock_guard<SimLock> hold(x86->lock);
  return x86->stop || !x86->running;
}

SimX86* SimX86Create(const SimScenario& board, const SimX86Options& options) {
  SimX86* x86 = new SimX86;
  x86->board = board;
  x86->options = options;
  return x86;
}

SimFirmware SimX86Table(SimX86* x86) { return SimFirmware{x86, Control, MemoryWritten, EventPosted, Stop, Touched}; }

void SimX86Destroy(SimX86* x86) {
  if (!x86) return;
  Stop(nullptr, x86);
  delete x86;
}

std::vector<SimX86Command> SimX86Commands(SimX86* x86) {
  std::lock_guard<SimLock> hold(x86->lock);
  return x86->commands;
}

std::vector<SimX86Line> SimX86Lines(SimX86* x86) {
  std::lock_guard<SimLock> hold(x86->lock);
  return x86->lines;
}

std::vector<SimX86Device> SimX86Devices(SimX86* x86) {
  std::lock_guard<SimLock> hold(x86->lock);
  return x86->devices;
}

bool SimX86Started(SimX86* x86) {
  std::lock_guard<SimLock> hold(x86->lock);
  return x86->started;
}

void SimX86StopHeartbeat(SimX86* x86) {
  std::lock_guard<SimLock> hold(x86->lock);
  x86->heartbeatStopped = true;
}

void SimX86ReportError(SimX86* x86, const std::string& text) {
  std::lock_guard<SimLock> hold(x86->turn);
  X86AnswerError(x86, text);
}

void SimX86HoldThread(SimX86* x86, bool held) {
  std::lock_guard<SimLock> hold(x86->lock);
  x86->held = held;
  x86->wake.notify_all();
}

void SimX86UnexpectedInterrupt(SimX86* x86, uint16_t number, uint16_t segment, uint16_t offset) {
  SimX86StopHeartbeat(x86);
  X86WriteWord(x86, X86_INT_SEGMENT, segment);
  X86WriteWord(x86, X86_INT_OFFSET, offset);
  X86WriteWord(x86, X86_INT_NUMBER, number);
  X86WriteWord(x86, X86_UNEXPECTED_INT, X86_UNEXPECTED_INT_MARK);
}
