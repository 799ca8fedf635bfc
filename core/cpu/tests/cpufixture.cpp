/*
 * Sets up and clears away what a CPU unit test runs in: a simulated board, a test window as the
 * frame, and globals put back to known values. SetUp prepares the globals and the window. A test
 * then calls OpenBoard before the block and memory helpers, which reach x86 memory through the
 * board it creates. TearDown closes the board and deletes the units before the simulator and
 * window go.
 */
#include "core/cpu/tests/cpufixture.h"

#include <cstring>

#include "core/bringup/x86health.h"
#include "core/clock/clock.h"
#include "core/config/settings.h"
#include "core/cpu/cpudevice.h"
#include "core/cpu/runstate.h"
#include "core/framework/devicetable.h"
#include "core/program/exitstate.h"
#include "core/program/programstate.h"
#include "core/util/memory.h"
#include "testsupport/boardroad.h"
#include "testsupport/unitfixture.h"

int gResetCount;

namespace {

void CountReset(Controller*) { gResetCount++; }

// The x86's side of a debugger command: done at once.
void AnswerDebug(SimBoard* board, void*, const BoardEvent* event) {
  // Other events go unanswered. The done bit is ORed into the command word, so the command's own
  // bits stay beside it.
  if (event->code != EVENT_CPU_DEBUG || event->value != 1) return;
  BoardAddress word = FarToLinear(CpuBlockField(CONTROL_BLOCK, offsetof(CpuControlBlock, debugCommand)));
  uint16_t command;
  SimReadMemory(board, word, &command, 2);
  command |= DEBUG_DONE;
  SimWriteMemory(board, word, &command, 2);
}

}  // namespace

DeviceType gResetCounterType = {"Counter", DEVICE_KIND_CLOCK, nullptr, nullptr, nullptr, nullptr, CountReset, nullptr,
                                nullptr};
// The null entry ends the table: TearDown's loop stops there.
DeviceType* const gDeviceTypeTable[] = {&gCpuType, &gResetCounterType, nullptr};

void CpuFixture::SetUp() {
  // No x86 program beats here: the monitor's heartbeat test must not fire.
  ResetX86Health();
  gSettings.fatalX86Timeout = 3600000;
  frame_ = std::make_unique<TestWindow>();
  gProgram.frame = frame_->hwnd();
  gRun = RunState{};
  gExit.autoShutdown = 0;
  gResetCount = 0;
}

void CpuFixture::TearDown() {
  CloseBoardAndEndRequestThreads();
  for (DeviceType* const* row = gDeviceTypeTable; *row; row++) DeleteUnitsOf(*row);
  gRun = RunState{};
  // Cleared before frame_ is destroyed, so that gProgram holds no dead window handle.
  gProgram.frame = nullptr;
  sim_.reset();
  frame_.reset();
}

void CpuFixture::OpenBoard(uint16_t kind, bool answerDebug) {
  SimScenario scenario = SimDefaultScenario(kind);
  // The hook must be in the scenario before the board is built from it.
  if (answerDebug) scenario.firmware.EventPosted = AnswerDebug;
  sim_ = std::make_unique<SimTestBoard>(scenario, "Cpu");
  boardHandle_ = ::OpenBoard(sim_->name().c_str());
  // A failed assertion leaves only this method: the test body runs on, with the board's name and
  // kind not set.
  ASSERT_NE(boardHandle_, INVALID_HANDLE_VALUE);
  FreeMemory(gSettings.boardName);
  gSettings.boardName = DuplicateString(sim_->name().c_str());
  gClock.boardKind = kind;
}

Unit* CpuFixture::MakeCpuUnit() {
  Unit* unit = CreateFromLine(&gCpuType, "CPU = J11");
  unit->deviceBlock = CONTROL_BLOCK;
  unit->x86DeviceId = CPU_DEVICE_ID;
  return unit;
}

void CpuFixture::WriteBlock(const CpuControlBlock& block) {
  ASSERT_TRUE(SimWriteMemory(board(), FarToLinear(CONTROL_BLOCK), &block, sizeof block));
}

CpuControlBlock CpuFixture::ReadBlock() {
  CpuControlBlock block{};
  SimReadMemory(board(), FarToLinear(CONTROL_BLOCK), &block, sizeof block);
  return block;
}

std::string CpuFixture::ReadMemory(BoardAddress address, uint32_t count) {
  // Sized first, because the read fills the string's buffer in place.
  std::string bytes(count, '\0');
  SimReadMemory(board(), address, bytes.data(), count);
  return bytes;
}

void CpuFixture::WriteMemory(BoardAddress address, const std::string& bytes) {
  SimWriteMemory(board(), address, bytes.data(), static_cast<uint32_t>(bytes.size()));
}
