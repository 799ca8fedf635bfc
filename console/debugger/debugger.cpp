// The console debugger's spaces, displays and command loop.
//
//   spaces       five MemoryMonitor contexts and their callbacks
//   ParseValue   numbers, '.', origins, instructions, register names, sums
//   ShowValue    the six display modes
//   main loop    runs, traces, the PROM restart, the lines the engine returns
#include "console/debugger/debugger.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "console/debugger/assembler.h"
#include "console/debugger/debuggerstate.h"
#include "console/debugger/disassembler.h"
#include "console/debugger/opcodes.h"
#include "core/cpu/cpublock.h"
#include "core/keys/keycodes.h"
#include "core/util/numbers.h"
#include "core/util/strings.h"

// Zero until DebuggerInit fills it, so nothing may print or touch the host before then:
// DebugPrintf goes through gDebugger.host.
Debugger gDebugger;

namespace {

constexpr uint32_t CTRL_C = 3;
constexpr int BELL = 7;
constexpr uint32_t PROM_START = 0173000;
constexpr uint32_t VIRTUAL_HIGH = 0177776, PHYSICAL_HIGH = 017777776;
// First PDR of each processor mode (a PAR 32 bytes above, D space 16 above I).
constexpr uint32_t PDR_BASE[4] = {017772300, 017772200, 017777600, 017777600};
// The D-space enable bit of MMR3 by processor mode.
constexpr uint16_t D_SPACE_BIT[4] = {4, 2, 1, 1};
constexpr uint16_t MMR3_22_BIT = 020;
constexpr uint32_t IO_PAGE_18 = 0760000;

const DebuggerHost* Host() { return gDebugger.host; }

// --- register names ---

struct RegisterNameRow {
  const char* name;
  uint32_t index;
};
// RegisterName returns the first row with a matching index, so SP and PC have to stand before R6
// and R7 to be the names displayed. FindRegister accepts both spellings.
constexpr RegisterNameRow kRegisterNames[] = {{"R0", 0}, {"R1", 1}, {"R2", 2}, {"R3", 3}, {"R4", 4}, {"R5", 5},
                                              {"SP", 6}, {"PC", 7}, {"RS", 8}, {"R6", 6}, {"R7", 7}};

// Case does not matter; *index is left alone when the name is not found.
bool FindRegister(const char* name, uint32_t* index) {
  for (const RegisterNameRow& row : kRegisterNames) {
    if (CompareNoCase(name, row.name) == 0) {
      *index = row.index;
      return true;
    }
  }
  return false;
}

// --- callbacks of every space ---

uint32_t GetKey(MemoryMonitor*) { return Host()->getKey(); }
void PutChar(MemoryMonitor*, int character) { DebugPrintf("%c", character); }
// A waiting key breaks the engine's work and is consumed here, so that it is not read again as the
// start of the next command.
int PollBreak(MemoryMonitor*, int) {
  if (!Host()->keyAvailable()) return 0;
  Host()->getKey();
  return 1;
}
int AcceptChar(MemoryMonitor*, uint32_t key, const char*) {
  // isalnum is defined only for character values, hence the bound of 256 before it. Key 0 is
  // excluded because strchr would find the string's terminator.
  return key < 256 && (isalnum(static_cast<int>(key)) || (key != 0 && strchr("., +-@#()<", static_cast<int>(key))));
}

// --- memory ---

bool InIoPage(uint32_t address) { return address >= IO_PAGE && address <= PHYSICAL_HIGH; }

bool IsVirtual(const MemoryMonitor* m) { return m == &gISpace || m == &gDSpace; }

uint32_t Physical(MemoryMonitor* m, uint32_t address) {
  return IsVirtual(m) ? MapVirtual(address, m == &gDSpace) : address;
}

// Translates first, then tests the physical address for oddness, then picks the route: I/O page
// words go through ReadIoWord, everything else straight to J11 memory. The raw space takes the
// memory route for I/O page addresses too. A failure sets m->error and returns 0, but success does
// not clear an older error, so callers that test it must clear it beforehand.
uint32_t ReadMemory(MemoryMonitor* m, uint32_t address) {
  uint32_t physical = Physical(m, address);
  if (physical & 1) {
    m->error = ERROR_ODD;
    return 0;
  }
  if (m != &gRawPhysical && InIoPage(physical)) return ReadIoWord(m, physical);
  uint8_t bytes[2];
  if (!Host()->readJ11(physical, bytes, 2)) {
    m->error = ERROR_NO_MEMORY;
    return 0;
  }
  // The low byte comes first in memory: bytes 0x34, 0x12 give 0x1234.
  return static_cast<uint32_t>(bytes[0] | bytes[1] << 8);
}

// Takes the same route as ReadMemory. An I/O page write can change the mapping itself, so the
// debugger's own copies are brought up to date before it returns.
void WriteMemory(MemoryMonitor* m, uint32_t address, uint32_t value) {
  uint32_t physical = Physical(m, address);
  if (physical & 1) {
    m->error = ERROR_ODD;
    return;
  }
  uint16_t word = static_cast<uint16_t>(value);
  if (m != &gRawPhysical && InIoPage(physical)) {
    if (DebugWriteMemory(physical, word) & DEBUG_FAILED) {
      m->error = ERROR_NO_MEMORY;
      return;
    }
    // MapVirtual works from these copies, not from the J11. Without the update the next virtual
    // access would still use the old mapping until the next halt.
    if (physical == MMR0_ADDRESS) gDebugger.mmr0 = word;
    if (physical == MMR3_ADDRESS) gDebugger.mmr3 = word;
    if (physical == PSW_ADDRESS) gDebugger.psw = word;
    // The word just written may be a PAR or PDR, whose cached value would now be stale.
    EmptyPageCache();
    return;
  }
  uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  if (!Host()->writeJ11(physical, bytes, 2)) m->error = ERROR_NO_MEMORY;
}

uint32_t ReadRegister(MemoryMonitor*, uint32_t index) { return DebugReadRegister(index); }

// The PSW copy follows a deposit because its top two bits choose the mode in MapVirtual. The page
// cache can stay, since its entries are kept separately for each mode.
void WriteRegister(MemoryMonitor*, uint32_t index, uint32_t value) {
  DebugWriteRegister(index, static_cast<uint16_t>(value));
  if (index == DEBUG_PSW_INDEX) gDebugger.psw = static_cast<uint16_t>(value);
}

// Each space marks its addresses with the same character that opens it: '/' and '|' virtual, '\'
// physical, '~' raw, '!' registers.
void ShowVirtualI(MemoryMonitor*, uint32_t address) { DebugPrintf("%06lo/", static_cast<unsigned long>(address)); }
void ShowVirtualD(MemoryMonitor*, uint32_t address) { DebugPrintf("%06lo|", static_cast<unsigned long>(address)); }
void ShowPhysical(MemoryMonitor*, uint32_t address) { DebugPrintf("%06lo\\", static_cast<unsigned long>(address)); }
void ShowRaw(MemoryMonitor*, uint32_t address) { DebugPrintf("%06lo~", static_cast<unsigned long>(address)); }
void ShowRegisterName(MemoryMonitor*, uint32_t index) { DebugPrintf("%s!", RegisterName(index)); }
// Registers show in octal whatever the display mode is.
void ShowRegisterValue(MemoryMonitor*, uint32_t value) { DebugPrintf("%06lo ", static_cast<unsigned long>(value)); }

// --- key table handlers of this file ---

void Trace(MemoryMonitor* m);
void ShowRegistersCommand(MemoryMonitor*) { ShowRegisters(); }
void InstructionMode(MemoryMonitor* m) {
  gDebugger.displayMode = DISPLAY_INSTRUCTION;
  // ShowInstruction indexes an array of three words by column, so the typed number is cut to 3: 5
  // gives three columns, 0 gives the text alone.
  gDebugger.wordColumns = m->valueCount ? static_cast<int>(m->values[0] > 3 ? 3 : m->values[0]) : 3;
}
// A key-table handler receives only the monitor, so the mode is a template argument and each mode
// gets its own function.
template <int MODE>
void SetMode(MemoryMonitor*) {
  gDebugger.displayMode = MODE;
}

// High byte first, then both as characters, with '.' for the unprintable: 041101 shows as "102 101
// BA".
void ShowBytes(uint32_t value) {
  auto shown = [](uint8_t c) { return isalnum(c) || ispunct(c) || c == ' ' ? static_cast<char>(c) : '.'; };
  uint8_t high = static_cast<uint8_t>(value >> 8), low = static_cast<uint8_t>(value);
  DebugPrintf("%03o %03o %c%c ", high, low, shown(high), shown(low));
}

// One value in a display mode; an instruction is taken as standing at the
// current location.
void ShowInMode(MemoryMonitor* m, int mode, uint32_t value) {
  switch (mode) {
    case DISPLAY_INSTRUCTION: ShowInstruction(m, m->address, value); return;
    case DISPLAY_BYTES: ShowBytes(value); return;
    case DISPLAY_UNSIGNED: DebugPrintf("%lu ", static_cast<unsigned long>(value & 0xFFFF)); return;
    // The cast to 16 bits comes before the widening, so that bit 15 becomes the sign: 177776 shows
    // as -2.
    case DISPLAY_SIGNED: DebugPrintf("%ld ", static_cast<long>(static_cast<int16_t>(value))); return;
    case DISPLAY_HEX: DebugPrintf("%04lX ", static_cast<unsigned long>(value & 0xFFFF)); return;
    default: DebugPrintf("%06lo ", static_cast<unsigned long>(value & 0xFFFF)); return;
  }
}

// The one-shot displays: the typed value, else the current one, once.
template <int MODE>
void ShowOnce(MemoryMonitor* m) {
  m->skipDisplay = 1;
  ShowInMode(m, MODE, m->valueCount ? m->values[0] : m->value);
}

constexpr uint32_t D = MONITOR_DOLLAR, N = MONITOR_NO_NEWLINE, E = MONITOR_NO_ECHO, Q = MONITOR_QUIET;

// The flags are part of the match: ';' after a dollar changes the display mode for good, without
// one it shows a single value. G, P, F5 and the characters that open a space have no row;
// DebuggerServeLine acts on them after the engine returns.
const MonitorKey kKeyTable[] = {
    {MONITOR_PREVIOUS, 0, '^', nullptr},
    {MONITOR_PREVIOUS, E, KEY_UP, nullptr},
    {MONITOR_NEXT, E, KEY_LF, NextLocation},
    {MONITOR_NEXT, E, KEY_DOWN, NextLocation},
    {MONITOR_CLOSE, E, KEY_CR, nullptr},
    {MONITOR_ABORT, E, CTRL_C, nullptr},
    {MONITOR_ABORT, D | E, CTRL_C, nullptr},
    {MONITOR_RANGE_LOW, N | Q, '<', nullptr},
    {MONITOR_RANGE_HIGH, D | N, 'H', nullptr},
    {MONITOR_FILL, D | N, 'F', nullptr},
    {MONITOR_SEARCH_EQUAL, D | N, 'S', nullptr},
    {MONITOR_SEARCH_UNEQUAL, D | N, 'N', nullptr},
    {MONITOR_MASK, D | N, 'I', nullptr},
    {MONITOR_PATTERN, D | N, 'W', nullptr},
    {MONITOR_COMMAND, D | N, 'L', DownloadCommand},
    {MONITOR_COMMAND, D | N, 'E', ReloadCommand},
    {MONITOR_COMMAND, D | N, 'T', Trace},
    {MONITOR_COMMAND, D | N, 'R', ShowRegistersCommand},
    {MONITOR_COMMAND, D, 'O', OriginCommand},
    {MONITOR_COMMAND, D | N, 'B', SetOrListBreakpoints},
    {MONITOR_COMMAND, D | N, 'D', SetOrListWatches},
    {MONITOR_COMMAND, D | N, 'X', ClearWatches},
    {MONITOR_COMMAND, D | N, 'C', ClearBreakpoints},
    {MONITOR_COMMAND, D | N, 'V', ConsoleCommand},
    {MONITOR_COMMAND, D | N, ';', InstructionMode},
    {MONITOR_COMMAND, D | N, '=', SetMode<DISPLAY_OCTAL>},
    {MONITOR_COMMAND, D | N, ':', SetMode<DISPLAY_UNSIGNED>},
    {MONITOR_COMMAND, D | N, '>', SetMode<DISPLAY_SIGNED>},
    {MONITOR_COMMAND, D | N, '*', SetMode<DISPLAY_HEX>},
    {MONITOR_COMMAND, D | N, '\'', SetMode<DISPLAY_BYTES>},
    {MONITOR_COMMAND, D, 'M', MemoryManagementDisplay},
    {MONITOR_COMMAND, N, ';', ShowOnce<DISPLAY_INSTRUCTION>},
    {MONITOR_COMMAND, N, '=', ShowOnce<DISPLAY_OCTAL>},
    {MONITOR_COMMAND, N, ':', ShowOnce<DISPLAY_UNSIGNED>},
    {MONITOR_COMMAND, N, '>', ShowOnce<DISPLAY_SIGNED>},
    {MONITOR_COMMAND, N, '*', ShowOnce<DISPLAY_HEX>},
    {MONITOR_COMMAND, N, '\'', ShowOnce<DISPLAY_BYTES>},
    {MONITOR_COMMAND, N | E, KEY_F10, Trace},
    {MONITOR_COMMAND, N | E, KEY_F1, HelpCommand},
    {MONITOR_COMMAND, D, '?', HelpCommand},
    {MONITOR_COMMAND, 0, '?', HelpCommand},
    {MONITOR_END, 0, 0, nullptr},
};

// One row of typed values for each space, so that OpenSpace can still read what was typed in the
// space it leaves.
uint32_t gValues[5][MONITOR_VALUE_COUNT];

MemoryMonitor Space(uint32_t high, uint32_t step, void (*showAddress)(MemoryMonitor*, uint32_t),
                    void (*showValue)(MemoryMonitor*, uint32_t), uint32_t (*read)(MemoryMonitor*, uint32_t),
                    void (*write)(MemoryMonitor*, uint32_t, uint32_t), uint32_t* values) {
  MemoryMonitor m{};
  m.prompt = "> ";
  m.lowLimit = 0;
  m.highLimit = high;
  m.step = step;
  m.unitSize = 2;
  m.showAddress = showAddress;
  m.showValue = showValue;
  m.parseLine = ParseValue;
  m.readValue = read;
  m.writeValue = write;
  m.getKey = GetKey;
  m.putChar = PutChar;
  m.pollBreak = PollBreak;
  m.acceptChar = AcceptChar;
  m.keyTable = kKeyTable;
  m.values = values;
  return m;
}

// --- the run loop ---

void ReadMmuCopies() {
  uint16_t value = 0;
  gDebugger.mmr0 = DebugReadMemory(MMR0_ADDRESS, &value) == 0 ? value : 0;
  value = 0;
  gDebugger.mmr3 = DebugReadMemory(MMR3_ADDRESS, &value) == 0 ? value : 0;
  gDebugger.psw = DebugReadRegister(DEBUG_PSW_INDEX);
}

void ShowRegisterLines() {
  for (uint32_t index = 0; index <= DEBUG_PSW_INDEX; index++) {
    // Starts a line at R0 and another at R5.
    if (index == 0 || index == 5) DebugPrintf("\n");
    DebugPrintf("%s!%06lo ", RegisterName(index), static_cast<unsigned long>(DebugReadRegister(index)));
  }
}

// "address/instruction" at the PC; I-space left closed there.
void ShowPcLine() {
  uint32_t pc = DebugReadRegister(PC_REGISTER);
  DebugPrintf("%06lo/", static_cast<unsigned long>(pc));
  // ReadMemory only ever sets the error, so an old one would make a good word look missing.
  gISpace.error = 0;
  uint32_t word = ReadMemory(&gISpace, pc);
  if (gISpace.error) {
    DebugPrintf("Non existent memory");
  } else {
    ShowInstruction(&gISpace, pc, word);
  }
  // The failure has been shown; left set, it would be taken for an error of a later access.
  gISpace.error = 0;
  gISpace.address = pc;
  gISpace.value = word;
  // While the location is closed NextLocation deposits nothing, so a stray value cannot overwrite
  // the instruction at the PC.
  gISpace.open = 0;
  gDebugger.current = &gISpace;
}

// The halt request is posted before the first proceed and is not withdrawn here; RunRequested
// posts 0 before it lets the processor run freely. A count of 0 runs nothing but still refreshes
// the copies.
void SingleSteps(uint32_t count) {
  Host()->postCpuHalt(1);
  Host()->setTracing(true);
  for (uint32_t i = 0; i < count; i++) DebugRun(true, false, 0);
  Host()->setTracing(false);
  DebuggerAfterHalt();
}

// The typed number is the step count, one if none was typed. The registers are shown once, after
// the last step.
void Trace(MemoryMonitor* m) {
  SingleSteps(m->valueCount ? m->values[0] : 1);
  ShowRegisters();
}

// Carries out what RequestRun recorded, and returns when the processor has halted again.
// Breakpoints are in memory only while DebugRun is going on: they are planted after the single
// step and removed before anything is displayed, so that ShowStop disassembles the program's own
// word and not a planted HALT.
void RunRequested() {
  Debugger& d = gDebugger;
  d.runRequested = false;
  // Off a breakpoint's HALT first, or the proceed would stop on it again.
  if (d.proceed && !d.addressGiven && AnyBreakpoint()) SingleSteps(1);
  PlantBreakpoints();
  Host()->postCpuHalt(0);
  DebugRun(d.proceed, d.addressGiven, d.startAddress);
  // Has to precede the displays, since ShowPcLine maps the PC through the MMR and PSW copies and
  // the program may have changed all of them.
  DebuggerAfterHalt();
  int hit = RemoveBreakpoints();
  ShowRegisterLines();
  ShowWatches();
  ShowStop(hit);
}

// Only records the request; the run takes place at the start of the next DebuggerServeLine. Text
// that does not read as an octal number counts as no address given.
void RequestRun(bool proceed, const char* text) {
  Debugger& d = gDebugger;
  d.runRequested = true;
  d.proceed = proceed;
  uint32_t address = 0;
  d.addressGiven = text && *text && ParseNumber32(text, &address, 8);
  d.startAddress = address;
}

void OpenSpace(MemoryMonitor* from, uint32_t key) {
  MemoryMonitor* to = key == '/' ? &gISpace : key == '|' ? &gDSpace : key == '\\' ? &gPhysical
                    : key == '~' ? &gRawPhysical : &gRegisters;
  // With nothing typed, the content of the current location becomes the new address, which follows
  // a pointer: at a word holding 001000, '\' alone opens physical 001000.
  uint32_t address = from->valueCount ? from->values[0] : from->value;
  DebugPrintf("%c\n", static_cast<int>(key));
  to->address = address;
  to->open = 1;
  gDebugger.current = to;
}

}  // namespace

