/*
 * Runs console units against a simulated board, with the test playing the machine at the other end
 * of their rings. SetUp builds and opens the board and gives the global hooks and settings known
 * values; MakeCon and MakeOdt then create a unit, write its device block and start it. Output and
 * TakeInput move bytes through the simulator's side of the rings, and Request raises the requests
 * that get them served. Much of this state is global, so TearDown closes the board, ends the
 * threads and clears what the next test must not inherit.
 */
#include "console/units/tests/consolefixture.h"

#include <cstring>

#include "console/gui/consolehost.h"
#include "console/gui/consoleoptions.h"
#include "console/gui/properties.h"
#include "console/terminal/termconfig.h"
#include "console/terminal/vt100cnf.h"
#include "console/units/odt.h"
#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"
#include "core/bringup/devicepass.h"
#include "core/config/settings.h"
#include "core/framework/devicetable.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/util/memory.h"
#include "sim/board/simstate.h"
#include "testsupport/boardroad.h"
#include "testsupport/unitfixture.h"

volatile LONG ConsoleUnitTest::beeps_;

// The test programs' device-type table: the console types alone.
DeviceType* const gDeviceTypeTable[] = {&gConDeviceType, &gOdtDeviceType, nullptr};

namespace {

constexpr uint16_t BLOCK_SEGMENT = 0x3000;  // one 4 KB area per unit from here
// The output ring starts at RINGS and the input ring follows it directly: with 256 bytes each they
// take 0x100-0x1FF and 0x200-0x2FF. Both fit the 4 KB area up to 1920 bytes each.
constexpr uint16_t OUTPUT_HEADER = 0x20, INPUT_HEADER = 0x40, RINGS = 0x100;

// The increment is atomic, so beeps made on different threads are all counted.
void CountBeep() { InterlockedIncrement(&ConsoleUnitTest::beeps_); }

// Key maps every test's terminals share: the cursor keys of a VT100.
void LoadTestTerminalConfig(const TempDir& dir) {
  // The key map is global and outlives a test, so the first test loads it and later ones return
  // here.
  if (gTerminalConfig.loaded) return;
  std::string path = dir.Write("VT100.CNF",
                               "KEY UP = 033 \"[A\"\n"
                               "KEY DOWN = 033 \"[B\"\n"
                               "KEY F1 = 033 \"OP\"\n");
  LoadTerminalConfig(path.c_str());
}

}  // namespace

void ConsoleUnitTest::SetUp() {
  gRequestThreadBody = GuardedRequestThreadBody;
  // OpenBoard finds the board by name, so the simulated one must exist first. If the assert below
  // fails, SetUp returns early and TearDown still runs, with frame_ null.
  sim_ = new SimTestBoard(SimDefaultScenario(2), "Con");
  ASSERT_NE(OpenBoard(sim_->name().c_str()), INVALID_HANDLE_VALUE);
  SetTestBoardName(sim_->name().c_str());
  gSettings.startTime = {};
  // tm_year counts from 1900 and tm_mon from 0, so month 5 is June.
  gSettings.startTime.tm_year = 126;
  gSettings.startTime.tm_mon = 5;
  gSettings.startTime.tm_mday = 1;
  gSettings.startTime.tm_hour = 14;
  gSettings.startTime.tm_min = 5;
  LoadTestTerminalConfig(dir_);
  beeps_ = 0;
  gConsoleBeepSound = CountBeep;
  gProperties.beepOnError = 1;
  gProperties.beepOnBell = 1;
  frame_ = new TestWindow();
  gConsoleHost = {};
  gConsoleHost.frame = frame_->hwnd();
}

// The order matters: the threads end before the units they serve are deleted, and the simulated
// board goes only after the host has closed it.
void ConsoleUnitTest::TearDown() {
  CloseBoardAndEndRequestThreads();
  for (DeviceType* type : {&gConDeviceType, &gOdtDeviceType}) DeleteUnitsOf(type);
  gOdtConsole = nullptr;
  gOdtUnitDefined = false;
  gDebuggerLink = {};
  gConsoleHost = {};
  delete frame_;
  delete sim_;
  SetTestBoardName(nullptr);
}

Unit* ConsoleUnitTest::Create(DeviceType* type, const std::string& line) {
  return CreateFromLine(type, line);
}

