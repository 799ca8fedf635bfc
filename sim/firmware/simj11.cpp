// The simulated J11's registers, I/O page and run model.
#include "sim/firmware/simj11.h"

#include "console/debugger/disassembler.h"

namespace {

constexpr uint16_t PSW_ADDRESS = 0177776;
constexpr uint16_t MMR0_ADDRESS = 0177572, MMR1_ADDRESS = 0177574, MMR2_ADDRESS = 0177576;
constexpr uint16_t MMR3_ADDRESS = 0172516;
// The first PDR of each mode set (kernel, supervisor, user): 8 I-space
// PDRs, 8 D-space PDRs, then the PARs likewise, 32 bytes above.
constexpr uint16_t PAGE_REGISTER_BASE[3] = {0172300, 0172200, 0177600};
constexpr uint16_t PAGE_REGISTER_BYTES = 64;
constexpr uint32_t IO_PAGE_18 = 0760000;   // with 18-bit mapping
constexpr uint32_t IO_PAGE_16 = 0160000;   // without mapping
constexpr uint32_t MAX_RUN_INSTRUCTIONS = 65536;

// Gives a pointer into j11 itself, so a write through it changes the register; null means nothing
// answers there. Example: 0177650 lies in the user set at offset 050, so the index is 32 + 010 / 2
// = 36 and, the offset being past 037, par[36] is chosen.
uint16_t* Register(SimJ11& j11, uint16_t address) {
  switch (address) {
    case PSW_ADDRESS: return &j11.psw;
    case MMR0_ADDRESS: return &j11.mmr0;
    case MMR1_ADDRESS: return &j11.mmr1;
    case MMR2_ADDRESS: return &j11.mmr2;
    case MMR3_ADDRESS: return &j11.mmr3;
    default: break;
  }
  if (address & 1) return nullptr;
  for (int set = 0; set < 3; set++) {
    uint16_t base = PAGE_REGISTER_BASE[set];
    if (address < base || address >= base + PAGE_REGISTER_BYTES) continue;
    uint16_t offset = address - base;
    int index = set * 16 + (offset & 037) / 2;
    return offset < 040 ? &j11.pdr[index] : &j11.par[index];
  }
  return nullptr;
}

// The physical address of an instruction fetch; false outside memory.
bool FetchAddress(const SimJ11& j11, uint16_t virtualAddress, uint32_t size, uint32_t* physical) {
  uint32_t address = virtualAddress;
  if (j11.mmr0 & 1) {
    int mode = j11.psw >> 14;
    // Mode 2 falls in with mode 3 and uses the user set, which keeps the index within the 48
    // entries.
    int set = mode == 0 ? 0 : mode == 1 ? 1 : 2;
    // A PAR counts in units of 64 bytes. With PAR 1 holding 01000, PC 020100 gives 0100000 + 0100
    // = 0100100.
    address = static_cast<uint32_t>(j11.par[set * 16 + (virtualAddress >> 13)]) * 64 + (virtualAddress & 017777);
    if (!(j11.mmr3 & 020)) {
      address &= 0777777;
      if (address >= IO_PAGE_18) return false;
    }
  } else if (address >= IO_PAGE_16) {
    return false;
  }
  // SimJ11Run reads three words from here whatever the instruction's length, so all six bytes must
  // lie in memory.
  if (address + 6 > size) return false;
  *physical = address;
  return true;
}

uint16_t WordAt(const uint8_t* memory, uint32_t address) {
  return static_cast<uint16_t>(memory[address] | memory[address + 1] << 8);
}

}  // namespace

bool SimJ11ReadIo(const SimJ11& j11, uint16_t address, uint16_t* value) {
  uint16_t* word = Register(const_cast<SimJ11&>(j11), address);
  if (!word) return false;
  *value = *word;
  return true;
}

bool SimJ11WriteIo(SimJ11& j11, uint16_t address, uint16_t value) {
  uint16_t* word = Register(j11, address);
  if (!word) return false;
  *word = value;
  return true;
}

bool SimJ11Run(SimJ11& j11, const uint8_t* memory, uint32_t size, bool toHalt) {
  // The halt switch wins over toHalt. With neither, the loop is skipped and the PC stays put.
  uint32_t limit = j11.haltSwitch ? 1 : toHalt ? MAX_RUN_INSTRUCTIONS : 0;
  for (uint32_t n = 0; n < limit; n++) {
    uint16_t& pc = j11.registers[7];
    uint32_t at;
    if ((pc & 1) || !FetchAddress(j11, pc, size, &at)) return j11.haltSwitch;  // a step halts at once
    uint16_t word = WordAt(memory, at), next1 = WordAt(memory, at + 2), next2 = WordAt(memory, at + 4);
    int count = 1;
    // Called only for the instruction's length in words: a two-word instruction at 01000 moves the
    // PC to 01004. Branches and jumps are not followed.
    Disassemble(word, &count, &next1, &next2, pc);
    pc = static_cast<uint16_t>(pc + 2 * count);
    if (word == 0 || j11.haltSwitch) return true;
  }
  // Also reached when the instruction limit runs out without a HALT; the PC keeps its advance.
  return false;
}