// The limit is the last even address, so the top word of the space can still be opened.
MemoryMonitor gISpace = Space(VIRTUAL_HIGH, 2, ShowVirtualI, ShowValue, ReadMemory, WriteMemory, gValues[0]);
MemoryMonitor gDSpace = Space(VIRTUAL_HIGH, 2, ShowVirtualD, ShowValue, ReadMemory, WriteMemory, gValues[1]);
MemoryMonitor gPhysical = Space(PHYSICAL_HIGH, 2, ShowPhysical, ShowValue, ReadMemory, WriteMemory, gValues[2]);
MemoryMonitor gRawPhysical = Space(PHYSICAL_HIGH, 2, ShowRaw, ShowValue, ReadMemory, WriteMemory, gValues[3]);
// Here an address is a register index: the step is 1 and the limit is the PSW's index.
MemoryMonitor gRegisters =
    Space(DEBUG_PSW_INDEX, 1, ShowRegisterName, ShowRegisterValue, ReadRegister, WriteRegister, gValues[4]);

bool IsMemorySpace(const MemoryMonitor* m) {
  return m == &gISpace || m == &gDSpace || m == &gPhysical || m == &gRawPhysical;
}

// Text beyond 511 characters is cut off; vsnprintf ends it with a null in either case.
void DebugPrintf(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Host()->print(text);
}

