// Breakpoints (HALT words planted around each run), data watches (listed
// at every stop) and the memory-management display.
#include <cstring>

#include "console/debugger/debuggerstate.h"
#include "console/debugger/disassembler.h"

namespace {

// Slots are numbered 0 to 9, and that index is the number shown after "BP" and typed to clear a
// single row.
constexpr int BREAKPOINT_COUNT = 10;
constexpr int WATCH_COUNT = 10;
// The word zero is also the HALT instruction, so RemoveBreakpoints cannot tell a planted HALT from
// a zero that the program stored there.
constexpr uint16_t HALT = 0;

struct Breakpoint {
  uint32_t inUse;
  uint32_t address;   // virtual, as typed
  // Meaningful only between PlantBreakpoints and RemoveBreakpoints; it is 0 when the row is made.
  uint32_t saved;     // the word the planted HALT replaced
  uint32_t physical;
};

struct DataWatch {
  uint32_t inUse;
  uint32_t address;   // as typed, in its space
  uint32_t reserved;
  uint32_t physical;  // shown in the list
  // Kept as a pointer, so ShowWatches reads and formats through the same space in which the watch
  // was set.
  MemoryMonitor* space;
};

Breakpoint gBreakpoints[BREAKPOINT_COUNT];
DataWatch gWatches[WATCH_COUNT];

// Breakpoints and watches map in I-space with the current mode.
uint32_t TypedToPhysical(uint32_t address) { return MapVirtual(address, false); }

// A word of physical memory through the physical space; false when it
// does not answer.
bool ReadPhysical(uint32_t address, uint16_t* value) {
  // An error left by an earlier access would make a good read look failed, so the flag is cleared
  // before the read, and again afterwards so that this one does not leak into the next command.
  gPhysical.error = 0;
  *value = static_cast<uint16_t>(gPhysical.readValue(&gPhysical, address));
  bool ok = gPhysical.error == 0;
  gPhysical.error = 0;
  return ok;
}

void WritePhysical(uint32_t address, uint16_t value) {
  gPhysical.writeValue(&gPhysical, address, value);
  gPhysical.error = 0;
}

// Without a typed value every row is cleared; with one, only the row of that index. A number
// beyond the table matches no row and clears nothing. Cleared rows leave a gap, so the other rows
// keep their numbers.
template <typename Row, int N>
void ClearRows(Row (&rows)[N], MemoryMonitor* m) {
  for (int i = 0; i < N; i++)
    if (!m->valueCount || m->values[0] == static_cast<uint32_t>(i)) rows[i] = Row{};
}

void ListBreakpoints() {
  // Listing moves the I-space's current location, so its address and value are put back at the end
  // and the user's place is kept.
  uint32_t address = gISpace.address, value = gISpace.value;
  for (int i = 0; i < BREAKPOINT_COUNT; i++) {
    const Breakpoint& b = gBreakpoints[i];
    if (!b.inUse) continue;
    DebugPrintf("\nBP%d (%08lo): ", i, static_cast<unsigned long>(b.physical));
    DebugPrintf("%06lo%c", static_cast<unsigned long>(b.address), '/');
    gISpace.error = 0;
    gISpace.address = b.address;
    uint32_t word = gISpace.readValue(&gISpace, b.address);
    if (gISpace.error) DebugPrintf("Non existent memory");
    else ShowInstruction(&gISpace, b.address, word);
    gISpace.error = 0;
  }
  gISpace.address = address;
  gISpace.value = value;
}

// Only records the breakpoint; memory is not changed until PlantBreakpoints. The physical address
// is fixed here, so a later change of the mapping does not move the breakpoint.
void SetBreakpoint(uint32_t address) {
  if (address & 1) {
    DebugPrintf("\nBreakpoint address must be even");
    return;
  }
  uint32_t physical = TypedToPhysical(address);
  // A HALT planted there would be written into a device register.
  if (physical >= IO_PAGE) {
    DebugPrintf("\nBreakpoint address is in the I/O page");
    return;
  }
  // Compared by physical address, since two virtual addresses can reach the same word. With two
  // rows for one word, the second planting would save the first one's HALT as if it were the
  // program's instruction.
  for (const Breakpoint& b : gBreakpoints)
    if (b.inUse && b.physical == physical) return;
  for (Breakpoint& b : gBreakpoints) {
    if (b.inUse) continue;
    b = Breakpoint{1, address, 0, physical};
    return;
  }
  DebugPrintf("\nNo more breakpoints available");
}

void SetWatch(MemoryMonitor* m, uint32_t address) {
  if (!IsMemorySpace(m)) {
    DebugPrintf("\nIllegal space for data watch. Examine legal memory space first.");
    return;
  }
  if (address & 1) {
    DebugPrintf("\nData watch address must be even");
    return;
  }
  // In the physical spaces the typed address is the physical one.
  uint32_t physical = (m == &gISpace || m == &gDSpace) ? TypedToPhysical(address) : address;
  // The same physical word may be watched once in each space, because the space decides how it is
  // read and shown.
  for (const DataWatch& w : gWatches)
    if (w.inUse && w.physical == physical && w.space == m) return;
  for (DataWatch& w : gWatches) {
    if (w.inUse) continue;
    w = DataWatch{1, address, 0, physical, m};
    return;
  }
  DebugPrintf("\nNo more data watches available");
}

// --- memory management display ---

const char* const kModeNames[4] = {"Kernel", "Supervisor", "", "User"};
const char* const kAccess[4] = {"Non-resident", "Read only", "Unused", "Read/Write"};
// The MMR3 bit that enables D-space, indexed by mode: 4 for kernel, 2 for supervisor, 1 for user.
// The entry for mode 2 only fills the gap, as that mode is refused before the lookup.
constexpr uint16_t D_SPACE_BIT[4] = {4, 2, 1, 1};

void PageTable(int mode, bool dSpace, const char* name) {
  DebugPrintf("                      %s %s\n", kModeNames[mode], name);
  DebugPrintf("Page  PAR     PDR     Logical        Physical           Dir   Access\n");
  for (int page = 0; page < 8; page++) {
    uint16_t par = PageRegister(mode, dSpace, page, true);
    uint16_t pdr = PageRegister(mode, dSpace, page, false);
    // Bits 8-14 of the PDR count 64-byte blocks; dividing the masked field by 4 is the same as
    // shifting it down by 8 and multiplying by 64. A PDR of 077406 gives 077400 / 4 = 017700.
    uint32_t length = (pdr & 077400u) / 4;
    bool down = (pdr & 010) != 0;
    // An upward page runs from 0 through the whole last block, so a length of 017700 ends at
    // 017777, the full page. A downward page runs from its length to the top, so the same length
    // leaves just the last 64 bytes.
    uint32_t first = down ? length : 0, last = down ? 017777 : length + 077;
    // A page spans 020000 bytes of virtual space and the PAR counts in units of 64 bytes: PAR 0200
    // is physical 020000.
    uint32_t logical = static_cast<uint32_t>(page) * 020000, physical = static_cast<uint32_t>(par) * 64;
    DebugPrintf("  %d   %06o  %06o  ", page, par, pdr);
    DebugPrintf("%06o-%06o  ", logical + first, logical + last);
    DebugPrintf("%08lo-%08lo  ", static_cast<unsigned long>(physical + first),
                static_cast<unsigned long>(physical + last));
    DebugPrintf("%s  ", down ? "Down" : "Up  ");
    DebugPrintf("%s\n", kAccess[(pdr >> 1) & 3]);
  }
  DebugPrintf("\n");
}

}  // namespace

