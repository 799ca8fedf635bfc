// The CPU side of the simulated x86 program.
#include <cstddef>

#include "core/board/driverrecords.h"
#include "core/board/x86records.h"
#include "core/cpu/cpublock.h"
#include "core/framework/requests.h"
#include "sim/firmware/simcpu.h"
#include "sim/firmware/x86state.h"

namespace {

FarPointer Field(const SimCpuState& cpu, size_t offset) { return CpuBlockField(cpu.block, offset); }

// Reports the J11's state to the CPU unit when it changed: the host takes
// the J11 to run from the start of the devices on.
void SetHalted(SimX86* x86, bool halted, bool report) {
  SimCpuState& cpu = x86->cpu;
  bool changed;
  {
    std::lock_guard<SimLock> hold(x86->lock);
    changed = cpu.halted != halted;
    cpu.halted = halted;
  }
  if (!changed || !report) return;
  SimRaiseRequest(x86->sim, UnitRequest{cpu.physicalUnit, REQUEST_CPU_RUNSTATE, halted ? 1u : 0u});
}

// One debugger command of the control block; the new command word.
uint16_t ServeDebugCommand(SimX86* x86, uint16_t command) {
  SimJ11& j11 = x86->cpu.j11;
  const SimCpuState& cpu = x86->cpu;
  uint16_t argument = X86ReadWord(x86, Field(cpu, offsetof(CpuControlBlock, debugArgument)));
  FarPointer result = Field(cpu, offsetof(CpuControlBlock, debugResult));
  if (command == DEBUG_CONTINUE || command == DEBUG_START) {
    if (command == DEBUG_START) j11.registers[7] = argument;
    SimCpuRun(x86);
  } else if (command == DEBUG_READ_MEMORY) {
    uint16_t value;
    if (!SimJ11ReadIo(j11, argument, &value)) return command | DEBUG_DONE | DEBUG_FAILED;
    X86WriteWord(x86, result, value);
  } else if (command == DEBUG_WRITE_MEMORY) {
    if (!SimJ11WriteIo(j11, argument, X86ReadWord(x86, result))) return command | DEBUG_DONE | DEBUG_FAILED;
  } else if (command >= DEBUG_READ_REGISTER && command < DEBUG_READ_REGISTER + 8) {
    X86WriteWord(x86, result, j11.registers[command - DEBUG_READ_REGISTER]);
  } else if (command >= DEBUG_WRITE_REGISTER && command < DEBUG_WRITE_REGISTER + 8) {
    j11.registers[command - DEBUG_WRITE_REGISTER] = X86ReadWord(x86, result);
  } else {
    return command | DEBUG_DONE | DEBUG_FAILED;
  }
  return command | DEBUG_DONE;
}

// Zeroed space for an image, its far pointer stored in the block.
bool ImageSpace(SimX86* x86, FarPointer block, size_t pointerAt, uint16_t kb) {
  if (kb == 0) return true;
  FarPointer contents = X86Allocate(x86, static_cast<uint32_t>(kb) * 1024);
  if (!contents) return false;
  X86WriteLong(x86, CpuBlockField(block, pointerAt), contents);
  return true;
}

}  // namespace

bool SimBuildCpuBlock(SimX86* x86, SimX86Device* device) {
  const SimCpuOptions& o = x86->options.cpu;
  FarPointer block = device->block;
  CpuControlBlock fields{};
  fields.promSizeKb = o.promKb;
  fields.promWritable = o.promWritable;
  fields.eepromSizeKb = o.eepromKb;
  fields.eepromWritable = 1;
  fields.panelFeatures = o.panelFeatures;
  fields.lights = o.lights;
  fields.leds = o.leds;
  X86WriteBytes(x86, block, &fields, sizeof fields);
  if (!ImageSpace(x86, block, offsetof(CpuControlBlock, promContents), o.promKb) ||
      !ImageSpace(x86, block, offsetof(CpuControlBlock, eepromContents), o.eepromKb)) {
    return false;
  }
  SimCpuState& cpu = x86->cpu;
  cpu = SimCpuState{};
  cpu.present = true;
  cpu.block = block;
  cpu.physicalUnit = device->physicalUnit;
  return true;
}

bool SimCpuRun(SimX86* x86) {
  SimCpuState& cpu = x86->cpu;
  SetHalted(x86, false, true);
  uint32_t size = x86->board.j11MemoryKb * 1024;
  const uint8_t* memory = SimSpaceBase(x86->sim, BOARD_SPACE_J11);
  if (!memory || !SimJ11Run(cpu.j11, memory, size, x86->options.cpu.runToHalt)) return false;
  SetHalted(x86, true, x86->options.cpu.confirmHalts);
  return true;
}

void SimCpuEvent(SimX86* x86, const BoardEvent* event) {
  if (!x86->cpu.present) return;
  switch (event->code) {
    case EVENT_CPU_HALT:
      x86->cpu.j11.haltSwitch = event->value != 0;
      if (event->value) SetHalted(x86, true, x86->options.cpu.confirmHalts);
      break;
    case EVENT_CPU_BOOT:
      // The banner stands for what the booted software types: a reboot
      // greets the consoles again, as the start of the devices did.
      X86GreetConsoles(x86);
      x86->cpu.j11.registers[7] = SIM_J11_BOOT_ADDRESS;
      SimCpuRun(x86);
      break;
    case EVENT_CPU_DEBUG:
      if (event->value == 0) {  // the host's debugger lets the J11 go
        SimCpuRun(x86);
      } else {
        FarPointer word = Field(x86->cpu, offsetof(CpuControlBlock, debugCommand));
        X86WriteWord(x86, word, ServeDebugCommand(x86, X86ReadWord(x86, word)));
      }
      break;
    default:
      break;
  }
}
