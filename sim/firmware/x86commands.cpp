// The mailbox commands of the simulated x86, one row per code, and the
// answer faults a scenario sets for them.
#include <windows.h>

#include "core/board/driverrecords.h"
#include "sim/firmware/x86state.h"

namespace {

// The parameter and result word, and the word at offset 2.
FarPointer Parameter() { return MailboxAt(offsetof(X86Mailbox, parameter)); }
FarPointer Parameter2() { return MailboxAt(offsetof(X86Mailbox, heartbeat)); }

void TestInterrupt(SimX86* x86) {
  for (uint32_t i = 0; i < x86->options.interruptsPerTest; i++) SimRaiseInterrupt(x86->sim);
  X86Answer(x86, MBX_READY);
}

void Start(SimX86* x86) {
  {
    std::lock_guard<SimLock> hold(x86->lock);
    x86->started = true;
  }
  x86->startedTick = GetTickCount();
  X86Answer(x86, MBX_READY);
  X86GreetConsoles(x86);
  X86GreetPrinters(x86);
}

// Taken and kept; nothing to answer but ready.
void Acknowledge(SimX86* x86) { X86Answer(x86, MBX_READY); }

void SetClock(SimX86* x86) {
  // PCI boards serve the indirect space from now on.
  if (IsPciBoardKind(x86->board.info.kind)) {
    X86WriteWord(x86, X86_INDIRECT_AT, INDIRECT_IDLE);
    X86WriteLong(x86, MailboxAt(offsetof(X86Mailbox, indirectBlock)), X86_INDIRECT_AT);
  }
  X86Answer(x86, MBX_READY);
}

void GetSerial(SimX86* x86) {
  uint32_t serial = x86->options.serialNumber;
  if (serial == 0) X86WriteText(x86, X86_ERROR_TEXT_AT, x86->options.serialText, MAILBOX_TEXT_SIZE);
  X86WriteLong(x86, MailboxAt(offsetof(X86Mailbox, serialNumber)), serial);
  X86Answer(x86, MBX_READY);
}

void GetTemperature(SimX86* x86) {
  uint16_t temperature = x86->options.temperature;
  if (temperature == 0xFFFF) X86WriteText(x86, X86_ERROR_TEXT_AT, x86->options.temperatureText, MAILBOX_TEXT_SIZE);
  X86WriteWord(x86, Parameter(), temperature);
  X86Answer(x86, MBX_READY);
}

void ConfigLine(SimX86* x86, uint16_t command) { X86ServeConfigLine(x86, command); }

struct CommandRow {
  uint16_t code;
  void (*Serve)(SimX86* x86);
  void (*ServeLine)(SimX86* x86, uint16_t command);
};

const CommandRow COMMANDS[] = {
    {MBX_TESTINTERRUPT, TestInterrupt, nullptr},
    {MBX_DEVICELINE, nullptr, ConfigLine},
    {MBX_SETTINGLINE, nullptr, ConfigLine},
    {MBX_START, Start, nullptr},
    {MBX_SETBOARDREV, Acknowledge, nullptr},
    {MBX_SETCLOCK, SetClock, nullptr},
    {MBX_SETLOGGING, Acknowledge, nullptr},
    {MBX_GETSERIAL, GetSerial, nullptr},
    {MBX_GETTEMPERATURE, GetTemperature, nullptr},
    {MBX_SETBOARDTYPE, Acknowledge, nullptr},
};

bool IsState(uint16_t word) { return word == MBX_READY || word == MBX_ERROR || word == MBX_NEEDTOKEN; }

// The fault for this command of the code, if the scenario has one.
const SimAnswerFault* FaultFor(SimX86* x86, uint16_t command, uint32_t number) {
  for (const SimAnswerFault& fault : x86->options.answers) {
    if (fault.command != command || number <= fault.skip) continue;
    if (fault.times == 0 || number <= fault.skip + fault.times) return &fault;
  }
  return nullptr;
}

const CommandRow* RowFor(uint16_t command) {
  for (const CommandRow& row : COMMANDS) {
    if (row.code == command) return &row;
  }
  return nullptr;
}

// The command's answer, as usual.
void Answer(SimX86* x86, uint16_t command) {
  if (const CommandRow* row = RowFor(command)) {
    if (row->Serve) row->Serve(x86);
    else row->ServeLine(x86, command);
    return;
  }
  X86AnswerError(x86, "Unknown mailbox command " + std::to_string(command));
}

}  // namespace

void X86ServeCommand(SimX86* x86, uint16_t command) {
  // A state word here was written by someone else (a test's report): not a
  // command of the host's.
  if (IsState(command)) {
    x86->lastWritten = command;
    return;
  }
  x86->delayedCommand = 0;  // a command in place of one held back
  if (command == MBX_TOKENREADY && x86->configLine.open) {
    x86->lastWritten = command;
    X86ServeConfigToken(x86);
    return;
  }
  uint32_t number;
  {
    std::lock_guard<SimLock> hold(x86->lock);
    number = ++x86->commandCounts[command];
    x86->commands.push_back(SimX86Command{command, X86ReadWord(x86, Parameter()), X86ReadWord(x86, Parameter2()),
                                          SimCallCount(x86->sim)});
  }
  if (const SimAnswerFault* fault = FaultFor(x86, command, number)) {
    switch (fault->answer) {
      case SIM_ANSWER_NEVER: x86->lastWritten = command; return;
      case SIM_ANSWER_ERROR: X86AnswerError(x86, fault->text); return;
      case SIM_ANSWER_STATE: X86Answer(x86, fault->state); return;
      case SIM_ANSWER_DELAY:
        // Answered by the first look once it is due, on whichever thread.
        x86->lastWritten = command;
        x86->delayedCommand = command;
        x86->delayedDue = GetTickCount() + fault->delayMs;
        return;
    }
  }
  Answer(x86, command);
}

bool X86ServeDelayed(SimX86* x86, uint32_t now) {
  if (!x86->delayedCommand || static_cast<int32_t>(now - x86->delayedDue) < 0) return false;
  uint16_t command = x86->delayedCommand;
  x86->delayedCommand = 0;
  Answer(x86, command);
  return true;
}