const char* RegisterName(uint32_t index) {
  for (const RegisterNameRow& row : kRegisterNames)
    if (row.index == index) return row.name;
  return "??";
}

void EmptyPageCache() {
  for (bool& valid : gDebugger.pageValid) valid = false;
}

// The cache index is built from PAR or PDR (64), mode (16 each), D space (8) and page. The PAR of
// D page 7 in mode 3 is entry 64 + 7 * 8 + 7 = 127, the last one, and is read from address
// 017777676.
uint16_t PageRegister(int mode, bool dSpace, int page, bool par) {
  int index = (par ? 64 : 0) + ((dSpace ? 1 : 0) + 2 * mode) * 8 + page;
  if (!gDebugger.pageValid[index]) {
    uint16_t value = 0;
    uint32_t address = PDR_BASE[mode] + (par ? 32 : 0) + (dSpace ? 16 : 0) + 2 * page;
    // A register that does not answer shows as 0 and is asked again next time.
    if (DebugReadMemory(address, &value) != 0) return 0;
    gDebugger.pageCache[index] = value;
    gDebugger.pageValid[index] = true;
  }
  return gDebugger.pageCache[index];
}

// Uses only the copies and the page cache, so DebuggerAfterHalt must have run since the processor
// last did.
uint32_t MapVirtual(uint32_t address, bool dSpace) {
  address &= 0177777;
  // With the unit off the top 8 KB move up to the I/O page: 0177570 becomes 017777570. Lower
  // addresses stay as they are.
  if (!(gDebugger.mmr0 & 1)) return address >= 0160000 ? address | IO_PAGE : address;
  int mode = gDebugger.psw >> 14;
  // D space counts only if the current mode has it enabled; otherwise the D monitor is mapped by
  // the I-space registers.
  bool d = dSpace && (gDebugger.mmr3 & D_SPACE_BIT[mode]);
  // The top three bits select the page, and the PAR counts in units of 64 bytes. Address 020100 is
  // page 1, offset 0100; with 0400 in its PAR the result is 040000 + 0100 = 040100.
  uint32_t physical = static_cast<uint32_t>(PageRegister(mode, d, static_cast<int>(address >> 13), true)) * 64 +
                      (address & 017777);
  if (!(gDebugger.mmr3 & MMR3_22_BIT)) {
    // Without 22-bit mapping the sum wraps at 18 bits, and its top 8 KB are the I/O page: 0777572
    // becomes 017777572.
    physical &= 0777777;
    if (physical >= IO_PAGE_18) physical |= IO_PAGE;
  }
  return physical;
}