void ClearBreakpointsAndWatches() {
  for (Breakpoint& b : gBreakpoints) b = Breakpoint{};
  for (DataWatch& w : gWatches) w = DataWatch{};
}

bool AnyBreakpoint() {
  for (const Breakpoint& b : gBreakpoints)
    if (b.inUse) return true;
  return false;
}

// The index is not checked: it must be 0 to 9, so the -1 of RemoveBreakpoints must not be passed
// on.
uint32_t BreakpointPhysical(int index) { return gBreakpoints[index].physical; }

// Has to be paired with RemoveBreakpoints after the run. Planting twice in a row would save the
// HALT itself and lose the original word.
void PlantBreakpoints() {
  for (Breakpoint& b : gBreakpoints) {
    if (!b.inUse) continue;
    uint16_t word = 0;
    ReadPhysical(b.physical, &word);
    b.saved = word;
    WritePhysical(b.physical, HALT);
  }
}

// Restores the saved words and returns the index of the breakpoint that stopped the J11, or -1
// when it halted for another reason.
int RemoveBreakpoints() {
  uint16_t pc = DebugReadRegister(PC_REGISTER);
  // The PC has already moved past the HALT: a breakpoint at 1000 stops with the PC at 1002. The
  // word before the PC is mapped because rows are compared by physical address.
  uint32_t stoppedAt = TypedToPhysical(static_cast<uint16_t>(pc - 2));
  int hit = -1;
  for (int i = 0; i < BREAKPOINT_COUNT; i++) {
    Breakpoint& b = gBreakpoints[i];
    if (!b.inUse) continue;
    uint16_t word = 1;
    ReadPhysical(b.physical, &word);
    // Writing the saved word back here would destroy what the program has stored since.
    if (word != HALT) {  // the program wrote over it: dropped
      b = Breakpoint{};
      continue;
    }
    WritePhysical(b.physical, static_cast<uint16_t>(b.saved));
    if (hit < 0 && stoppedAt == b.physical) {
      // Backs the PC up to the breakpoint, so that resuming executes the restored instruction
      // instead of skipping it.
      DebugWriteRegister(PC_REGISTER, static_cast<uint16_t>(pc - 2));
      hit = i;
    }
  }
  return hit;
}

