// The simulated x86 program: started by the host, it boots, then serves its
// mailbox and indirect access block and keeps its heartbeat, on a thread of
// its own (on PCI kinds the host reaches x86 memory through the window,
// without a driver call the model could see).
#include <windows.h>

#include <chrono>

#include "core/board/driverrecords.h"
#include "sim/firmware/simnetwork.h"
#include "sim/firmware/x86state.h"

namespace {

constexpr auto IDLE_POLL = std::chrono::milliseconds(5);
constexpr uint32_t BUSY_SPELL_MS = 50;
// Past this the start returns all the same, and the host's deadline tells.
constexpr auto BOOT_WAIT_LIMIT = std::chrono::seconds(30);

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
  std::lock_guard<SimLock> hold(x86->mailboxLock);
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

// Once the devices run: the scenario's events, and the heartbeat until it
// stops.
void Beat(SimX86* x86, uint32_t now) {
  {
    std::lock_guard<SimLock> hold(x86->lock);
    if (!x86->started) return;
  }
  TimedEvents(x86, now);
  {
    std::lock_guard<SimLock> hold(x86->lock);
    if (x86->heartbeatStopped) return;
  }
  if (now - x86->lastBeat < x86->options.heartbeatMs) return;
  x86->lastBeat = now;
  X86WriteWord(x86, MailboxAt(offsetof(X86Mailbox, heartbeat)), ++x86->heartbeat);
}

bool Started(SimX86* x86) {
  std::lock_guard<SimLock> hold(x86->lock);
  return x86->started;
}

void ResetProgram(SimX86* x86) {
  x86->booted = false;
  x86->startTick = Now();
  x86->started = false;
  x86->heartbeatStopped = false;
  x86->heartbeat = 0;
  x86->errorReported = x86->interruptTaken = false;
  x86->nextDeviceId = 1;
  x86->heapNext = X86_HEAP_START;
  x86->commandCounts.clear();
  x86->devices.clear();
  x86->cpu = SimCpuState{};
  x86->sources.assign(x86->options.lineSources.size(), SimLineSourceState{});
}

// Until its devices start the program looks at its mailbox without
// sleeping, as the board's x86 does: the host's bring-up and configuration
// commands come one after another, each with a short deadline. Afterwards
// the host's commands come in bursts (words of the indirect space): after
// one it keeps looking for a while, otherwise it looks every IDLE_POLL.
// Waits cost a call of the Wine server, which every test program of a run
// shares; looking costs only processor time, given up at each turn.
void ProgramThread(SimX86* x86) {
  uint32_t generation = 0;
  uint32_t busyUntil = 0;
  for (;;) {
    {
      std::unique_lock<SimLock> hold(x86->lock);
      if (x86->stop) return;
      if (!x86->running) {
        x86->wake.wait_for(hold, IDLE_POLL);
        continue;
      }
      if (generation != x86->generation) {
        generation = x86->generation;
        ResetProgram(x86);
      }
    }
    if (!x86->booted) {
      if (Now() - x86->startTick < x86->options.startDelayMs) {
        Sleep(1);
        continue;
      }
      Boot(x86);
      std::lock_guard<SimLock> hold(x86->lock);
      x86->bootedGeneration = generation;
      x86->wake.notify_all();
    }
    bool active = ServeMailbox(x86);
    if (IsPciBoardKind(x86->board.info.kind)) active |= SimServeIndirect(x86->sim, X86_INDIRECT_AT);
    uint32_t now = Now();
    Beat(x86, now);
    if (Started(x86)) active |= X86EchoConsoles(x86) | X86RunLineSources(x86);
    if (active) busyUntil = now + BUSY_SPELL_MS;
    bool started;
    {
      std::lock_guard<SimLock> hold(x86->lock);
      started = x86->started;
    }
    if (!started || static_cast<int32_t>(busyUntil - now) > 0) {
      SwitchToThread();
      continue;
    }
    std::unique_lock<SimLock> hold(x86->lock);
    x86->wake.wait_for(hold, IDLE_POLL, [&] { return x86->stop || generation != x86->generation; });
  }
}

void Control(SimBoard* board, void* context, uint32_t code, const void* input, uint32_t inputSize, void* output,
             uint32_t outputSize) {
  if (code != IOCTL_SETBOARDCONTROL || inputSize < 4) return;
  auto* x86 = static_cast<SimX86*>(context);
  uint32_t value = *static_cast<const uint32_t*>(input);
  uint8_t* memory = SimSpaceBase(board, BOARD_SPACE_X86);
  std::unique_lock<SimLock> hold(x86->lock);
  x86->sim = board;
  x86->memory = memory;
  x86->running = value == BOARD_CONTROL_START_X86;
  if (x86->running) x86->generation++;
  if (x86->running && !x86->thread.joinable()) x86->thread = std::thread(ProgramThread, x86);
  x86->wake.notify_all();
  // The host's wait for the initialisation state spins against its deadline
  // from the moment this call returns. The board's x86 is ready well within
  // it; the program's own thread, on a busy machine, may not even have been
  // created by then. So the start returns once the thread has initialised,
  // unless the scenario delays that.
  if (x86->running && x86->options.startDelayMs == 0) {
    const uint32_t start = x86->generation;
    x86->wake.wait_for(hold, BOOT_WAIT_LIMIT,
                       [&] { return x86->stop || !x86->running || x86->bootedGeneration == start; });
  }
}

// The J11's console ODT answers as the host types, and a mailbox command
// of one exchange as the host writes it, within the host's call: the host
// allows them 100 ms, which a busy machine may not give the program's own
// thread. The thread takes the rest: a configuration line (it holds the
// mailbox while it waits for the host's tokens), a command the scenario
// answers otherwise, and every command of the PCI kinds, whose host writes
// the mailbox through its window, unseen.
void MemoryWritten(SimBoard* board, void* context, BoardAddress address, uint32_t count) {
  auto* x86 = static_cast<SimX86*>(context);
  X86ServeConsoleOdt(x86);
  const BoardAddress command = FarToLinear(MailboxAt(offsetof(X86Mailbox, command)));
  if (!x86->booted || address > command || address + count < command + 2) return;
  std::unique_lock<SimLock> hold(x86->mailboxLock, std::try_to_lock);
  if (!hold.owns_lock()) return;
  uint16_t word = X86MailboxWord(x86);
  if (word != x86->lastWritten && X86AnswersAtOnce(x86, word)) X86ServeCommand(x86, word);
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

SimFirmware SimX86Table(SimX86* x86) { return SimFirmware{x86, Control, MemoryWritten, EventPosted, Stop}; }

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

void SimX86ReportError(SimX86* x86, const std::string& text) { X86AnswerError(x86, text); }

void SimX86UnexpectedInterrupt(SimX86* x86, uint16_t number, uint16_t segment, uint16_t offset) {
  SimX86StopHeartbeat(x86);
  X86WriteWord(x86, X86_INT_SEGMENT, segment);
  X86WriteWord(x86, X86_INT_OFFSET, offset);
  X86WriteWord(x86, X86_INT_NUMBER, number);
  X86WriteWord(x86, X86_UNEXPECTED_INT, X86_UNEXPECTED_INT_MARK);
}
