// The simulated x86 program's own state and its pieces: the program loop
// (x86program.cpp), the mailbox commands (x86commands.cpp), the
// configuration dialogue (configlines.cpp), the device models (models.cpp)
// and what each device kind lays out in x86 memory (devicekinds.cpp).
#pragma once
#include <atomic>
#include "sim/board/simsync.h"
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/bringup/mailbox.h"
#include "sim/firmware/simx86.h"

// Where the program keeps its records in x86 memory. The host loads the
// program at segment 0x80 and clears memory before the start; the records
// lie above the program, the device heap above them, below 64 KB's end so
// that the smallest x86 memory holds them. The records the host polls
// share one page, which the program watches; the devices' records, which
// the host reads and writes at will, begin on the next.
constexpr FarPointer X86_MAILBOX_AT = MakeFarPointer(0x0800, 0x0000);    // linear 0x8000
constexpr FarPointer X86_ERROR_TEXT_AT = MakeFarPointer(0x0800, 0x0040);
constexpr FarPointer X86_TOKEN_TEXT_AT = MakeFarPointer(0x0800, 0x0140);
constexpr FarPointer X86_INDIRECT_AT = MakeFarPointer(0x0800, 0x0240);
constexpr uint32_t X86_TOKEN_TEXT_SIZE = 256;
constexpr BoardAddress X86_HEAP_START = 0x9000;
constexpr BoardAddress X86_HEAP_LIMIT = 0xA0000;  // real-mode memory's end

// The configuration line being read, token by token (configlines.cpp).
struct SimDeviceModel;
struct SimConfigLine {
  bool open = false;         // tokens of it are still to come
  uint16_t command = 0;      // MBX_DEVICELINE or MBX_SETTINGLINE
  const SimDeviceModel* model = nullptr;
  size_t parameters = 0;
  bool ended = false;        // its empty token came
  uint32_t extraLeft = 0;    // tokens still to ask for past its end
  SimX86Device device{};
  SimX86Line line;
};

// How far a line source has come.
struct SimLineSourceState {
  bool started = false;
  uint32_t sent = 0;
};

struct SimX86 {
  SimScenario board;
  SimX86Options options;

  SimLock lock;  // everything below
  SimCondition wake;
  std::thread thread;
  SimBoard* sim = nullptr;
  uint8_t* memory = nullptr;  // x86 memory, from the host's first start on
  bool stop = false;
  bool running = false;          // the host started the x86
  bool held = false;             // the program's thread gets no turn (SimX86HoldThread)

  // The program takes one turn at a time: on its own thread, or on the
  // host's when the host is at the page it polls (x86program.cpp). Taken
  // before the lock above.
  SimLock turn;

  // The program, reset at every start (under the turn, except where said).
  std::atomic<bool> booted{false};  // read by the host's calls too
  uint32_t startTick = 0;
  uint16_t lastWritten = 0;      // the mailbox word as the x86 last left it
  uint16_t delayedCommand = 0;   // a command whose answer the scenario delays (0: none)
  uint32_t delayedDue = 0;       // the tick it is due at
  SimConfigLine configLine;
  bool started = false;          // MBX_START answered (read by tests under the lock)
  uint32_t startedTick = 0;
  bool heartbeatStopped = false; // under the lock
  uint16_t heartbeat = 0;
  uint32_t lastBeat = 0;
  bool errorReported = false, interruptTaken = false;
  uint16_t nextDeviceId = 1;
  BoardAddress heapNext = X86_HEAP_START;
  std::map<uint16_t, uint32_t> commandCounts;
  SimCpuState cpu;               // the CPU line's J11 (x86cpu.cpp)
  std::vector<SimLineSourceState> sources;  // seriallines.cpp

  // For tests, under the lock.
  std::vector<SimX86Command> commands;
  std::vector<SimX86Line> lines;
  std::vector<SimX86Device> devices;
};

// x86 memory by far pointer (x86memory.cpp). A text is written cut at
// size bytes, with its zero when there is room.
uint16_t X86ReadWord(SimX86* x86, FarPointer at);
uint32_t X86ReadLong(SimX86* x86, FarPointer at);
void X86WriteWord(SimX86* x86, FarPointer at, uint16_t value);
void X86WriteLong(SimX86* x86, FarPointer at, uint32_t value);
void X86ReadBytes(SimX86* x86, FarPointer at, void* data, uint32_t count);
void X86WriteBytes(SimX86* x86, FarPointer at, const void* data, uint32_t count);
std::string X86ReadText(SimX86* x86, FarPointer at, uint32_t size);
void X86WriteText(SimX86* x86, FarPointer at, const std::string& text, uint32_t size);
// Zeroed memory of the device heap, 16-byte aligned, as a normalised far
// pointer; 0 when the heap is used up.
FarPointer X86Allocate(SimX86* x86, uint32_t bytes);
FarPointer MailboxAt(size_t offset);

// The mailbox word and the answers (x86program.cpp).
uint16_t X86MailboxWord(SimX86* x86);
void X86Answer(SimX86* x86, uint16_t state);
void X86AnswerError(SimX86* x86, const std::string& text);
bool X86Stopping(SimX86* x86);

// One mailbox command, taken from the mailbox, and the answer a scenario
// delays once it is due (true when one was) (x86commands.cpp).
void X86ServeCommand(SimX86* x86, uint16_t command);
bool X86ServeDelayed(SimX86* x86, uint32_t now);

// The console lines' demonstration (consolelines.cpp): the greeting after
// the devices started, and one turn of the echo (true when it echoed).
void X86GreetConsoles(SimX86* x86);
bool X86EchoConsoles(SimX86* x86);

// The J11's console ODT on the ODT line of a board of kind 1
// (consoleodt.cpp): answers what was typed (true when something was).
bool X86ServeConsoleOdt(SimX86* x86);

// Serial lines other than consoles (seriallines.cpp): the settings a line
// starts with, the printers' page once the devices run, and one turn of
// the line sources (true when one sent something).
void X86LineSettings(SimX86* x86, FarPointer outputHeader);
void X86GreetPrinters(SimX86* x86);
bool X86RunLineSources(SimX86* x86);

// The configuration dialogue of one line (configlines.cpp): its first
// token with the command, then each token the host hands over while the
// line is open.
void X86ServeConfigLine(SimX86* x86, uint16_t command);
void X86ServeConfigToken(SimX86* x86);