// The context may be null; the caller then cannot tell a failed read from a stored 0.
uint16_t ReadIoWord(MemoryMonitor* m, uint32_t address) {
  if (address & 1) {
    if (m) m->error = ERROR_ODD;
    return 0;
  }
  uint16_t value = 0;
  if (DebugReadMemory(address, &value) != 0) {
    if (m) m->error = ERROR_NO_MEMORY;
    return 0;
  }
  return value;
}

void ShowInstruction(MemoryMonitor* m, uint32_t address, uint32_t word) {
  // Two words are read ahead before the instruction's length is known. At the end of memory those
  // reads may fail though the instruction does not need them, so their errors are dropped and they
  // count as 0.
  uint32_t savedError = m->error;
  uint16_t next1 = static_cast<uint16_t>(m->readValue(m, address + m->step));
  uint16_t next2 = static_cast<uint16_t>(m->readValue(m, address + 2 * m->step));
  m->error = savedError;
  uint16_t words[3] = {static_cast<uint16_t>(word), next1, next2};
  int count = 1;
  const char* text = Disassemble(words[0], &count, &next1, &next2, static_cast<uint16_t>(address));
  for (int column = 0; column < gDebugger.wordColumns; column++) {
    // Unused columns are filled with blanks so that the instruction texts line up: a one-word
    // instruction with three columns gets one word and two blank fields.
    if (column < count) DebugPrintf("%06o ", words[column]);
    else DebugPrintf("%6s ", "");
  }
  DebugPrintf("%-33s", text);
}