void ConsoleUnitTest::LayOut(Unit* unit, uint16_t ringSize, uint16_t flags) {
  // Each unit moves on by 0x100 paragraphs: the first block lies at linear 0x30000, the second at
  // 0x31000.
  uint16_t segment = static_cast<uint16_t>(BLOCK_SEGMENT + 0x100 * blocks_++);
  FarPointer block = MakeFarPointer(segment, 0);
  FarPointer output = MakeFarPointer(segment, OUTPUT_HEADER), input = MakeFarPointer(segment, INPUT_HEADER);
  SimWriteChannelHeader(board(), output, MakeFarPointer(segment, RINGS), ringSize, 0);
  SimWriteChannelHeader(board(), input, MakeFarPointer(segment, static_cast<uint16_t>(RINGS + ringSize)), ringSize, 0);
  // The block holds the output header pointer at 0, the input header pointer at 4 and the flags at
  // 12; bytes 8-11 stay zero.
  uint8_t bytes[14] = {};
  memcpy(bytes + 0, &output, 4);
  memcpy(bytes + 4, &input, 4);
  memcpy(bytes + 12, &flags, 2);
  SimWriteMemory(board(), FarToLinear(block), bytes, sizeof bytes);
  unit->deviceBlock = block;
  unit->x86DeviceId = static_cast<uint16_t>(unit->physicalIndex + 1);
}

Console* ConsoleUnitTest::MakeCon(const std::string& line, uint16_t ringSize, uint16_t flags) {
  Unit* unit = Create(&gConDeviceType, line);
  // Drain waits for this many threads to be idle, so the count must match the CON units started.
  requestThreads_++;
  LayOut(unit, ringSize, flags);
  gConDeviceType.Start(unit);
  return ConsoleOf(unit);
}

Console* ConsoleUnitTest::MakeOdt(const std::string& line, uint16_t ringSize) {
  Unit* unit = Create(&gOdtDeviceType, line);
  LayOut(unit, ringSize, 0);
  gOdtDeviceType.Start(unit);
  return ConsoleOf(unit);
}

HookCall ConsoleUnitTest::CreateFails(DeviceType* type, const std::string& line) {
  return ExpectHook([&] { Create(type, line); });
}

FarPointer ConsoleUnitTest::OutputHeader(Console* console) const { return console->outputChannel->header; }

FarPointer ConsoleUnitTest::InputHeader(Console* console) const { return console->inputChannel->header; }

void ConsoleUnitTest::Request(Console* console, uint16_t code, uint32_t argument) {
  // A failed assert leaves only this function; the calling test runs on.
  ASSERT_TRUE(SimRaiseRequest(board(), {console->unit->physicalIndex, code, argument}));
}

// Puts what fits, then retries every millisecond while the ring is full. There is no time limit,
// so text longer than the free room needs a reader at work meanwhile.
void ConsoleUnitTest::Output(Console* console, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    uint32_t put = SimRingPut(board(), OutputHeader(console), bytes.data() + done,
                              static_cast<uint32_t>(bytes.size() - done));
    if (put) {
      done += put;
      // The debugger console's line is polled, never announced.
      if (!console->display.debugger) Request(console, REQUEST_LINE_OUTPUT);
    } else {
      Sleep(1);
    }
  }
}

// Takes at most 1024 bytes a call. An empty ring gives an empty string and raises no request.
std::string ConsoleUnitTest::TakeInput(Console* console, bool announce) {
  char bytes[1024];
  uint32_t n = SimRingTake(board(), InputHeader(console), bytes, nullptr, sizeof bytes);
  if (n && announce) Request(console, REQUEST_LINE_INPUT);
  return std::string(bytes, n);
}

bool ConsoleUnitTest::WaitFor(const std::function<bool()>& condition, uint32_t waitMs) {
  return WaitForCondition(condition, waitMs);
}

// The console argument is ignored: the wait covers the whole board.
void ConsoleUnitTest::Drain(Console*) {
  // Served when no request waits in a queue and every console's request
  // thread is back in its wait.
  EXPECT_TRUE(WaitForBoardDrained(board(), requestThreads_));
}

std::string ConsoleUnitTest::RowText(const TerminalScreen* screen, uint32_t row) {
  std::string text;
  for (uint32_t c = 0; c < screen->columns; c++) {
    uint16_t ch = screen->chars[row * screen->columns + c];
    text += ch < 0x100 ? static_cast<char>(ch) : '?';
  }
  // A row of blanks finds no last character and gives an empty string.
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}
