// The NI-488 type's portable work on a bench: a board memory and an event
// list of the test's own in place of the board access library, the program's
// GPIB calls bound to the bus model, and the notification callback and the
// monitor pipe played by the test, so that every notification pass runs on
// the test's thread when the test asks for it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/board/boardmemory.h"
#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "devices/gpib/gpibunit.h"
#include "sim/gpib/gpibbus.h"

struct BenchEvent {
  uint16_t code;
  uint32_t value;
};

// Board memory and events (this program's own).
void BenchMemoryReset();
void BenchWrite(BoardAddress at, const void* data, uint32_t count);
std::string BenchRead(BoardAddress at, uint32_t count);
uint16_t BenchWord(BoardAddress at);
std::vector<BenchEvent> BenchTakeEvents();
// Callbacks the model made, and the monitor records sent.
uint32_t BenchCallbacks();
GpibNotification BenchCallback(uint32_t index);  // its arguments
std::vector<std::string> BenchTakeMonitor();

// The answer a block gets for a driver call that failed with iberr: the
// protocol's table, for the call's error code c (9 for ibrsp, 10 for ibppc
// of PPC, 12 for the others).
uint32_t BenchMappedAnswer(int32_t iberr, uint16_t c);

// A parameter word: code and value.
constexpr uint16_t Parameter(uint8_t code, uint8_t value) { return static_cast<uint16_t>(code | (value << 8)); }
enum : uint8_t { P_MOD = 1, P_MTC = 2, P_SAD = 3, P_SPR = 4, P_PPR = 5, P_TAD = 6, P_LAD = 7, P_AUX = 8,
                 P_IML = 9, P_IMH = 10, P_PAD = 11, P_EML = 12, P_EMH = 13 };
enum : uint16_t { C_RLB, C_WLB, C_SPO, C_SPR, C_PPC, C_PPO, C_PPL, C_RSV, C_PCT, C_CMD, C_AUX, C_GCT, C_GTS,
                  C_EMK, C_STS, C_INI };

class GpibBench : public ::testing::Test {
 protected:
  static constexpr FarPointer BLOCK = MakeFarPointer(0x2000, 0);
  static constexpr BoardAddress AREA = 0x30000;
  static constexpr BoardAddress DATA = 0x400000 + 0x10000;  // J11 memory
  static constexpr BoardAddress LIST = 0x400000 + 0x20000;

  void SetUp() override;
  void TearDown() override;

  // A command block at its own far pointer with these parameter words,
  // raised as GPIB_EXECUTE; then the notification passes until the unit
  // settles. The packet as the host wrote it back (status 0 when it is
  // still in progress).
  BlockPacket Execute(uint16_t command, std::vector<uint16_t> parameters = {}, BoardAddress buffer = DATA,
                      uint32_t count = 0);
  // The block and its parameter words written, not yet raised; its address.
  FarPointer Raise(uint16_t command, std::vector<uint16_t> parameters = {}, BoardAddress buffer = DATA,
                   uint32_t count = 0);
  void Request(uint16_t code, uint32_t argument = 0);
  // Runs a pass for each callback the model made, until none comes.
  void Settle();
  // INI, then STS with on line, system controller and own addresses: the
  // board is controller in charge with notification armed.
  void TakeCharge();
  bool Called(const std::string& call) const;
  std::vector<std::string> CallsSince(size_t mark) const;

  GpibUnit* g = nullptr;
  Unit unit{};
  Controller controller{};
  DeviceType type{};
  FarPointer lastBlock = 0;
  uint32_t handled = 0;
  uint32_t blocks = 0;
};