void ShowValue(MemoryMonitor* m, uint32_t value) {
  // A closed location has no instruction to show: its word in octal.
  const int mode = gDebugger.displayMode;
  ShowInMode(m, mode == DISPLAY_INSTRUCTION && !m->open ? DISPLAY_OCTAL : mode, value);
}

// Deposits the typed values if the location is open, then moves on and opens the next one. An
// error on the way returns without moving, so the address stays at the location where the deposit
// began.
void NextLocation(MemoryMonitor* m) {
  // As the engine deposits: a value that would fall beyond the end of the
  // space is refused with the bell (past the PSW, or wrapped to address 0).
  for (uint32_t i = 0; m->open && i < m->valueCount; i++) {
    // Computed in 64 bits so that the sum cannot wrap below the limit. Two values typed at the PSW
    // store the first and ring the bell for the second.
    uint64_t at = m->address + uint64_t{i} * m->step;
    if (at > m->highLimit) {
      m->putChar(m, BELL);
      break;
    }
    m->writeValue(m, static_cast<uint32_t>(at), m->values[i]);
    if (m->error) return;
  }
  uint32_t advance;
  if (gDebugger.displayMode == DISPLAY_INSTRUCTION && m != &gRegisters) {
    // Read after the deposit, so the length is that of the instruction just stored. The next
    // location is then an instruction and not an operand word: 012700 000001 at 001000 is two
    // words long and leads to 001004.
    uint32_t word = m->readValue(m, m->address);
    uint32_t savedError = m->error;
    uint16_t next1 = static_cast<uint16_t>(m->readValue(m, m->address + 2));
    uint16_t next2 = static_cast<uint16_t>(m->readValue(m, m->address + 4));
    m->error = savedError;
    if (m->error) return;
    int count = 1;
    Disassemble(static_cast<uint16_t>(word), &count, &next1, &next2, static_cast<uint16_t>(m->address));
    advance = 2 * static_cast<uint32_t>(count);
  } else {
    // Passes over everything typed: three values at 001000 in a memory space lead to 001006.
    advance = m->step * (m->valueCount ? m->valueCount : 1);
  }
  // Past the end the address goes round to the start: 0177776 in I-space with an advance of 2 is
  // above 0177774, so it becomes 0.
  m->address = m->address > m->highLimit - advance ? m->lowLimit : m->address + advance;
  m->open = 1;
}

