// Frames per second through the card logic and two simulated cards on a
// wire (one sends, the other receives), beside a plain copy loop of the
// same frames. Prints figures; fails when a frame does not arrive.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ethport/tests/simcardhost.h"
#include "testsupport/benchscale.h"

namespace ethtest {
// Ends the run with status 1, so no figure is printed after a fault.
void SimCardHostFault(const char* what) {
  std::fprintf(stderr, "fault: %s\n", what);
  std::exit(1);
}
}  // namespace ethtest

namespace {
using Clock = std::chrono::steady_clock;
const uint8_t A[6] = {0x02, 0x60, 0x8C, 0, 0, 1};
const uint8_t B[6] = {0x02, 0x60, 0x8C, 0, 0, 2};

// The steady clock does not jump when the system time is set, so a span is never negative.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Sends one frame per round from A to B and counts it only when both ends agree. Setup is outside
// the timed part.
void Cards(uint32_t length, uint32_t frames) {
  using namespace ethtest;
  TestNetwork network;
  SimCardHost sender(network, SIM_ETH_3C905B_TX, A, 32);
  SimCardHost receiver(network, SIM_ETH_3C905B_TX, B, 32);
  network.wire.Tap = nullptr;
  if (!sender.Start() || !receiver.Start()) {
    std::fprintf(stderr, "the cards did not start\n");
    std::exit(1);
  }
  receiver.Ioctl(0x222020, {0x05, 0x00}, 0);
  receiver.Ioctl(0x222000, {}, 0);
  std::vector<uint8_t> frame = Frame(B, A, length, 1);
  auto start = Clock::now();
  uint32_t received = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    // The read is queued before the write, so a buffer is already waiting when the frame reaches
    // the receiver.
    TestRequest* read = receiver.Read(1514);
    TestRequest* write = sender.Write(frame);
    // The sender is pumped first, as the receiver has nothing to take in until the frame is on the
    // wire.
    sender.Pump();
    receiver.Pump();
    // Adds 1 only if the read completed with the full length and the write succeeded; a short
    // frame counts as lost.
    received += read->completed && read->count == length && write->status == NIC_STATUS_SUCCESS;
    // Emptied after the results are read, so the lists do not grow with the number of frames.
    sender.requests.clear();
    receiver.requests.clear();
  }
  double seconds = Seconds(start);
  std::printf("simulated cards, %4u-byte frames: %9.0f frames/s (%u of %u arrived)\n", length, frames / seconds,
              received, frames);
  if (received != frames) {
    std::fprintf(stderr, "frames were lost\n");
    std::exit(1);
  }
}

// Gives the cost of memcpy alone, as a yardstick for the card figures.
void Copy(uint32_t length, uint32_t frames) {
  std::vector<uint8_t> from(length, 1), to(length);
  volatile uint8_t sink = 0;
  auto start = Clock::now();
  for (uint32_t i = 0; i < frames; ++i) {
    // One byte changes per round and one is read back into a volatile, so the compiler cannot drop
    // the copies. With length 60 and i = 61, from[1] is set to 61 and to[7] is read, as 427 % 60
    // is 7.
    from[i % length] = static_cast<uint8_t>(i);
    std::memcpy(to.data(), from.data(), length);
    sink = sink + to[(i * 7) % length];
  }
  std::printf("plain copy,      %4u-byte frames: %9.0f frames/s\n", length, frames / Seconds(start));
}
}  // namespace

int main() {
  // The shortest and longest standard Ethernet frames, without the 4-byte check sequence.
  for (uint32_t length : {60u, 1514u}) {
    Cards(length, BenchScaled(20000u, 10));
    Copy(length, BenchScaled(2000000u, 1000));
  }
  return 0;
}
