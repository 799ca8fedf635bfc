// The serial lines of the simulated x86 program, as the PDP-11 uses them:
// what it writes goes into the line's output ring and is announced to the
// host with LINE_OUTPUT; what the host typed is taken from the input ring,
// and the room that makes is announced with LINE_INPUT. For a demonstration
// the program may greet every console line once its devices run, and echo
// what is typed on them (a carriage return with a line feed): a test
// instrument that lets a user see the console road work.
#include <cstring>
#include <string>
#include <vector>

#include "core/framework/device.h"
#include "core/framework/requests.h"
#include "core/util/strings.h"
#include "sim/firmware/x86state.h"

namespace {

constexpr uint8_t CR = 0x0D, LF = 0x0A;
constexpr uint32_t ECHO_PIECE = 64;

// Serial line models: the lines a console is attached to (printers are not).
bool IsConsoleModel(const std::string& model) {
  return CompareNoCase(model.c_str(), "DL11") == 0 || CompareNoCase(model.c_str(), "DLV11J") == 0;
}

struct Line {
  uint16_t physicalUnit;
  FarPointer output, input;
};

bool FindLine(SimX86* x86, uint16_t physicalUnit, Line* line) {
  std::lock_guard<SimLock> hold(x86->lock);
  for (const SimX86Device& d : x86->devices) {
    if (d.physicalUnit != physicalUnit || d.kind != DEVICE_KIND_CHARACTER) continue;
    line->physicalUnit = physicalUnit;
    line->output = X86ReadLong(x86, FarAdd(d.block, DEVICE_BLOCK_OUTPUT_CHANNEL));
    line->input = X86ReadLong(x86, FarAdd(d.block, DEVICE_BLOCK_INPUT_CHANNEL));
    return true;
  }
  return false;
}

std::vector<Line> ConsoleLines(SimX86* x86) {
  std::vector<uint16_t> units;
  {
    std::lock_guard<SimLock> hold(x86->lock);
    for (const SimX86Device& d : x86->devices) {
      if (d.kind == DEVICE_KIND_CHARACTER && IsConsoleModel(d.model)) units.push_back(d.physicalUnit);
    }
  }
  std::vector<Line> lines;
  for (uint16_t unit : units) {
    Line line;
    if (FindLine(x86, unit, &line)) lines.push_back(line);
  }
  return lines;
}

// One notice waiting per line and code serves every piece moved since.
void Announce(SimX86* x86, uint16_t physicalUnit, uint16_t code) {
  SimRaiseNotice(x86->sim, UnitRequest{physicalUnit, code, 0});
}

uint32_t Put(SimX86* x86, const Line& line, const void* data, uint32_t count) {
  uint32_t put = SimRingPut(x86->sim, line.output, data, count);
  if (put) Announce(x86, line.physicalUnit, REQUEST_LINE_OUTPUT);
  return put;
}

// Bytes the output ring takes now.
uint32_t OutputRoom(SimX86* x86, const Line& line) {
  uint16_t put = X86ReadWord(x86, line.output), get = X86ReadWord(x86, FarAdd(line.output, 2));
  uint16_t size = X86ReadWord(x86, FarAdd(line.output, 4));
  if (size == 0) return 0;
  uint32_t used = put >= get ? put - get : put + size - get;
  return size - 1u - used;
}

}  // namespace

uint32_t SimX86LineWrite(SimX86* x86, uint16_t physicalUnit, const void* data, uint32_t count) {
  Line line;
  if (!FindLine(x86, physicalUnit, &line)) return 0;
  return Put(x86, line, data, count);
}

uint32_t SimX86LineRead(SimX86* x86, uint16_t physicalUnit, void* data, uint32_t max) {
  Line line;
  if (!FindLine(x86, physicalUnit, &line)) return 0;
  uint32_t taken = SimRingTake(x86->sim, line.input, data, nullptr, max);
  if (taken) Announce(x86, physicalUnit, REQUEST_LINE_INPUT);
  return taken;
}

void X86GreetConsoles(SimX86* x86) {
  const std::string& banner = x86->options.consoleBanner;
  if (banner.empty()) return;
  std::string text = banner + "\r\n";
  for (const Line& line : ConsoleLines(x86)) Put(x86, line, text.data(), static_cast<uint32_t>(text.size()));
}

bool X86EchoConsoles(SimX86* x86) {
  if (!x86->options.consoleEcho) return false;
  bool any = false;
  for (const Line& line : ConsoleLines(x86)) {
    // Takes no more than the echo can put back: nothing typed is lost.
    uint32_t room = OutputRoom(x86, line) / 2;
    uint8_t typed[ECHO_PIECE];
    uint32_t count = SimRingTake(x86->sim, line.input, typed, nullptr, room < ECHO_PIECE ? room : ECHO_PIECE);
    if (count == 0) continue;
    any = true;
    Announce(x86, line.physicalUnit, REQUEST_LINE_INPUT);
    uint8_t echo[2 * ECHO_PIECE];
    uint32_t length = 0;
    for (uint32_t i = 0; i < count; i++) {
      echo[length++] = typed[i];
      if (typed[i] == CR) echo[length++] = LF;
    }
    Put(x86, line, echo, length);
  }
  return any;
}