namespace {

// One piece of a sum: '.', a number or an origin.
bool PieceValue(MemoryMonitor* m, const char* text, uint32_t* value) {
  if (strcmp(text, ".") == 0) {
    *value = m->address;
    return true;
  }
  // A piece that reads as an octal number is taken as one even if an origin has the same name;
  // ParseValue keeps the same order.
  return (*text && ParseNumber32(text, value, 8)) || FindOrigin(text, value);
}

// A sum of pieces cut before each '+' and '-', the leading sign taken
// first (so no piece is the whole text again).
bool SumValue(MemoryMonitor* m, const char* text, uint32_t* sum) {
  char piece[MONITOR_TEXT_SIZE];
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  *sum = 0;
  for (;;) {
    size_t length = strcspn(text, "+-");
    if (length == 0 || length >= sizeof piece) return false;
    memcpy(piece, text, length);
    piece[length] = 0;
    uint32_t value;
    if (!PieceValue(m, piece, &value)) return false;
    *sum += negative ? 0u - value : value;
    text += length;
    if (!*text) return true;
    negative = *text++ == '-';
  }
}

// Overwrites the typed text with the message, so text must have room for MONITOR_TEXT_SIZE
// characters and message must not point into it. The returned 0 is also the count for an empty
// line; only m->error tells them apart.
uint32_t Invalid(MemoryMonitor* m, char* text, const char* message) {
  CopyText(text, MONITOR_TEXT_SIZE, message);
  m->error = ERROR_INVALID;
  return 0;
}

}  // namespace

