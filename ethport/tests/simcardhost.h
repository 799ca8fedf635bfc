// The card logic on a simulated card, in one process: the platform table
// filled with the simulated card's registers and bus, locks that catch a
// second acquisition, a virtual clock, and requests the tests inspect.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "ethport/card/nicboards.h"
#include "ethport/card/niccard.h"
#include "sim/ethcard/simethcard.h"

namespace ethtest {

// The station address the tests give their cards, and a multicast address.
inline constexpr uint8_t STATION[6] = {0x00, 0x60, 0x08, 0x12, 0x34, 0x56};
inline constexpr uint8_t M1[6] = {0x09, 0x00, 0x2B, 0x00, 0x00, 0x0F};

// A 16-bit value as the little-endian bytes of a control call's input.
inline std::vector<uint8_t> Word(uint16_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

struct TestRequest {
  NicRequest request{};
  std::vector<uint8_t> data;
  bool isRead = false;
  bool armed = false;
  bool cancelled = false;
  bool completed = false;
  uint32_t status = 0;
  uint32_t count = 0;
  std::vector<uint32_t> mappings;  // bus addresses of the mapped pieces
  uint32_t mapRegisters = 0;
};

// A wire and the bus its cards share.
struct TestNetwork {
  TestNetwork();
  SimEthWire wire;
  std::unique_ptr<SimEthDma> dma;
  std::vector<std::vector<uint8_t>> tapped;  // frames seen on the wire
};

class SimCardHost {
 public:
  SimCardHost(TestNetwork& network, const SimEthModel& model, const uint8_t address[6],
              uint32_t ringSize = 8, uint32_t txMapRegisters = 63);
  ~SimCardHost();
  SimCardHost(const SimCardHost&) = delete;
  SimCardHost& operator=(const SimCardHost&) = delete;

  // Device creation's card steps: reset, ring, EEPROM, media, transmit on.
  bool Start(const NicBoardSettings& settings);
  bool Start();

  // Lets the card move frames and runs ISR and DPC until nothing is left.
  void Pump();
  // Lets time pass for the card's Countdown, then pumps.
  void Advance(uint32_t microseconds);

  uint32_t Ioctl(uint32_t code, const std::vector<uint8_t>& input, uint32_t outputLength,
                 std::vector<uint8_t>* output = nullptr);
  TestRequest* Read(uint32_t length);
  TestRequest* Write(const std::vector<uint8_t>& frame, uint32_t pageOffset = 0);
  void Cancel(TestRequest* request);  // as the system's cancel would
  void CancelLater(TestRequest* request) { request->cancelled = true; }

  NicCard card{};
  std::unique_ptr<SimEthCard> sim;
  NicPlatform platform{};
  NicCardLocation location{};
  TestNetwork& network;

  // Platform state.
  bool started = false;  // Start() has run: register use follows the locks
  bool locks[3] = {false, false, false};
  bool isrHeld = false;
  bool dpcQueued = false;
  uint32_t interrupts = 0;
  uint32_t dpcs = 0;
  uint32_t rxFlushes = 0;
  std::vector<uint8_t> rxBuffer;
  std::vector<uint8_t> txBuffer;
  uint32_t rxBus = 0;
  uint32_t txBus = 0;
  std::vector<std::unique_ptr<TestRequest>> requests;
  TestRequest* inAdapterControl = nullptr;
};

// A fault of the card logic seen by the host: a test failure in the tests
// (simcardfault.cpp), a message and an end in the benchmark.
void SimCardHostFault(const char* what);
[[noreturn]] void SimCardHostFatal(const char* what);

// The virtual clock that the delays read: every tick read is a microsecond.
uint64_t VirtualMicroseconds();
void UseVirtualClock();

std::vector<uint8_t> Frame(const uint8_t destination[6], const uint8_t source[6], uint32_t length,
                           uint8_t fill = 0);

}  // namespace ethtest
