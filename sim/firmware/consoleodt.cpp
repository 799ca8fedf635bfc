// The J11's own console ODT on the ODT line of a board of kind 1, as far as
// the host's debugger types it: "Rn/" and "RS/" open a register, "a/" a
// location (the I/O page as the simulated J11 answers it, else J11
// memory; "?" when it does not answer), digits and CR deposit and close
// with the '@' prompt, "P" proceeds and "aG" starts at a. Everything typed
// is echoed but CR, which answers CR LF and the prompt. At a halt the J11
// shows the PC and the prompt.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/board/x86records.h"
#include "core/framework/device.h"
#include "sim/firmware/x86state.h"

namespace {

constexpr uint32_t IO_PAGE = 017760000;
constexpr uint32_t PIECE = 64;
constexpr int PSW_INDEX = 8;

// Host threads that write board memory at the same time take turns.
std::mutex gServing;

bool FindOdtLine(SimX86* x86, FarPointer* output, FarPointer* input) {
  std::lock_guard<SimLock> hold(x86->lock);
  for (const SimX86Device& d : x86->devices) {
    if (d.kind != DEVICE_KIND_ODT) continue;
    *output = X86ReadLong(x86, FarAdd(d.block, DEVICE_BLOCK_OUTPUT_CHANNEL));
    *input = X86ReadLong(x86, FarAdd(d.block, DEVICE_BLOCK_INPUT_CHANNEL));
    return true;
  }
  return false;
}

std::string Octal(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%06o", value);
  return text;
}

uint8_t* J11Word(SimX86* x86, uint32_t address) {
  uint8_t* memory = SimSpaceBase(x86->sim, BOARD_SPACE_J11);
  if (!memory || (address & 1) || address + 2 > x86->board.j11MemoryKb * 1024) return nullptr;
  return memory + address;
}

// The open location's value; false when it does not answer.
bool ReadOpen(SimX86* x86, const SimConsoleOdt& odt, uint16_t* value) {
  SimJ11& j11 = x86->cpu.j11;
  if (odt.openRegister >= 0) {
    *value = odt.openRegister == PSW_INDEX ? j11.psw : j11.registers[odt.openRegister];
    return true;
  }
  if (odt.openAddress >= IO_PAGE) return SimJ11ReadIo(j11, static_cast<uint16_t>(odt.openAddress), value);
  uint8_t* word = J11Word(x86, odt.openAddress);
  if (!word) return false;
  *value = static_cast<uint16_t>(word[0] | word[1] << 8);
  return true;
}

void WriteOpen(SimX86* x86, const SimConsoleOdt& odt, uint16_t value) {
  SimJ11& j11 = x86->cpu.j11;
  if (odt.openRegister >= 0) {
    (odt.openRegister == PSW_INDEX ? j11.psw : j11.registers[odt.openRegister]) = value;
  } else if (odt.openAddress >= IO_PAGE) {
    SimJ11WriteIo(j11, static_cast<uint16_t>(odt.openAddress), value);
  } else if (uint8_t* word = J11Word(x86, odt.openAddress)) {
    word[0] = static_cast<uint8_t>(value);
    word[1] = static_cast<uint8_t>(value >> 8);
  }
}

void Close(SimConsoleOdt& odt) {
  odt.openRegister = -1;
  odt.openAddress = 0;
  odt.open = false;
}

// One typed byte; the reply goes to out.
void Typed(SimX86* x86, char c, std::string* out) {
  SimConsoleOdt& odt = x86->cpu.odt;
  std::string& typed = odt.typed;
  if (c == '\r') {
    if (odt.open && !typed.empty()) WriteOpen(x86, odt, static_cast<uint16_t>(strtoul(typed.c_str(), nullptr, 8)));
    Close(odt);
    typed.clear();
    *out += "\r\n@";
    return;
  }
  *out += c;
  if (c == '/') {
    Close(odt);
    if (typed.size() == 2 && (typed[0] == 'R' || typed[0] == 'r') && (typed[1] == 'S' || typed[1] == 's')) {
      odt.openRegister = PSW_INDEX;
    } else if (typed.size() == 2 && (typed[0] == 'R' || typed[0] == 'r') && typed[1] >= '0' && typed[1] <= '7') {
      odt.openRegister = typed[1] - '0';
    } else {
      odt.openAddress = static_cast<uint32_t>(strtoul(typed.c_str(), nullptr, 8));
    }
    typed.clear();
    uint16_t value;
    if (!ReadOpen(x86, odt, &value)) {
      Close(odt);
      *out += "?\r\n@";
      return;
    }
    odt.open = true;
    *out += Octal(value) + " ";
  } else if (c == 'P' || c == 'p' || c == 'G' || c == 'g') {
    if (c == 'G' || c == 'g') x86->cpu.j11.registers[7] = static_cast<uint16_t>(strtoul(typed.c_str(), nullptr, 8));
    typed.clear();
    Close(odt);
    if (SimCpuRun(x86)) *out += "\r\n" + Octal(x86->cpu.j11.registers[7]) + "\r\n@";
  } else {
    typed += c;
  }
}

}  // namespace

bool X86ServeConsoleOdt(SimX86* x86) {
  if (x86->board.info.kind != 1 || !x86->cpu.present) return false;
  FarPointer output, input;
  if (!FindOdtLine(x86, &output, &input)) return false;
  std::lock_guard<std::mutex> hold(gServing);
  char typed[PIECE];
  uint32_t count = SimRingTake(x86->sim, input, typed, nullptr, sizeof typed);
  if (count == 0) return false;
  std::string reply;
  for (uint32_t i = 0; i < count; i++) Typed(x86, typed[i], &reply);
  SimRingPut(x86->sim, output, reply.data(), static_cast<uint32_t>(reply.size()));
  return true;
}
