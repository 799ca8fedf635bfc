// The serial lines of the simulated x86 program besides its consoles: the
// settings every line starts with (as a PDP-11 line interface comes out of
// reset), a page printed on the printer lines once the devices run, and
// lines that send a stream of text for the benchmarks and the
// demonstration.
#include <string>
#include <vector>

#include "core/board/x86records.h"
#include "core/framework/device.h"
#include "core/framework/requests.h"
#include "core/util/numbers.h"
#include "core/util/strings.h"
#include "sim/firmware/x86state.h"

namespace {

// 9600 baud, 8 data bits, no parity, one stop bit; DTR and RTS.
constexpr uint32_t START_SPEED = 9600;
constexpr uint16_t START_PARAMETERS = 0x0108;
constexpr uint16_t START_MODEM = MODEM_DTR | MODEM_RTS;
constexpr uint32_t SOURCE_PIECE = 4096;

struct Line {
  uint16_t physicalUnit;
  FarPointer output, input;
};

// The started character lines whose model or CSR match.
template <typename Match>
std::vector<Line> Lines(SimX86* x86, Match match) {
  std::vector<Line> lines;
  std::lock_guard<SimLock> hold(x86->lock);
  for (const SimX86Device& d : x86->devices) {
    if (d.kind != DEVICE_KIND_CHARACTER || !match(d)) continue;
    lines.push_back({d.physicalUnit, X86ReadLong(x86, FarAdd(d.block, DEVICE_BLOCK_OUTPUT_CHANNEL)),
                     X86ReadLong(x86, FarAdd(d.block, DEVICE_BLOCK_INPUT_CHANNEL))});
  }
  return lines;
}

bool HasCsr(const SimX86Device& d, uint32_t csr) {
  uint32_t value = 0;
  return !d.parameters.empty() && ParseOctal32(d.parameters[0].c_str(), &value) && value == csr;
}

uint32_t Put(SimX86* x86, const Line& line, const void* data, uint32_t count) {
  uint32_t put = SimRingPut(x86->sim, line.output, data, count);
  if (put) SimRaiseNotice(x86->sim, UnitRequest{line.physicalUnit, REQUEST_LINE_OUTPUT, 0});
  return put;
}

// Byte n of a source's text: numbered lines of 64 characters.
char SourceByte(uint32_t n) {
  static const char kLine[] = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFG\r\n";
  static_assert(sizeof kLine - 1 == 64);
  return kLine[n % 64];
}

}  // namespace

void X86LineSettings(SimX86* x86, FarPointer outputHeader) {
  X86WriteLong(x86, FarAdd(outputHeader, offsetof(ChannelHeader, lineSpeed)), START_SPEED);
  X86WriteWord(x86, FarAdd(outputHeader, offsetof(ChannelHeader, lineParameters)), START_PARAMETERS);
  X86WriteWord(x86, FarAdd(outputHeader, offsetof(ChannelHeader, modem)), START_MODEM);
}

void X86GreetPrinters(SimX86* x86) {
  const std::string& banner = x86->options.printerBanner;
  if (banner.empty()) return;
  std::string page = banner + "\r\n\f";
  auto printers = Lines(x86, [](const SimX86Device& d) { return CompareNoCase(d.model.c_str(), "LP11") == 0; });
  // As much of the page as the ring holds.
  for (const Line& line : printers) Put(x86, line, page.data(), static_cast<uint32_t>(page.size()));
}

bool X86RunLineSources(SimX86* x86) {
  bool active = false;
  for (size_t i = 0; i < x86->sources.size(); i++) {
    const SimLineSource& source = x86->options.lineSources[i];
    SimLineSourceState& state = x86->sources[i];
    if (state.sent >= source.count) continue;
    auto lines = Lines(x86, [&](const SimX86Device& d) { return HasCsr(d, source.csr); });
    if (lines.empty()) continue;
    const Line& line = lines[0];
    if (!state.started) {
      uint8_t typed;
      if (source.onInput) {
        if (SimRingTake(x86->sim, line.input, &typed, nullptr, 1) == 0) continue;
        SimRaiseNotice(x86->sim, UnitRequest{line.physicalUnit, REQUEST_LINE_INPUT, 0});
      }
      state.started = true;
    }
    char piece[SOURCE_PIECE];
    uint32_t n = source.count - state.sent < SOURCE_PIECE ? source.count - state.sent : SOURCE_PIECE;
    for (uint32_t k = 0; k < n; k++) piece[k] = SourceByte(state.sent + k);
    uint32_t put = Put(x86, line, piece, n);
    state.sent += put;
    active = active || put > 0;
  }
  return active;
}
