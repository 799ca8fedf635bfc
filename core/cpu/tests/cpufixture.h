// The CPU unit on a simulated board opened on the host side: a control
// block in x86 memory, a stand-in frame window that records the messages
// the CPU unit posts, a fake host clock, and the x86's answer to debugger
// commands.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/board/boarddriver.h"
#include "core/cpu/cpublock.h"
#include "core/cpu/cputime.h"
#include "core/framework/device.h"
#include "sim/board/simtesting.h"
#include "testsupport/testing.h"
#include "testsupport/testwindow.h"

// Where the tests put things in x86 memory.
constexpr FarPointer CONTROL_BLOCK = MakeFarPointer(0x1000, 0);
constexpr FarPointer PROM_CONTENTS = MakeFarPointer(0x2000, 0);
constexpr FarPointer EEPROM_CONTENTS = MakeFarPointer(0x3000, 0);
constexpr uint16_t CPU_DEVICE_ID = 0x0123;

// A test type beside the CPU in the test's device-type table, whose Reset
// counts the bus resets.
extern DeviceType gResetCounterType;
extern int gResetCount;

class CpuFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the board of the given kind; answerDebug: the x86 completes
  // every debugger command (else it never does).
  void OpenBoard(uint16_t kind, bool answerDebug = true);
  // The CPU unit, created from a "CPU" line, its device block the control
  // block (not started).
  Unit* MakeCpuUnit();
  void WriteBlock(const CpuControlBlock& block);
  CpuControlBlock ReadBlock();
  std::string ReadMemory(BoardAddress address, uint32_t count);
  void WriteMemory(BoardAddress address, const std::string& bytes);

  SimBoard* board() const { return sim_->board(); }

  TempDir dir_;
  std::unique_ptr<SimTestBoard> sim_;
  std::unique_ptr<TestWindow> frame_;
  HANDLE boardHandle_ = INVALID_HANDLE_VALUE;
};