// Returns how many values the text gave, up to three for an instruction, so values needs room for
// that many. The order decides what ambiguous text means: '.', number, origin, instruction,
// register name, and last a sum.
uint32_t ParseValue(MemoryMonitor* m, char* text, uint32_t* values) {
  // Cleared on every parse, or DebuggerServeLine would open a register for a later plain address.
  gDebugger.registerNamed = false;
  if (!*text) return 0;
  uint32_t number;
  if (strcmp(text, ".") == 0) {
    values[0] = m->address;
    return 1;
  }
  const NumberRead read = ReadNumber32(text, &number, 8);
  if (read == NUMBER_TAKEN || FindOrigin(text, &number)) {
    values[0] = number;
    return 1;
  }
  char message[ASSEMBLY_ERROR_SIZE];
  // Digits past 32 bits are no value, nor a data word of their low bits.
  if (read == NUMBER_TOO_LARGE) {
    snprintf(message, sizeof message, "Number too large: %s", text);
    return Invalid(m, text, message);
  }
  int count = 0;
  uint16_t second = 0, third = 0;
  // The current location is passed along as the address at which the instruction will stand.
  uint16_t first = AssembleInstruction(text, &count, message, &second, &third, static_cast<uint16_t>(m->address));
  if (count > 0) {
    values[0] = first;
    if (count > 1) values[1] = second;
    if (count > 2) values[2] = third;
    return static_cast<uint32_t>(count);
  }
  const char* start = text + strspn(text, " \t");
  // A known mnemonic that did not assemble has bad operands. The assembler's message says more
  // than trying the text as a register or a sum would.
  if (LookupOpcodeByMnemonic(start)) return Invalid(m, text, message);
  uint32_t key = m->result.lastKey;
  // Register names count only before these keys; elsewhere "R0" goes on to the sum test and is
  // then refused.
  if ((key == '/' || key == '|' || key == '!') && FindRegister(text, &number)) {
    values[0] = number;
    gDebugger.registerNamed = true;
    return 1;
  }
  if (strpbrk(text, "+-") && SumValue(m, text, &number)) {
    values[0] = number;
    return 1;
  }
  return Invalid(m, text, message);
}

