// Host time of board memory and ring transfers against the in-process
// simulated board, beside a plain memcpy of the same size. Prints figures;
// fails only when a transfer does not move its bytes.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"
#include "core/board/channels.h"
#include "core/framework/device.h"
#include "core/hooks.h"
#include "sim/board/simtesting.h"
#include "testsupport/benchscale.h"

// The board library's hooks, defined here to end the program with exit code 3. This one prints the
// format text itself without expanding its arguments; a null format prints as empty.
void FatalExit(const char* format, ...) {
  fprintf(stderr, "fatal: %s\n", format ? format : "");
  ExitProcess(3);
}
void ConfigError(const char* format, ...) { ExitProcess(3); }
void OutOfMemory() { ExitProcess(3); }
void PasteThread(void*) {}

namespace {

using Clock = std::chrono::steady_clock;

// Gives the mean time of one call, loop overhead included. The iteration count must not be zero,
// since it is the divisor.
template <typename F>
double MicrosecondsEach(int iterations, F work) {
  auto start = Clock::now();
  for (int i = 0; i < iterations; i++) work(i);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / iterations;
}

// Volatile, so the compiler must store the copied byte and cannot drop the memcpy being timed.
volatile uint8_t gSink;

// The source changes on every pass and the last byte is read back, so the copies stay real work.
// The size must be at least 1.
double MemcpyEach(uint32_t size, int iterations) {
  std::vector<uint8_t> from(size, 1), to(size);
  return MicrosecondsEach(iterations, [&](int i) {
    from[0] = static_cast<uint8_t>(i);
    memcpy(to.data(), from.data(), size);
    gSink = to[size - 1];
  });
}

// The ratio is the transfer time over the memcpy time: 10 us against 2 us prints 5.0.
void Row(const char* what, uint32_t size, double each, double copy) {
  printf("  %-34s %6u B  %9.3f us  memcpy %8.3f us  ratio %8.1f\n", what, size, each, copy, each / copy);
}

// The board kind selects the path measured: OpenBoard maps the memory windows only for PCI kinds,
// and other kinds are left with driver calls.
void MemoryRows(const char* path, uint16_t kind) {
  SimScenario scenario = SimDefaultScenario(kind);
  // Call logging is off so that its cost stays out of the times.
  scenario.logCalls = false;
  SimTestBoard sim(scenario, "Bench");
  if (OpenBoard(sim.name().c_str()) == INVALID_HANDLE_VALUE) FatalExit("cannot open the board");
  printf("%s\n", path);
  for (uint32_t size : {512u, 65536u}) {
    int iterations = BenchScaled(size == 512 ? 20000 : 1000, 10);
    std::vector<uint8_t> buffer(size, 0x5A);
    double copy = MemcpyEach(size, iterations);
    // Both bases are offset 0x10000 within their space: bits 22-23 are 0 for the first and 1 for
    // 0x410000, the PDP-11 memory.
    for (BoardAddress base : {0x10000u, 0x410000u}) {
      std::string space = base < J11_MEMORY_BASE ? "x86" : "J11";
      double read = MicrosecondsEach(iterations, [&](int) {
        if (!BoardReadMemory(base, buffer.data(), size)) FatalExit("a memory read failed");
      });
      double write = MicrosecondsEach(iterations, [&](int) {
        if (!BoardWriteMemory(base, buffer.data(), size)) FatalExit("a memory write failed");
      });
      Row((space + " memory read").c_str(), size, read, copy);
      Row((space + " memory write").c_str(), size, write, copy);
    }
  }
  // Closing must come before the simulated board is destroyed at the end of this scope. It also
  // clears the global handle, without which the next OpenBoard would keep using the old device.
  CloseBoard();
}

// The host's side of ring transfers: ChannelWrite into an input ring that
// the x86 empties, ChannelRead from an output ring that the x86 fills. Only
// the host's calls are timed.
void RingRows() {
  SimScenario scenario = SimDefaultScenario(5);
  scenario.logCalls = false;
  SimTestBoard sim(scenario, "Bench");
  if (OpenBoard(sim.name().c_str()) == INVALID_HANDLE_VALUE) FatalExit("cannot open the board");
  // Output and input are named from the x86's side, so the host reads the first and writes the
  // second. The headers lie at linear 0x20000 and 0x20040, and the rings at 0x21000 and 0x22000,
  // so the 4096-byte output ring ends just below the input ring.
  const FarPointer output = MakeFarPointer(0x2000, 0), input = MakeFarPointer(0x2000, 0x40);
  SimWriteChannelHeader(sim.board(), output, MakeFarPointer(0x2100, 0), 4096, 0);
  SimWriteChannelHeader(sim.board(), input, MakeFarPointer(0x2200, 0), 4096, 0);
  Unit unit{};
  CharChannel* out = OpenCharChannel(&unit, output);
  CharChannel* in = OpenCharChannel(&unit, input);
  printf("character rings (4096-byte rings)\n");
  for (uint32_t size : {1u, 80u, 1024u}) {
    const int iterations = BenchScaled(5000, 10);
    std::vector<uint8_t> bytes(size, 'x'), back(size);
    double host = 0;
    for (int i = 0; i < iterations; i++) {
      uint32_t written;
      auto start = Clock::now();
      ChannelWrite(in, bytes.data(), size, &written);
      host += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      // Emptying the ring on every pass, outside the timed span, gives the next write the whole
      // ring again, so a short write is an error and not a full ring.
      if (written != size || SimRingTake(sim.board(), input, back.data(), nullptr, size) != size)
        FatalExit("a ring write moved short");
    }
    Row("ring write (ChannelWrite)", size, host / iterations, MemcpyEach(size, iterations));
    host = 0;
    for (int i = 0; i < iterations; i++) {
      // The ring is filled before the clock starts, so the read finds exactly the bytes it asks
      // for.
      if (SimRingPut(sim.board(), output, bytes.data(), size) != size) FatalExit("the x86 could not fill the ring");
      auto start = Clock::now();
      uint32_t read = ChannelRead(out, back.data(), size);
      host += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      if (read != size) FatalExit("a ring read moved short");
    }
    Row("ring read (ChannelRead)", size, host / iterations, MemcpyEach(size, iterations));
  }
  CloseBoard();
}

}  // namespace

// A failed transfer ends the program through FatalExit with code 3, so reaching the return means
// that all bytes moved.
int main() {
  printf("Board memory and rings against the simulated board (host time per call)\n");
  MemoryRows("PCI board (kind 5): windows A and B", 5);
  MemoryRows("ISA board (kind 2): driver memory calls", 2);
  RingRows();
  return 0;
}
