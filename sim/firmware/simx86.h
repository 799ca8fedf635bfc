// The board's x86 program, simulated: the firmware side of the simulated
// board (sim/board). Plugged into a board's SimFirmware table, it starts
// when the host starts the x86, publishes its initialisation state and its
// mailbox, answers every mailbox command within its deadline, runs the
// configuration dialogue of the device pass (device lines and setting
// lines, token by token), lays out a device block for each device it
// accepts (with channel headers and rings for the character kinds), serves
// the indirect access block on PCI kinds, and keeps a heartbeat once its
// devices are started. Each failure the host reports has an injection here.
//
// The register part of a device line is this firmware's own grammar: a
// device model (models.cpp) and its parameters: octal CSR addresses and
// vectors, octal numbers, and texts. Setting lines it knows: Qbus, Unibus.
//
// A test drives it through the functions below; the simulator program
// reads the same set-up from a scenario file (scenariofile.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "sim/board/simboard.h"
#include "sim/firmware/simcpu.h"

struct SimX86;

// How the x86 answers one mailbox command code.
enum SimAnswer : uint16_t {
  SIM_ANSWER_NEVER,  // the command stays in the mailbox
  SIM_ANSWER_ERROR,  // MBX_ERROR with text
  SIM_ANSWER_STATE,  // this raw state word (an invalid state, for instance)
  SIM_ANSWER_DELAY,  // answered as usual, delayMs late
};

struct SimAnswerFault {
  uint16_t command;      // the mailbox code (MBX_START, MBX_DEVICELINE, ...)
  SimAnswer answer;
  std::string text;      // SIM_ANSWER_ERROR: the text; it may fill the 256-byte buffer
  uint16_t state = 0;    // SIM_ANSWER_STATE
  uint32_t delayMs = 0;  // SIM_ANSWER_DELAY
  uint32_t skip = 0;     // commands of the code answered as usual first
  uint32_t times = 0;    // 0: every one after those; else that many
};

// The x86 answers a token of a configuration line with MBX_ERROR and text.
struct SimTokenFault {
  std::string token;
  std::string text;
};

// The x86 reports this device kind for a model, whatever the model's own.
struct SimKindFault {
  std::string model;
  uint16_t kind;
};

// A line that sends count bytes of text, at once when the devices run or
// once something is typed on it (the byte typed is taken).
struct SimLineSource {
  uint32_t csr;  // the line's CSR address, as its register part names it
  uint32_t count;
  bool onInput;
};

struct SimX86Options {
  uint32_t startDelayMs = 0;    // from the x86's start to its initialisation state
  uint16_t initState = 1;       // at 0x402: 1 ready, 2 failed, 0 never ready, others unexpected
  uint16_t mailboxState = 1;    // the mailbox's state word at start (1 MBX_READY)
  uint32_t interruptsPerTest = 1;  // board interrupts raised by MBX_TESTINTERRUPT
  uint32_t serialNumber = 0x00C0FFEE;  // MBX_GETSERIAL (non-PCI kinds); 0: error, serialText
  std::string serialText = "Serial number EEPROM checksum error";
  uint16_t temperature = 0x09C4;       // MBX_GETTEMPERATURE: 25.00 C; 0xFFFF: error, temperatureText
  std::string temperatureText = "Temperature sensor not responding";
  uint32_t heartbeatMs = 2;     // period of the heartbeat once the devices run
  uint32_t extraTokenRequests = 0;  // tokens asked for after the line's end
  std::vector<SimAnswerFault> answers;
  std::vector<SimTokenFault> tokenFaults;
  std::vector<SimKindFault> kindFaults;
  // Events after MBX_START (0: never): the heartbeat stops; the x86 reports
  // an error; the x86 takes an unexpected interrupt (and stops its heartbeat).
  uint32_t stopHeartbeatAfterMs = 0;
  uint32_t errorAfterMs = 0;
  std::string errorText;
  uint32_t interruptAfterMs = 0;
  uint16_t interruptNumber = 0, interruptSegment = 0, interruptOffset = 0;
  // A demonstration on the console lines (DL11, DLV11J): a greeting once
  // the devices run (empty: none), and what is typed echoed back.
  std::string consoleBanner;
  bool consoleEcho = false;
  // Printers and line traffic (seriallines.cpp): a page printed on every
  // printer line (LP11) once the devices run (empty: none); lines that
  // send a stream of bytes.
  std::string printerBanner;
  std::vector<SimLineSource> lineSources;
  SimCpuOptions cpu;  // the CPU line's control block and the J11's answers
};

// A model that plugs into a scenario's SimFirmware table. board: the
// scenario the firmware serves (kind, memory sizes). Destroy it after the
// board it serves.
SimX86* SimX86Create(const SimScenario& board, const SimX86Options& options);
SimFirmware SimX86Table(SimX86* x86);
void SimX86Destroy(SimX86* x86);

// What the x86 saw, for tests.
struct SimX86Command {
  uint16_t code;
  uint16_t parameter;   // offset 4
  uint16_t parameter2;  // offset 2 (MBX_SETLOGGING's log buffers)
  size_t afterCall;     // the driver calls logged before the x86 took it
};

struct SimX86Line {
  uint16_t command;                  // MBX_DEVICELINE or MBX_SETTINGLINE
  std::vector<std::string> tokens;   // as handed over, the end's empty token included
  std::string error;                 // empty: accepted
};

struct SimX86Device {
  uint16_t id;
  uint16_t kind;          // as reported
  uint16_t physicalUnit;  // the host's, from the mailbox
  std::string model;
  FarPointer block;
  std::vector<std::string> parameters;
};

std::vector<SimX86Command> SimX86Commands(SimX86* x86);
std::vector<SimX86Line> SimX86Lines(SimX86* x86);
std::vector<SimX86Device> SimX86Devices(SimX86* x86);
// True once MBX_START was answered: the devices run and the heartbeat beats.
bool SimX86Started(SimX86* x86);

// A serial line as the PDP-11 uses it (by the host's physical unit index of
// its unit): bytes into its output ring, announced with LINE_OUTPUT (as many
// as fit; the count); bytes the host typed, from its input ring, the room
// announced with LINE_INPUT. 0 for a unit that is no started serial line.
uint32_t SimX86LineWrite(SimX86* x86, uint16_t physicalUnit, const void* data, uint32_t count);
uint32_t SimX86LineRead(SimX86* x86, uint16_t physicalUnit, void* data, uint32_t max);

// Holds the program's own thread, or lets it go on: a held thread gets no
// turn at all, as on a machine too busy to schedule it for a while.
// Whatever the host waits for under a deadline must then still come.
void SimX86HoldThread(SimX86* x86, bool held);

// Run-time faults, as the x86 shows them to the board monitor.
void SimX86StopHeartbeat(SimX86* x86);
void SimX86ReportError(SimX86* x86, const std::string& text);
void SimX86UnexpectedInterrupt(SimX86* x86, uint16_t number, uint16_t segment, uint16_t offset);