// ShowPcLine ends this by making I-space current at the PC, so the next command line is served
// there whichever space was in use.
void ShowRegisters() {
  ShowRegisterLines();
  ShowWatches();
  DebugPrintf("\n");
  ShowPcLine();
}

// A negative number means that the halt was not at a breakpoint, and only the PC line appears.
void ShowStop(int breakpoint) {
  DebugPrintf("\n");
  if (breakpoint >= 0) {
    DebugPrintf("BP%d (%08lo): ", breakpoint, static_cast<unsigned long>(BreakpointPhysical(breakpoint)));
  }
  ShowPcLine();
}

void DebuggerInit(const DebuggerHost* host) {
  Debugger& d = gDebugger;
  // Wipes the host pointer as well, so it has to be set again before the calls below.
  d = Debugger{};
  d.host = host;
  d.current = &gISpace;
  d.displayMode = DISPLAY_OCTAL;
  d.wordColumns = 3;
  DebugAccessSelect(&host->access, host->boardKind);
  ClearBreakpointsAndWatches();
  // The spaces are globals outside Debugger, so the reset above does not reach them and a second
  // set-up would start with old addresses.
  for (MemoryMonitor* m : {&gISpace, &gDSpace, &gPhysical, &gRawPhysical, &gRegisters}) {
    m->open = 0;
    m->skipDisplay = 0;
    m->address = 0;
  }
}

void DebuggerAfterHalt() {
  ReadMmuCopies();
  EmptyPageCache();
}

// A pending run comes first and lasts until the processor halts; only then is one line read. A G
// or P typed in that line is therefore carried out by the next call.
void DebuggerServeLine() {
  Debugger& d = gDebugger;
  if (d.runRequested) RunRequested();
  if (Host()->bootsProm) {
    // RequestRun clears addressGiven when it gets no text, so the PROM address is filled in after
    // it. Returning here means that no command line is read in this mode.
    RequestRun(false, nullptr);
    d.addressGiven = true;
    d.startAddress = PROM_START;
    return;
  }
  // Fetched after the run, which makes I-space the current space.
  MemoryMonitor* m = d.current;
  const MonitorResult* result = MemoryMonitorRun(m);
  switch (result->status) {
    case ERROR_NO_MEMORY:
      DebugPrintf("Non existent memory");
      // Closed, so that the next typed value is not deposited at an address that just failed. An
      // invalid entry leaves the location as it was.
      m->open = 0;
      return;
    case ERROR_INVALID:
      DebugPrintf("Invalid number or instruction:\n");
      DebugPrintf("%s\n", result->lineText ? result->lineText : "");
      return;
    case ERROR_ODD:
      DebugPrintf("Odd address");
      m->open = 0;
      return;
    default: break;
  }
  if (m->aborted || !result->lineText) return;
  uint32_t key = result->lastKey;
  if (result->dollar) {
    if (key == KEY_F5) key = 'P';
    // toupper is defined only for character values; special key codes pass unchanged.
    uint32_t upper = key < 256 ? static_cast<uint32_t>(toupper(static_cast<int>(key))) : key;
    if (upper == 'G' || upper == 'P') {
      DebugPrintf("%c", static_cast<int>(upper));
      RequestRun(upper == 'P', result->lineText);
      // The start address also went through ParseValue as an ordinary value; it must not remain as
      // one typed for this space.
      m->valueCount = 0;
    } else {
      DebugPrintf("Illegal command: $%c\n", static_cast<int>(key & 0xFF));
    }
    return;
  }
  // After a register name '/' and '|' mean the register: "R1/" opens R1, not memory address 1.
  if (d.registerNamed) key = '!';
  if (key == '/' || key == '|' || key == '\\' || key == '~' || key == '!') {
    OpenSpace(m, key);
  } else if (key == KEY_F5) {
    DebugPrintf("$%c", 'P');
    RequestRun(true, result->lineText);
    m->valueCount = 0;
  } else {
    DebugPrintf("Illegal command: %c\n", static_cast<int>(key & 0xFF));
  }
}

void ConsoleDebuggerMain(const DebuggerHost* host) {
  DebuggerInit(host);
  ShowTextFile("cvtstart.txt");
  // The registers can be read only once the processor has halted, and the copies must be fresh
  // before ShowRegisters maps the PC.
  host->access.waitHalted();
  DebuggerAfterHalt();
  ShowRegisters();
  for (;;) DebuggerServeLine();
}
