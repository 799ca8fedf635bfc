// Board set-ups: the default, creation with the simulated x86, the
// scenario file and the simulator program's board factory.
#include "sim/firmware/scenariofile.h"

#include <cstring>
#include <mutex>

#include "core/config/options.h"
#include "core/config/reader.h"
#include "core/hooks.h"
#include "core/platform/platform.h"
#include "core/util/filesearch.h"
#include "core/util/numbers.h"
#include "core/util/strings.h"

namespace {

// What each keyword's reader works on: the scenario file's current line and the set-up it fills
// in.
struct Scan {
  ConfigReader* reader;
  SimBoardSetup* setup;
};

// Does not return, so the readers below use a value straight after its check without an error path
// of their own.
[[noreturn]] void Fail(Scan& s, const char* message) { ConfigReportError(s.reader, "%s", message); }

// Hands back a copy, because the reader's token changes with the next one read, and several
// keywords hold one token while reading another.
std::string Token(Scan& s, const char* what) {
  if (!ConfigNextToken(s.reader)) ConfigReportError(s.reader, "Expected %s", what);
  return s.reader->token;
}

uint32_t Decimal(Scan& s) {
  uint32_t value = 0;
  if (!ParseDecimal32(Token(s, "a decimal number").c_str(), &value)) Fail(s, "Expected a decimal number");
  return value;
}

uint32_t Hex(Scan& s) {
  uint32_t value = 0;
  if (!ParseHex32(Token(s, "a hexadecimal number").c_str(), &value)) Fail(s, "Expected a hexadecimal number");
  return value;
}

uint32_t Ranged(Scan& s, uint32_t value, uint32_t min, uint32_t max, const char* message) {
  if (value < min || value > max) Fail(s, message);
  return value;
}

// The range is checked before the cast; otherwise 65536 would quietly become 0.
uint16_t Word(Scan& s, uint32_t value) { return static_cast<uint16_t>(Ranged(s, value, 0, 0xFFFF, "Value must be 0 to 65535")); }

// The minimum also picks the rule: with 64 the size must be a multiple of 64, with 1 it need not
// be. So 100 KB is refused for X86Memory and J11Memory but accepted for IndirectMemory.
uint32_t MemoryKb(Scan& s, uint32_t min) {
  uint32_t kb = Decimal(s);
  if (kb < min || kb > 4096 || (min == 64 && kb % 64 != 0)) {
    Fail(s, min == 64 ? "Memory must be 64 to 4096 KB in steps of 64" : "Memory must be 1 to 4096 KB");
  }
  return kb;
}

// "Word value" pairs to the end of the line.
template <typename Take>
void Pairs(Scan& s, Take take) {
  // The callback reads the values belonging to its name itself, so the loop always stands at a
  // name when it asks for the next token. It returns false for a name it doesn't know, which ends
  // the reading with an error.
  while (ConfigNextToken(s.reader)) {
    std::string name = s.reader->token;
    if (!take(name)) Fail(s, "Unknown item");
  }
}

void ReadKind(Scan& s) {
  uint16_t kind = static_cast<uint16_t>(Ranged(s, Decimal(s), 1, 9, "Kind must be 1 to 9"));
  // Replaces the whole board information, so a Kind line must come before the lines that set
  // single parts of it, such as BoardType or Interrupt; otherwise their values are lost. Memory
  // sizes and the x86's options are left alone.
  s.setup->board.info = SimDefaultScenario(kind).info;
}

void ReadTemperature(Scan& s) {
  std::string token = Token(s, "a temperature");
  if (CompareNoCase(token.c_str(), "Error") == 0) {
    s.setup->x86.temperature = 0xFFFF;
    s.setup->x86.temperatureText = Token(s, "a text");
    return;
  }
  uint32_t value = 0;
  if (!ParseDecimal32(token.c_str(), &value)) Fail(s, "Expected a decimal number");
  // The 32 bits are taken as a signed number, so 0xFFFFFF06 is -250, passes the range check and is
  // kept as 0xFF06.
  int32_t hundredths = static_cast<int32_t>(value);
  if (hundredths < -32768 || hundredths > 32767) Fail(s, "Temperature must be -32768 to 32767");
  s.setup->x86.temperature = static_cast<uint16_t>(hundredths);
}

// Takes a command number, an action with the value that action needs, and then Skip and Times in
// either order, both optional. Each line adds an entry, so one command can have several, kept in
// file order.
void ReadAnswer(Scan& s) {
  SimAnswerFault fault;
  fault.command = Word(s, Decimal(s));
  std::string action = Token(s, "Never, Error, State or Delay");
  if (CompareNoCase(action.c_str(), "Never") == 0) {
    fault.answer = SIM_ANSWER_NEVER;
  } else if (CompareNoCase(action.c_str(), "Error") == 0) {
    fault.answer = SIM_ANSWER_ERROR;
    fault.text = Token(s, "a text");
  } else if (CompareNoCase(action.c_str(), "State") == 0) {
    fault.answer = SIM_ANSWER_STATE;
    fault.state = Word(s, Decimal(s));
  } else if (CompareNoCase(action.c_str(), "Delay") == 0) {
    fault.answer = SIM_ANSWER_DELAY;
    fault.delayMs = Decimal(s);
  } else {
    Fail(s, "Expected Never, Error, State or Delay");
  }
  Pairs(s, [&](const std::string& name) {
    if (CompareNoCase(name.c_str(), "Skip") == 0) fault.skip = Decimal(s);
    else if (CompareNoCase(name.c_str(), "Times") == 0) fault.times = Decimal(s);
    else return false;
    return true;
  });
  s.setup->x86.answers.push_back(fault);
}

void ReadInject(Scan& s) {
  SimScenario& board = s.setup->board;
  // Checked before anything is parsed, because the entry goes into a fixed array at index
  // injectionCount.
  if (board.injectionCount >= SIM_MAX_INJECTIONS) Fail(s, "Too many Inject lines");
  SimInjection injection{};
  injection.code = Hex(s);
  // Without a Match or Short item these two stay at SIM_ANY; the other items left out stay 0. Code
  // and Match are read as hexadecimal, the remaining numbers as decimal.
  injection.match = SIM_ANY;
  injection.shortCount = SIM_ANY;
  Pairs(s, [&](const std::string& name) {
    const char* n = name.c_str();
    if (CompareNoCase(n, "Match") == 0) injection.match = Hex(s);
    else if (CompareNoCase(n, "Error") == 0) injection.error = Decimal(s);
    else if (CompareNoCase(n, "Status") == 0) injection.status = Decimal(s);
    else if (CompareNoCase(n, "Short") == 0) injection.shortCount = Decimal(s);
    else if (CompareNoCase(n, "Detail") == 0) injection.detail = Decimal(s);
    else if (CompareNoCase(n, "Times") == 0) injection.times = Decimal(s);
    else return false;
    return true;
  });
  board.injections[board.injectionCount++] = injection;
}

// Address, mask and value are all hexadecimal. The bit is only noted here; it is applied by
// SimCreateFirmwareBoard once there is a board to apply it to.
void ReadStuckBit(Scan& s) {
  SimStuckBit bit;
  bit.address = Hex(s);
  bit.mask = static_cast<uint8_t>(Ranged(s, Hex(s), 0, 0xFF, "Mask must be 00 to FF"));
  bit.value = static_cast<uint8_t>(Ranged(s, Hex(s), 0, 0xFF, "Value must be 00 to FF"));
  s.setup->stuckBits.push_back(bit);
}

void ReadProm(Scan& s) {
  SimCpuOptions& cpu = s.setup->x86.cpu;
  cpu.promKb = Word(s, Ranged(s, Decimal(s), 0, 64, "Size must be 0 to 64 KB"));
  // Set anew on each Prom line, so a later line without ReadOnly makes the PROM writable again.
  // ReadOnly is a bare word with no value after it.
  cpu.promWritable = 1;
  Pairs(s, [&](const std::string& name) {
    if (CompareNoCase(name.c_str(), "ReadOnly") != 0) return false;
    cpu.promWritable = 0;
    return true;
  });
}

// A keyword and its reader. The reader is called with the equals sign already taken and must
// consume all of its values, since a token left over is reported as an error.
struct Keyword {
  const char* name;
  void (*Read)(Scan& s);
};

// Names are matched without regard to case, and the readers run in file order. A repeated line
// therefore overwrites a plain value but adds another entry to a list such as Answer, RejectToken
// or StuckBit.
const Keyword KEYWORDS[] = {
    {"Kind", ReadKind},
    {"BoardType", [](Scan& s) { s.setup->board.info.boardType = Hex(s); }},
    {"IoAddress", [](Scan& s) { s.setup->board.info.ioAddress = Word(s, Hex(s)); }},
    {"Interrupt", [](Scan& s) { s.setup->board.info.interrupt = Word(s, Decimal(s)); }},
    {"UmrAddress", [](Scan& s) { s.setup->board.info.umrAddress = Word(s, Hex(s)); }},
    {"Serial", [](Scan& s) { s.setup->board.info.serialNumber = s.setup->x86.serialNumber = Hex(s); }},
    {"SerialError", [](Scan& s) { s.setup->x86.serialText = Token(s, "a text"); }},
    {"Features", [](Scan& s) { s.setup->board.info.features = Hex(s); }},
    {"FaultFlag", [](Scan& s) { s.setup->board.info.fault = Hex(s); }},
    {"X86Memory", [](Scan& s) { s.setup->board.x86MemoryKb = MemoryKb(s, 64); }},
    {"J11Memory", [](Scan& s) { s.setup->board.j11MemoryKb = MemoryKb(s, 64); }},
    {"IndirectMemory", [](Scan& s) { s.setup->board.indirectKb = MemoryKb(s, 1); }},
    {"StartDelay", [](Scan& s) { s.setup->x86.startDelayMs = Decimal(s); }},
    {"InitState", [](Scan& s) { s.setup->x86.initState = Word(s, Decimal(s)); }},
    {"MailboxState", [](Scan& s) { s.setup->x86.mailboxState = Word(s, Decimal(s)); }},
    {"Interrupts", [](Scan& s) { s.setup->x86.interruptsPerTest = Decimal(s); }},
    {"Temperature", ReadTemperature},
    {"Answer", ReadAnswer},
    {"RejectToken",
     [](Scan& s) {
       // The configuration dialogue compares this token exactly, including case, unlike the model
       // name of a DeviceKind line.
       std::string token = Token(s, "a token");
       s.setup->x86.tokenFaults.push_back(SimTokenFault{token, Token(s, "a text")});
     }},
    {"DeviceKind",
     [](Scan& s) {
       // Changes only the kind reported to the host: the device block is still built for the
       // model's own kind.
       std::string model = Token(s, "a device model");
       s.setup->x86.kindFaults.push_back(SimKindFault{model, Word(s, Decimal(s))});
     }},
    {"ExtraTokens", [](Scan& s) { s.setup->x86.extraTokenRequests = Decimal(s); }},
    {"StopHeartbeat", [](Scan& s) { s.setup->x86.stopHeartbeatAfterMs = Decimal(s); }},
    {"ReportError",
     [](Scan& s) {
       s.setup->x86.errorAfterMs = Decimal(s);
       s.setup->x86.errorText = Token(s, "a text");
     }},
    {"UnexpectedInterrupt",
     [](Scan& s) {
       // The delay is decimal milliseconds; the interrupt number, segment and offset that follow
       // are hexadecimal.
       SimX86Options& x86 = s.setup->x86;
       x86.interruptAfterMs = Decimal(s);
       x86.interruptNumber = Word(s, Hex(s));
       x86.interruptSegment = Word(s, Hex(s));
       x86.interruptOffset = Word(s, Hex(s));
     }},
    {"ConsoleBanner", [](Scan& s) { s.setup->x86.consoleBanner = Token(s, "a text"); }},
    {"ConsoleEcho",
     [](Scan& s) {
       // A negative result stands for a word that is neither ON nor OFF, so it must be caught
       // before the value is turned into a bool.
       int on = OnOffValue(Token(s, "ON or OFF").c_str());
       if (on < 0) Fail(s, "Expected ON or OFF");
       s.setup->x86.consoleEcho = on != 0;
     }},
    {"PrinterBanner", [](Scan& s) { s.setup->x86.printerBanner = Token(s, "a text"); }},
    {"LineSource",
     [](Scan& s) {
       SimLineSource source{};
       std::string csr = Token(s, "a CSR address");
       if (!ParseOctal32(csr.c_str(), &source.csr)) Fail(s, "Expected an octal CSR address");
       source.count = Decimal(s);
       // OnInput is the only word allowed after the count, and it may be left out.
       if (ConfigNextToken(s.reader)) {
         if (CompareNoCase(s.reader->token, "OnInput") != 0) Fail(s, "Expected OnInput");
         source.onInput = true;
       }
       s.setup->x86.lineSources.push_back(source);
     }},
    {"StuckBit", ReadStuckBit},
    {"Inject", ReadInject},
    {"Prom", ReadProm},
    {"Eeprom", [](Scan& s) { s.setup->x86.cpu.eepromKb = Word(s, Ranged(s, Decimal(s), 0, 64, "Size must be 0 to 64 KB")); }},
    {"Panel",
     [](Scan& s) {
       SimCpuOptions& cpu = s.setup->x86.cpu;
       cpu.panelFeatures = Word(s, Hex(s));
       cpu.lights = Word(s, Hex(s));
       cpu.leds = Word(s, Hex(s));
     }},
    {"IgnoreHalts",
     [](Scan& s) {
       std::string answer = Token(s, "Yes or No");
       // Other words must be refused here, as the single comparison below would take them for Yes.
       if (CompareNoCase(answer.c_str(), "Yes") != 0 && CompareNoCase(answer.c_str(), "No") != 0) {
         Fail(s, "Expected Yes or No");
       }
       // Stored the other way round: IgnoreHalts = Yes clears confirmHalts, and No sets it.
       s.setup->x86.cpu.confirmHalts = CompareNoCase(answer.c_str(), "No") == 0;
     }},
    {"RunToHalt",
     [](Scan& s) {
       std::string answer = Token(s, "Yes or No");
       if (CompareNoCase(answer.c_str(), "Yes") != 0 && CompareNoCase(answer.c_str(), "No") != 0) {
         Fail(s, "Expected Yes or No");
       }
       s.setup->x86.cpu.runToHalt = CompareNoCase(answer.c_str(), "Yes") == 0;
     }},
};

// The set-up that boards made through the factory start from. It holds strings and lists, so it is
// read and replaced only under the lock.
struct Factory {
  std::mutex lock;
  SimBoardSetup setup;
};
Factory gFactory;

SimBoard* CreateFromSetup(const char* name) {
  SimBoardSetup setup;
  {
    std::lock_guard<std::mutex> hold(gFactory.lock);
    // Copied so that the board is created outside the lock and a set-up replaced meanwhile doesn't
    // disturb it.
    setup = gFactory.setup;
  }
  SimX86* x86;
  std::string error;
  // The x86's handle and the error text end here; a caller of the factory learns of a failure only
  // by the null board.
  return SimCreateFirmwareBoard(name, setup, &x86, &error);
}

}  // namespace