void ShowWatches() {
  int savedMode = gDebugger.displayMode;
  // A watched word is data, so instruction display falls back to octal for the list; the user's
  // mode returns at the end.
  if (savedMode == DISPLAY_INSTRUCTION) gDebugger.displayMode = DISPLAY_OCTAL;
  for (int i = 0; i < WATCH_COUNT; i++) {
    const DataWatch& w = gWatches[i];
    if (!w.inUse) continue;
    MemoryMonitor* m = w.space;
    uint32_t address = m->address, value = m->value;
    DebugPrintf("\nD%d (%08lo): ", i, static_cast<unsigned long>(w.physical));
    m->showAddress(m, w.address);
    m->error = 0;
    uint32_t read = m->readValue(m, w.address);
    if (m->error) DebugPrintf("Non existent memory");
    else m->showValue(m, read);
    m->error = 0;
    // The space gets its current address and value back, but no location stays open in it after
    // the list.
    m->address = address;
    m->value = value;
    m->open = 0;
  }
  gDebugger.displayMode = savedMode;
}

void SetOrListBreakpoints(MemoryMonitor* m) {
  if (m->valueCount) SetBreakpoint(m->values[0]);
  else ListBreakpoints();
}

void ClearBreakpoints(MemoryMonitor* m) { ClearRows(gBreakpoints, m); }

void SetOrListWatches(MemoryMonitor* m) {
  if (m->valueCount) SetWatch(m, m->values[0]);
  else ShowWatches();
}

void ClearWatches(MemoryMonitor* m) { ClearRows(gWatches, m); }

void MemoryManagementDisplay(MemoryMonitor* m) {
  // Without an argument the current mode is taken from the top two bits of the PSW: 140000 shifted
  // down by 14 gives 3, user mode.
  uint32_t mode = m->valueCount ? m->values[0] : static_cast<uint32_t>(gDebugger.psw >> 14);
  if (mode == 2 || mode > 3) {
    DebugPrintf("Invalid mode value");
    return;
  }
  int mmuMode = static_cast<int>(mode);
  // With D-space off for this mode, data references use the I-space registers too, so one table
  // describes both.
  if (gDebugger.mmr3 & D_SPACE_BIT[mmuMode]) {
    PageTable(mmuMode, false, "I-Space");
    PageTable(mmuMode, true, "D-Space");
  } else {
    PageTable(mmuMode, false, "I/D-Space");
  }
}
