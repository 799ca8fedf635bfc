// The CPU device type on the simulated board: its line, its images, its
// requests, and the halt, continue and reboot operations.
#include <gtest/gtest.h>

#include <cstring>

#include "core/board/boardmemory.h"
#include "core/config/settings.h"
#include "core/cpu/boardmonitor.h"
#include "core/cpu/cpudevice.h"
#include "core/cpu/debuggerlink.h"
#include "core/cpu/j11control.h"
#include "core/cpu/runstate.h"
#include "core/framework/requests.h"
#include "core/log/buslog.h"
#include "core/program/exitstate.h"
#include "core/program/framemessages.h"
#include "core/cpu/tests/cpufixture.h"
#include "core/util/memory.h"
#include "sim/board/simboard.h"
#include "testsupport/unitfixture.h"

namespace {

// Byte i is seed + 7 * i, cut to eight bits: seed 1 gives 1, 8, 15. The sequence repeats only
// after 256 bytes and two different seeds differ at every position, so a shifted, stale or partly
// copied image fails the comparison.
std::string Pattern(size_t size, uint8_t seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

// The setting owns its string: the old one is freed and a duplicate stored, so a setting must hold
// something FreeMemory accepts and not a literal.
void SetFile(char** setting, const std::string& path) {
  FreeMemory(*setting);
  *setting = DuplicateString(path.c_str());
}

// A control block with both images marked writable and both panel features present. A size of 0 KB
// makes CpuStart leave that image out. The braces zero everything else, so the changed words start
// at 0 and CpuDelete writes nothing back until a test sets them.
CpuControlBlock Block(uint16_t promKb, uint16_t eepromKb) {
  CpuControlBlock block{};
  block.promSizeKb = promKb;
  block.promWritable = 1;
  block.promContents = PROM_CONTENTS;
  block.eepromSizeKb = eepromKb;
  block.eepromWritable = 1;
  block.eepromContents = EEPROM_CONTENTS;
  block.panelFeatures = PANEL_SWITCHES_LIGHTS | PANEL_LEDS;
  return block;
}

// Taking the events empties the board's list, so events with other codes are lost to a later call.
std::vector<BoardEvent> Events(SimBoard* board, uint16_t code) {
  std::vector<BoardEvent> found;
  for (const BoardEvent& event : SimTakeEvents(board))
    if (event.code == code) found.push_back(event);
  return found;
}

using Cpu = CpuFixture;

}  // namespace

TEST(CpuLine, TakesNoOptionsAndOnlyOnce) {
  // The last line of a case must fail and the lines before it must succeed. In the third case the
  // duplicate is reported rather than the bad option, because CpuCreate looks for an existing unit
  // before it rejects an option.
  struct Case {
    std::vector<const char*> lines;
    HookCall::Kind kind;
    const char* message;
  } cases[] = {
      {{"CPU /X:1 = J11"}, HookCall::CONFIG, "Invalid option"},
      {{"CPU = J11", "CPU = J11"}, HookCall::CONFIG, "CPU already defined"},
      {{"CPU = J11", "CPU /X:1 = J11"}, HookCall::CONFIG, "CPU already defined"},
  };
  for (const Case& c : cases) {
    // CpuCreate knows a second CPU line by gRun.cpuUnit. Left over from the second case, it would
    // make the third case fail on its first line already.
    gRun = RunState{};
    // Runs zero times for a case of one line and once for a case of two.
    for (size_t i = 0; i + 1 < c.lines.size(); i++) ASSERT_NE(CreateFromLine(&gCpuType, c.lines[i]), nullptr);
    HookCall call = ExpectHook([&] { CreateFromLine(&gCpuType, c.lines.back()); });
    EXPECT_EQ(call.kind, c.kind) << c.lines.back();
    EXPECT_EQ(call.message, c.message) << c.lines.back();
    DeleteUnitsOf(&gCpuType);
  }
  gRun = RunState{};
}

// An EEPROM file that cannot be opened for writing (here one that another
// program holds for reading only) is loaded, and marked not writable.
TEST_F(Cpu, StartLoadsThePromAndAnUnwritableEepromMarkedNotWritable) {
  OpenBoard(5);
  std::string prom = Pattern(1024, 1), eeprom = Pattern(2048, 9);
  SetFile(&gSettings.prmFile, dir_.Write("IMAGE.PRM", prom));
  SetFile(&gSettings.eepFile, dir_.Write("IMAGE.EEP", eeprom));
  // Sharing for reading only makes CanOpenForWriting fail, since it asks for write access.
  // CpuStart then clears eepromWritable before LoadImage reads that word, so the image is loaded
  // as not writable and the start still succeeds.
  HANDLE reader = CreateFileA(gSettings.eepFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  Unit* unit = MakeCpuUnit();
  WriteBlock(Block(1, 2));
  gCpuType.Start(unit);
  EXPECT_EQ(ReadMemory(FarToLinear(PROM_CONTENTS), 1024), prom);
  EXPECT_EQ(ReadMemory(FarToLinear(EEPROM_CONTENTS), 2048), eeprom);
  EXPECT_EQ(ReadBlock().eepromWritable, 0);
  // Only the EEPROM is tried for writing beforehand; the PROM's word stays as the block had it.
  EXPECT_EQ(ReadBlock().promWritable, 1);
  EXPECT_EQ(gRun.panelFeatures, PANEL_SWITCHES_LIGHTS | PANEL_LEDS);
  CloseHandle(reader);
}

TEST_F(Cpu, ImagesLargerThanTheirSpaceEndStartUp) {
  OpenBoard(5);
  // A size of 1 KB allows 1 * 1024 = 1024 bytes. The PROM file has twice that; the EEPROM file, at
  // 1025, is a single byte over and so tests the edge of the limit.
  SetFile(&gSettings.prmFile, dir_.Write("BIG.PRM", Pattern(2048, 1)));
  SetFile(&gSettings.eepFile, dir_.Write("BIG.EEP", Pattern(1025, 2)));
  Unit* unit = MakeCpuUnit();
  WriteBlock(Block(1, 0));
  HookCall prom = ExpectHook([&] { gCpuType.Start(unit); });
  EXPECT_EQ(prom.message, "/PROM error: Size of " + std::string(gSettings.prmFile) + " (2048) exceeds limit of 1024");
  // With a PROM size of 0 the second start skips the PROM, which would fail again, and gets as far
  // as the EEPROM.
  WriteBlock(Block(0, 1));
  HookCall eeprom = ExpectHook([&] { gCpuType.Start(unit); });
  EXPECT_EQ(eeprom.message,
            "/EEPROM error: Size of " + std::string(gSettings.eepFile) + " (1025) exceeds limit of 1024");
}

TEST_F(Cpu, DeleteWritesBackOnlyTheImagesThePdp11Changed) {
  OpenBoard(5);
  SetFile(&gSettings.prmFile, dir_.Write("KEEP.PRM", Pattern(1024, 1)));
  SetFile(&gSettings.eepFile, dir_.Write("KEEP.EEP", Pattern(1024, 2)));
  Unit* unit = MakeCpuUnit();
  WriteBlock(Block(1, 1));
  gCpuType.Start(unit);
  // The write time also catches a rewrite with unchanged bytes, which comparing the contents would
  // miss.
  FILETIME before;
  HANDLE file = CreateFileA(gSettings.eepFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  GetFileTime(file, nullptr, nullptr, &before);
  CloseHandle(file);

  std::string changed = Pattern(1024, 77);
  WriteMemory(FarToLinear(PROM_CONTENTS), changed);
  WriteMemory(FarToLinear(EEPROM_CONTENTS), Pattern(1024, 78));  // written, but not marked changed
  CpuControlBlock block = ReadBlock();
  // CpuDelete goes by the changed words alone: the PROM's is now 1, while the EEPROM's stays 0
  // although its memory no longer matches the file.
  block.promChanged = 1;
  WriteBlock(block);
  // The system time may advance in steps of some 16 ms; the pause makes sure that a rewrite would
  // get a later time than the one noted.
  Sleep(20);
  gCpuType.Delete(unit);

  EXPECT_EQ(TempDir::Read(gSettings.prmFile), changed);
  EXPECT_EQ(TempDir::Read(gSettings.eepFile), Pattern(1024, 2));
  FILETIME after;
  file = CreateFileA(gSettings.eepFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  GetFileTime(file, nullptr, nullptr, &after);
  CloseHandle(file);
  EXPECT_EQ(CompareFileTime(&before, &after), 0);
}

// Write-back keeps an image's attributes, and reaches an image that another
// program holds open (for reading, letting others write) by writing over it.
TEST_F(Cpu, WriteBackKeepsAttributesAndReachesAnImageHeldOpen) {
  OpenBoard(5);
  SetFile(&gSettings.prmFile, dir_.Write("HIDDEN.PRM", Pattern(1024, 1)));
  SetFile(&gSettings.eepFile, dir_.Write("HELD.EEP", Pattern(1024, 2)));
  // A newly made temporary file is not hidden, so the attribute survives only if the replacement
  // carries it over.
  ASSERT_TRUE(SetFileAttributesA(gSettings.prmFile, FILE_ATTRIBUTE_HIDDEN));
  Unit* unit = MakeCpuUnit();
  WriteBlock(Block(1, 1));
  gCpuType.Start(unit);
  WriteMemory(FarToLinear(PROM_CONTENTS), Pattern(1024, 77));
  WriteMemory(FarToLinear(EEPROM_CONTENTS), Pattern(1024, 78));
  CpuControlBlock block = ReadBlock();
  block.promChanged = 1;
  block.eepromChanged = 1;
  WriteBlock(block);
  // Opened after the start and held throughout the write-back. Without FILE_SHARE_DELETE the file
  // cannot be replaced, so SaveBoardImage falls back to WriteImageInPlace, which FILE_SHARE_WRITE
  // lets through.
  HANDLE reader = CreateFileA(gSettings.eepFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  gCpuType.Delete(unit);
  CloseHandle(reader);
  EXPECT_EQ(TempDir::Read(gSettings.prmFile), Pattern(1024, 77));
  EXPECT_NE(GetFileAttributesA(gSettings.prmFile) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(TempDir::Read(gSettings.eepFile), Pattern(1024, 78));
  WIN32_FIND_DATAA found;
  // The search fails when nothing matches, which is the wanted result: the PROM's temporary file
  // has taken the image's place, and the EEPROM's was deleted before the fallback.
  HANDLE search = FindFirstFileA(dir_.File("*.tmp").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary file stayed: " << found.cFileName;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

// A write-back that fails on the way leaves the old image whole.
TEST_F(Cpu, AFailedWriteBackLeavesTheImageAsItWas) {
  OpenBoard(5);
  std::string original = Pattern(1024, 5);
  SetFile(&gSettings.prmFile, dir_.Write("FAIL.PRM", original));
  Unit* unit = MakeCpuUnit();
  WriteBlock(Block(1, 0));
  gCpuType.Start(unit);
  CpuControlBlock block = ReadBlock();
  block.promChanged = 1;
  WriteBlock(block);
  // Board memory stops answering half-way through the image.
  SimInject(board(), SimInjection{IOCTL_READMEMORY, FarToLinear(PROM_CONTENTS) + 512, ERROR_GEN_FAILURE});
  // The read fails at byte 512 of 1024, so SaveBoardMemory returns an error. SaveBoardImage then
  // deletes the temporary file and returns without trying the write in place, and the image is
  // never opened for writing.
  gCpuType.Delete(unit);
  EXPECT_EQ(TempDir::Read(gSettings.prmFile), original);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(dir_.File("*.tmp").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary file stayed: " << found.cFileName;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

TEST_F(Cpu, RunStateReportsReachTheFrameAndTheHaltedEvent) {
  OpenBoard(5);
  Unit* unit = MakeCpuUnit();
  // Auto-reset and initially unset: the successful wait below uses up the signal, so the second
  // wait shows whether the running report set the event again.
  gDebuggerLink.haltedEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  gRun.tracing = 1;
  // Only the low 16 bits count: 0x10001 & 0xFFFF is 1, so halted. The bit above them must not
  // matter, or the second report would read as a halt too.
  UnitRequest halted{unit->physicalIndex, REQUEST_CPU_RUNSTATE, 0x10001};
  gCpuType.Request(unit, &halted);
  EXPECT_TRUE(IsJ11Halted());
  EXPECT_EQ(WaitForSingleObject(gDebuggerLink.haltedEvent, 0), WAIT_OBJECT_0);
  UnitRequest running{unit->physicalIndex, REQUEST_CPU_RUNSTATE, 0x10000};  // low 16 bits 0
  gCpuType.Request(unit, &running);
  EXPECT_FALSE(IsJ11Halted());
  EXPECT_EQ(WaitForSingleObject(gDebuggerLink.haltedEvent, 0), WAIT_TIMEOUT);
  // Posting only queues a message, so the test waits until both have arrived before it compares
  // them.
  ASSERT_TRUE(frame_->WaitForMessages(2));
  EXPECT_EQ(frame_->Messages(), (std::vector<UINT>{WM_RUNSTATE, WM_RUNSTATE}));
  CloseHandle(gDebuggerLink.haltedEvent);
}

TEST_F(Cpu, ShutdownRequestMarksAnAutomaticShutdownForTheGuiThread) {
  OpenBoard(5);
  Unit* unit = MakeCpuUnit();
  UnitRequest shutdown{unit->physicalIndex, REQUEST_CPU_SHUTDOWN, 0};
  gCpuType.Request(unit, &shutdown);
  // Set before the message is posted, so the GUI thread finds it when it handles WM_AUTOSHUTDOWN.
  EXPECT_EQ(gExit.autoShutdown, 1);
  ASSERT_TRUE(frame_->WaitForMessages(1));
  EXPECT_EQ(frame_->Messages(), (std::vector<UINT>{WM_AUTOSHUTDOWN}));
}

TEST_F(Cpu, BusResetResetsEveryController) {
  OpenBoard(5);
  Unit* unit = MakeCpuUnit();
  CreateController(&gResetCounterType, nullptr);
  CreateController(&gResetCounterType, nullptr);
  UnitRequest reset{unit->physicalIndex, REQUEST_CPU_BUSRESET, 0};
  gCpuType.Request(unit, &reset);
  // With two controllers, a reset that stopped after the first would leave the count at 1.
  EXPECT_EQ(gResetCount, 2);
}

namespace {

CpuDateTime gClockNow;
CpuDateTime gClockSet;
int gClockSets;

// Reads come from gClockNow; a set is noted in gClockSet, counted and reported as successful.
// HostClock holds plain function pointers, to which only lambdas without captures convert, so the
// state has to live in globals.
const HostClock kFakeClock = {
    [](CpuDateTime* out) { *out = gClockNow; },
    [](const CpuDateTime& time) {
      gClockSet = time;
      gClockSets++;
      return true;
    },
};

// Puts the fake clock in place for the object's lifetime. The destructor restores the former clock
// even when a failed ASSERT leaves the test early, so later tests do not run on the fake one.
class FakeClock {
 public:
  FakeClock() : saved_(gHostClock) {
    gHostClock = &kFakeClock;
    gClockSets = 0;
  }
  ~FakeClock() { gHostClock = saved_; }

 private:
  const HostClock* saved_;
};

}  // namespace

TEST_F(Cpu, TimeRequestsSetAndReadTheHostClockAndReportDone) {
  OpenBoard(5);
  Unit* unit = MakeCpuUnit();
  FakeClock clock;
  constexpr FarPointer RECORD = MakeFarPointer(0x4000, 0x10);
  // The done word 0xFFFF, four bytes SetTime does not read, then from +6 the BCD bytes for 50
  // hundredths, 0 seconds, 30 minutes, 12 hours, day 4 (Thursday), 31, 12 and 98. The explicit
  // length of 14 is needed because the string would otherwise end at the first zero byte.
  WriteMemory(FarToLinear(RECORD), std::string("\xFF\xFF\0\0\0\0\x50\x00\x30\x12\x04\x31\x12\x98", 14));
  UnitRequest set{unit->physicalIndex, REQUEST_CPU_SETTIME, RECORD};
  gCpuType.Request(unit, &set);
  // Stops here if the clock was not set exactly once, as the fields below would then mean nothing.
  ASSERT_EQ(gClockSets, 1);
  EXPECT_EQ(gClockSet.year, 1998);
  EXPECT_EQ(gClockSet.month, 12);
  EXPECT_EQ(gClockSet.day, 31);
  EXPECT_EQ(gClockSet.dayOfWeek, 4);
  EXPECT_EQ(gClockSet.hour, 12);
  EXPECT_EQ(gClockSet.minute, 30);
  EXPECT_EQ(gClockSet.milliseconds, 500);
  // SetTime clears the done word only after setting the clock.
  EXPECT_EQ(ReadMemory(FarToLinear(RECORD), 2), std::string("\0\0", 2));

  // Covers both conversions that are not plain BCD: Sunday goes from 0 to 7, and 459 ms become 45
  // hundredths.
  gClockNow = CpuDateTime{2005, 7, 0, 3, 9, 8, 7, 459};  // Sunday
  // Only the done word is written anew. The eight bytes from +6 still hold the earlier time, and
  // each differs from the one expected now, so a byte GetTime left out would show.
  WriteMemory(FarToLinear(RECORD), "\xFF\xFF");
  UnitRequest get{unit->physicalIndex, REQUEST_CPU_GETTIME, RECORD};
  gCpuType.Request(unit, &get);
  EXPECT_EQ(ReadMemory(FarToLinear(RECORD) + 6, 8), std::string("\x45\x07\x08\x09\x07\x03\x07\x05", 8));
  EXPECT_EQ(ReadMemory(FarToLinear(RECORD), 2), std::string("\0\0", 2));
}

TEST_F(Cpu, LogRequestCopiesBoardMemoryToTheBusLogAndAnswers) {
  OpenBoard(5);
  Unit* unit = MakeCpuUnit();
  std::string logPath = dir_.File("BUS.LOG");
  ASSERT_TRUE(BusLogOpen(logPath.c_str()));
  constexpr FarPointer DESCRIPTOR = MakeFarPointer(0x4000, 0x20);
  constexpr FarPointer DATA = MakeFarPointer(0x4100, 0x04);
  // The layout LogBoardMemory reads: the count as a little-endian word, here 5, then at +2 the far
  // pointer to the data, copied byte for byte.
  std::string descriptor("\x05\x00", 2);
  descriptor += std::string(reinterpret_cast<const char*>(&DATA), 4);
  WriteMemory(FarToLinear(DESCRIPTOR), descriptor);
  // Longer than the count of 5, so the log shows whether copying stops there.
  WriteMemory(FarToLinear(DATA), "HELLO, BUS");
  UnitRequest log{unit->physicalIndex, REQUEST_CPU_LOG, DESCRIPTOR};
  gCpuType.Request(unit, &log);
  BusLogClose();
  EXPECT_EQ(TempDir::Read(logPath), "HELLO");
  std::vector<BoardEvent> events = Events(board(), EVENT_CPU_LOG);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].deviceId, CPU_DEVICE_ID);
  // The answer carries the descriptor's address, not that of the data.
  EXPECT_EQ(events[0].value, DESCRIPTOR);
}

TEST_F(Cpu, HaltContinueAndRebootGoToTheX86) {
  for (uint16_t kind : {5, 1}) {
    SCOPED_TRACE(kind);
    OpenBoard(kind);
    MakeCpuUnit();
    WriteBlock(Block(0, 0));
    // CpuStart, which normally sets this, is not called here; CpuDebugCommand finds its words
    // through it.
    gRun.controlBlock = CONTROL_BLOCK;
    HaltJ11();
    EXPECT_EQ(gRun.haltCountdown, 101);
    // No report arrives in this test, so the flag is set by hand; while it is 0, ContinueJ11
    // returns without doing anything.
    gRun.halted = 1;
    HaltJ11();  // halted already: nothing
    ContinueJ11();
    EXPECT_EQ(gRun.continueCountdown, 101);
    std::vector<BoardEvent> events = SimTakeEvents(board());
    // Kind 1 ends the debugger's access with an event; the others run the
    // continue command through the control block.
    std::vector<std::pair<uint16_t, uint32_t>> expected = {
        {EVENT_CPU_HALT, 1}, {EVENT_CPU_HALT, 0}, {EVENT_CPU_DEBUG, kind == 1 ? 0u : 1u}};
    // A second halt event from the repeated HaltJ11 would make this four instead of three.
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < events.size(); i++) {
      EXPECT_EQ(events[i].deviceId, CPU_DEVICE_ID);
      EXPECT_EQ(events[i].code, expected[i].first);
      EXPECT_EQ(events[i].value, expected[i].second);
    }
    if (kind != 1) {
      // The simulated x86 has added the done bit to the command: 0 | 0x8000.
      EXPECT_EQ(ReadBlock().debugCommand, DEBUG_CONTINUE | DEBUG_DONE);
    }

    std::string image = Pattern(4096, 3);
    SetFile(&gSettings.j11File, dir_.Write("BOOT.J11", image));
    RebootJ11();
    EXPECT_EQ(ReadMemory(J11_MEMORY_BASE, 4096), image);
    events = SimTakeEvents(board());
    // RebootJ11 sends the release first and the boot second; no debugger is linked, so it takes
    // the direct way.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, EVENT_CPU_HALT);
    EXPECT_EQ(events[0].value, 0u);
    EXPECT_EQ(events[1].code, EVENT_CPU_BOOT);
    // Gives the next board kind a fresh fixture. The framework's own TearDown after the test then
    // matches the last SetUp.
    TearDown();
    SetUp();
  }
}

TEST_F(Cpu, AContinueTheX86NeverAnswersEndsTheProgram) {
  // With false the simulated x86 does not set the done bit, so CpuDebugCommand polls until more
  // than 100 ms have passed and ends the program.
  OpenBoard(5, false);
  MakeCpuUnit();
  gRun.controlBlock = CONTROL_BLOCK;
  gRun.halted = 1;
  HookCall call = ExpectHook([] { ContinueJ11(); });
  // Searching backwards from position 0 matches only at the start of the message. The poll count
  // and the time differ from run to run, so only the fixed text around them is checked.
  EXPECT_EQ(call.message.rfind("Timeout waiting for ODT output: ", 0), 0u) << call.message;
  EXPECT_NE(call.message.find(" cycles in "), std::string::npos) << call.message;
}

TEST_F(Cpu, PanelRegistersFollowTheFeatureWord) {
  OpenBoard(5);
  MakeCpuUnit();
  gRun.controlBlock = CONTROL_BLOCK;
  // The block holds the same three nonzero values in each case and only the feature word changes,
  // so an expected 0 means that the register was withheld, not that it was empty.
  struct Case {
    uint16_t features;
    uint16_t leds, lights, switches;
    bool switchesWritten;
  } cases[] = {
      {0, 0, 0, 0, false},
      {PANEL_LEDS, 0123, 0, 0, false},
      {PANEL_SWITCHES_LIGHTS, 0, 0177777, 012345, true},
  };
  for (const Case& c : cases) {
    CpuControlBlock block{};
    block.leds = 0123;
    block.lights = 0177777;
    block.switches = 012345;
    WriteBlock(block);
    // The panel functions test this copy and not the block's own feature word, which is 0 here.
    gRun.panelFeatures = c.features;
    EXPECT_EQ(ReadLeds(), c.leds);
    EXPECT_EQ(ReadLights(), c.lights);
    EXPECT_EQ(ReadSwitches(), c.switches);
    WriteSwitches(07);
    // Read from board memory rather than through ReadSwitches, which would return 0 without the
    // feature and hide a write that got through.
    EXPECT_EQ(ReadBlock().switches, c.switchesWritten ? 07 : 012345);
  }
}

TEST_F(Cpu, MonitorEndsTheProgramOnAFaultAndOnUnconfirmedHaltsAndContinues) {
  OpenBoard(5);
  BoardMonitorPass();  // a sound board: nothing
  SimSetFault(board(), 1);
  EXPECT_EQ(ExpectHook([] { BoardMonitorPass(); }).message, "Bitslice Microcode/SAGE parity error detected");
  // A pass checks the fault first, so one left standing would hide the countdown messages expected
  // below.
  SimSetFault(board(), 0);

  struct Case {
    bool haltAsked;
    const char* message;
  } cases[] = {{true, "Unable to halt J11 processor"}, {false, "Unable to continue J11 processor"}};
  for (const Case& c : cases) {
    // The opposite of the state asked for, so the countdown keeps running.
    gRun.halted = c.haltAsked ? 0 : 1;
    (c.haltAsked ? gRun.haltCountdown : gRun.continueCountdown) = 101;
    // Each pass takes one off: 101 is down to 1 after 100 passes, and the next pass reaches 0 and
    // ends the program. At one pass every 10 ms that is about a second.
    for (int tick = 1; tick <= 100; tick++) BoardMonitorPass();
    EXPECT_EQ(ExpectHook([] { BoardMonitorPass(); }).message, c.message);
    // Confirmed in time: the countdown stops.
    (c.haltAsked ? gRun.haltCountdown : gRun.continueCountdown) = 101;
    // Takes the countdown from 101 to 100; once the state is reached, the following pass sets it
    // to 0 instead of 99.
    BoardMonitorPass();
    gRun.halted = c.haltAsked ? 1 : 0;
    BoardMonitorPass();
    EXPECT_EQ(gRun.haltCountdown, 0);
    EXPECT_EQ(gRun.continueCountdown, 0);
  }
}

// A halt at once followed by a continue, before the monitor looked: the
// reports end both waits, and the monitor finds nothing to complain of.
TEST_F(Cpu, AHaltAndAContinueInQuickSuccessionLeaveNoWaitRunning) {
  OpenBoard(5);
  Unit* unit = MakeCpuUnit();
  WriteBlock(Block(0, 0));
  gRun.controlBlock = CONTROL_BLOCK;
  HaltJ11();
  UnitRequest halted{unit->physicalIndex, REQUEST_CPU_RUNSTATE, 1};
  // This report must clear haltCountdown itself. By the monitor's first pass the J11 is running
  // again, so a countdown still active would look like a halt that never came.
  gCpuType.Request(unit, &halted);
  ContinueJ11();
  UnitRequest running{unit->physicalIndex, REQUEST_CPU_RUNSTATE, 0};
  gCpuType.Request(unit, &running);
  // More passes than the 101 of either countdown, so one left running would end the program inside
  // this loop.
  for (int tick = 0; tick < 150; tick++) BoardMonitorPass();
  EXPECT_EQ(gRun.haltCountdown, 0);
  EXPECT_EQ(gRun.continueCountdown, 0);
}