SimBoardSetup SimDefaultSetup(uint16_t kind) {
  SimBoardSetup setup;
  setup.board = SimDefaultScenario(kind);
  return setup;
}

SimBoard* SimCreateFirmwareBoard(const char* name, const SimBoardSetup& setup, SimX86** x86, std::string* error) {
  // Works on a copy, because the firmware table belongs to this one x86 and must not end up in the
  // caller's set-up, which may serve for further boards.
  SimScenario scenario = setup.board;
  *x86 = SimX86Create(scenario, setup.x86);
  scenario.firmware = SimX86Table(*x86);
  SimBoard* board = SimCreateBoard(name, scenario, error);
  if (!board) {
    // No board took the x86 over, so it is destroyed here and the caller's pointer cleared; the
    // reason is left in error.
    SimX86Destroy(*x86);
    *x86 = nullptr;
    return nullptr;
  }
  for (const SimStuckBit& bit : setup.stuckBits) SimStickBits(board, bit.address, bit.mask, bit.value);
  return board;
}

// Applies the file on top of what the set-up already holds, so settings the file doesn't name keep
// their values. Each line is a keyword, an equals sign, its values and nothing more. Errors are
// reported where they are met, with the earlier lines already applied.
void SimReadScenarioFile(const char* path, SimBoardSetup* setup) {
  // Freed also when an error report leaves (a test's hooks come back).
  struct Held {
    ConfigReader* reader = nullptr;
    ~Held() { ConfigReaderFree(&reader); }
  } held;
  ConfigReaderAlloc(&held.reader);
  ConfigReader* reader = held.reader;
  reader->commentChar = ';';
  reader->skipBlankLines = 1;
  if (!ConfigOpen(reader, path)) FatalExit("Can't open scenario file: %s", path);
  Scan s{reader, setup};
  while (ConfigReadLine(reader)) {
    if (!ConfigNextToken(reader)) continue;
    const Keyword* keyword = nullptr;
    for (const Keyword& k : KEYWORDS) {
      if (CompareNoCase(k.name, reader->token) == 0) keyword = &k;
    }
    if (!keyword) Fail(s, "Unknown keyword");
    if (!ConfigNextToken(reader) || strcmp(reader->token, "=") != 0) Fail(s, "Expected =");
    keyword->Read(s);
    // Catches surplus values, which would otherwise go unnoticed for keywords that take a fixed
    // number of them.
    if (ConfigNextToken(reader)) Fail(s, "Expected end of line");
  }
}

void SimUseSetupForNewBoards(const SimBoardSetup& setup) {
  {
    // The set-up is stored before the factory is installed, so the first board made through it
    // already finds this one. Boards that exist are not changed by a later call.
    std::lock_guard<std::mutex> hold(gFactory.lock);
    gFactory.setup = setup;
  }
  SimSetBoardFactory(CreateFromSetup);
}

void SimUseProgramScenario() {
  // Kind 5 is the base. When the variable is unset or empty it is used as it stands; otherwise the
  // named file is applied over it.
  SimBoardSetup setup = SimDefaultSetup(5);
  char name[FILE_PATH_SIZE];
  if (gHost->GetEnv(SIM_SCENARIO_VARIABLE, name, sizeof name) && name[0]) {
    char path[FILE_PATH_SIZE];
    SimReadScenarioFile(FindFile(name, path), &setup);
  }
  SimUseSetupForNewBoards(setup);
}
