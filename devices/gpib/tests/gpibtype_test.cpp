// The NI-488 type on the request road under Wine: device lines and their
// options, the board probe, command blocks raised as the firmware raises
// them and served on the shared request thread, the driver's callbacks
// handed to the unit's notification thread, the monitor pipe, and Delete.
// The program's GPIB calls are bound to the bus model in this process.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "core/framework/devicetable.h"
#include "core/framework/requests.h"
#include "core/log/syserror.h"
#include "devices/disk/tests/roadtest.h"
#include "devices/gpib/gpibcalls.h"
#include "devices/gpib/gpibtype.h"
#include "devices/gpib/gpibunit.h"
#include "devices/gpib/tests/gpibbench.h"
#include "sim/gpib/gpibbus.h"
#include "core/pipes/pipeserver.h"
#include "testsupport/pipeclient.h"
#include "testsupport/waits.h"

DeviceType* const gDeviceTypeTable[] = {&gGpibType, nullptr};

namespace {

// Waits until the condition holds, looking every few milliseconds.
bool WaitUntil(const std::function<bool()>& condition) { return WaitForCondition(condition, HANG_WAIT_MS, 2); }

size_t CallsNamed(const char* prefix, size_t from) {
  const std::vector<std::string> calls = SimGpibCalls();
  size_t n = 0;
  for (size_t i = from; i < calls.size(); i++) n += calls[i].rfind(prefix, 0) == 0;
  return n;
}

// Until the bus has been quiet for a while: no call for 100 ms.
void WaitForQuiet() {
  size_t last = SIZE_MAX;
  while (last != SimGpibCalls().size()) {
    last = SimGpibCalls().size();
    SimGpibQuiet(5000);
    Sleep(100);
  }
}

void* ModelResolve(const char* name, uint32_t* error) {
  void* address = SimGpibExport(name);
  if (!address) *error = 127;
  return address;
}

constexpr BoardAddress DATA = J11_MEMORY_BASE + 0x10000;

class GpibLines : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    SimGpibReset();
    for (int b = 0; b < 4; b++) SimGpibSetBoard(b, true, 0);
    SimGpibAddInstrument({0, 5});
    GpibSetResolver(ModelResolve);
  }
  void TearDown() override {
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) gGpibType.Delete(*it);
    // Units whose Create ended in a fatal call (which ends the program).
    while (gGpibType.controllers && gGpibType.controllers->units) gGpibType.Delete(gGpibType.controllers->units);
    SimGpibSetLogSink(nullptr);
    SimGpibPersistentCallbacks(false);
    RoadTest::TearDown();
    SimGpibQuiet(5000);
  }
  // A line created and started as the device pass does, with the status
  // area the firmware's device block names.
  Unit* Start(const std::string& options) {
    Unit* unit = Create(&gGpibType, options);
    unit->x86DeviceId = static_cast<uint16_t>(0x100 + started_.size());
    unit->deviceBlock = MakeFarPointer(0x2000, static_cast<uint16_t>(0x40 * started_.size()));
    const uint32_t area = AreaOf(unit);
    SimWriteMemory(board(), FarToLinear(FarAdd(unit->deviceBlock, GPIB_BLOCK_STATUS_AREA)), &area, 4);
    gGpibType.Start(unit);
    started_.push_back(unit);
    return unit;
  }
  BoardAddress AreaOf(Unit* unit) { return 0x30000 + 0x10 * unit->physicalIndex; }
  GpibUnit* Record(Unit* unit) { return static_cast<GpibUnit*>(unit->privateRecord); }

  // A command block raised with GPIB_EXECUTE, not waited for; its address.
  FarPointer Raise(Unit* unit, uint16_t command, std::vector<uint16_t> parameters = {}, uint32_t count = 0) {
    const FarPointer at = MakeFarPointer(0x3000, static_cast<uint16_t>(0x20 * (raised_++ % 256)));
    BlockPacket p{};
    p.function = command;
    p.buffer = DATA;
    p.count = count;
    SimWriteMemory(board(), FarToLinear(at), &p, sizeof p);
    const uint16_t n = static_cast<uint16_t>(parameters.size());
    SimWriteMemory(board(), FarToLinear(unit->deviceBlock), &n, 2);
    for (uint16_t i = 0; i < n; i++)
      SimWriteMemory(board(), FarToLinear(FarAdd(unit->deviceBlock, 2 + 2 * i)), &parameters[i], 2);
    EXPECT_TRUE(SimRaiseRequest(board(), UnitRequest{unit->physicalIndex, REQUEST_GPIB_EXECUTE, at}));
    return at;
  }
  // Waits for the GPIB_DONE of the block at that address; the block as the
  // host wrote it back.
  BlockPacket WaitForDone(FarPointer at) {
    bool done = false;
    for (int waits = 0; !done && waits < 100 && SimWaitEvents(board(), 1, HANG_WAIT_MS); waits++) {
      for (const BoardEvent& e : SimTakeEvents(board())) {
        if (e.code == GPIB_EVENT_DONE && e.value == at && !done) done = true;
        else events.push_back(e);
      }
    }
    EXPECT_TRUE(done) << "no GPIB_DONE for the block at " << std::hex << at;
    BlockPacket back{};
    SimReadMemory(board(), FarToLinear(at), &back, sizeof back);
    return back;
  }
  // A command block raised with GPIB_EXECUTE; waits for its GPIB_DONE.
  BlockPacket Execute(Unit* unit, uint16_t command, std::vector<uint16_t> parameters = {}, uint32_t count = 0) {
    return WaitForDone(Raise(unit, command, parameters, count));
  }
  void TakeCharge(Unit* unit) {
    Execute(unit, C_INI);
    Execute(unit, C_STS, {Parameter(P_IML, 0x25)});
  }

  std::vector<BoardEvent> events;

 private:
  std::vector<Unit*> started_;
  uint32_t raised_ = 0;
};

TEST_F(GpibLines, LinesTakeConsecutiveBoardsUnderOneControllerUnlessIndexSaysOtherwise) {
  Unit* a = Start("/INDEX:0");
  Unit* b = Start("");
  EXPECT_EQ(Record(a)->boardIndex, 0u);
  EXPECT_EQ(Record(b)->boardIndex, 1u);
  EXPECT_EQ(a->number, 0);
  EXPECT_EQ(b->number, 1);
  EXPECT_EQ(a->controller, b->controller);
  Unit* c = Start("/INDEX:2");
  Unit* d = Start("");
  EXPECT_EQ(Record(c)->boardIndex, 2u);
  EXPECT_EQ(Record(d)->boardIndex, 3u);
}

TEST_F(GpibLines, OptionsAndTheirDefaults) {
  struct Case {
    const char* options;
    uint16_t timeout;
    uint32_t writeTime;
  } const cases[] = {
      {"/INDEX:0", 0, 1000},
      {"/INDEX:0 /SYNC:ON", 13, 1000},
      {"/INDEX:0 /SYNC:ON /TMO:0", 0, 1000},
      {"/INDEX:0 /TMO:17 /WRITETIME:infinite", 17, 0xFFFFFFFF},
      {"/INDEX:0 /WriteTime:250", 0, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Unit* unit = Create(&gGpibType, c.options);
    GpibUnit* g = Record(unit);
    EXPECT_EQ(g->timeout, c.timeout);
    EXPECT_EQ(g->pipeWriteTime, c.writeTime);
    EXPECT_EQ(g->spollTimeout, 11);
    EXPECT_EQ(g->pp2, 1u);
    EXPECT_EQ(g->timing, 1);
    EXPECT_EQ(g->secondaryAddress, 0u);
    gGpibType.Delete(unit);
  }
  Unit* unit = Create(&gGpibType, "/INDEX:1 /PAD:30 /SAD:126 /DEVICES:7FFFFFFF /TDQ:65535 /HSCL:15 /LOGDATA:ON");
  GpibUnit* g = Record(unit);
  EXPECT_EQ(g->primaryAddress, 30u);
  EXPECT_EQ(g->secondaryAddress, 126u);
  EXPECT_EQ(g->devicesMask, 0x7FFFFFFFu);
  EXPECT_EQ(g->delays[DELAY_TDQ], 65535);
  EXPECT_EQ(g->cableLength, 15);
  EXPECT_TRUE(g->logData);
  gGpibType.Delete(unit);
  for (const char* bad : {"/TMO:18", "/SAD:95", "/PAD:31", "/INDEX:4", "/READBUFFERSIZE:515", "/TIMING:0", "/COLOUR:RED"}) {
    SCOPED_TRACE(bad);
    HookCall call = ExpectHook([&] { Create(&gGpibType, bad); });
    EXPECT_EQ(call.kind, HookCall::CONFIG);
    if (std::string(bad) == "/COLOUR:RED") {
      EXPECT_EQ(call.message, "Invalid option");
    }
  }
}

TEST_F(GpibLines, ABoardThatDoesNotAnswerTheProbeEndsTheProgram) {
  SimGpibSetBoard(1, false);
  HookCall call = ExpectHook([&] { Create(&gGpibType, "/INDEX:1"); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, "\r\nPellix GPIB board 1: AT-GPIB/TNT not installed or configured wrong (ibstop ping)");
}

TEST_F(GpibLines, TheProbeTakesAStopThatEndedATransferForTheBoardsAnswer) {
  SimGpibInject({"ibstop", NI_EABO});
  EXPECT_EQ(Record(Start("/INDEX:0"))->boardIndex, 0u);
  SimGpibInject({"ibstop", NI_EARG});
  HookCall call = ExpectHook([&] { Create(&gGpibType, "/INDEX:1"); });
  EXPECT_EQ(call.message, "\r\nPellix GPIB board 1: bad argument to NI-488 driver (ibstop ping)");
}

TEST_F(GpibLines, AFifthLineGoesPastTheBoardsAndEndsTheProgram) {
  for (int i = 0; i < 4; i++) Start(i == 0 ? "/INDEX:0" : "");
  HookCall call = ExpectHook([&] { Create(&gGpibType, ""); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, "Unable to create manager on board 4");
}

TEST_F(GpibLines, WithoutTheLibraryTheFirstLineEndsTheProgram) {
  GpibSetResolver(GpibLibraryResolve);  // no GPIB-32.DLL beside the tests
  HookCall call = ExpectHook([&] { Create(&gGpibType, "/INDEX:0"); });
  EXPECT_EQ(call.message, "\r\nPellix GPIB board 0: NI-488.2 driver not installed or bad board index (ibstop ping)");
}

TEST_F(GpibLines, CommandBlocksTalkToAnInstrumentThroughTheRequestThreadAndTheCallbacks) {
  Unit* unit = Start("/INDEX:0");
  TakeCharge(unit);
  std::string text(600, '\0');
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('a' + i % 26);
  PutJ11(0x10000, text);
  BlockPacket back = Execute(unit, C_WLB, {Parameter(P_LAD, 0x25), Parameter(P_MOD, 0x08)}, 600);
  EXPECT_EQ(back.status + 0u, 1u);
  EXPECT_EQ(back.done + 0u, 600u);
  EXPECT_EQ(SimGpibInstrumentAt(0, 5).heard, text);
  SimGpibSetTalk(0, 5, "READY\n");
  back = Execute(unit, C_RLB, {Parameter(P_TAD, 0x45), Parameter(P_LAD, 0x20)}, 64);
  EXPECT_EQ(back.status + 0u, 2u) << "addressed";
  back = Execute(unit, C_RLB, {}, 64);
  EXPECT_EQ(back.status + 0u, 1u);
  EXPECT_EQ(back.done + 0u, 6u);
  EXPECT_EQ(GetJ11(0x10000, 6), "READY\n");
  EXPECT_EQ(Word(unit, GPIB_BLOCK_ERROR), 0x100);
  // The status area: in charge, standby after the data.
  uint16_t area[2] = {};
  SimReadMemory(board(), AreaOf(unit), area, 4);
  EXPECT_EQ(area[1], 3);
}

TEST_F(GpibLines, AWriteThatFailsWhenItEndsReachesTheBlockThroughTheCallback) {
  Unit* unit = Start("/INDEX:0");
  TakeCharge(unit);
  PutJ11(0x10000, "x");
  // Nobody listens at 10: the driver reports the failure to the callback.
  BlockPacket back = Execute(unit, C_WLB, {Parameter(P_LAD, 0x2A)}, 1);
  EXPECT_EQ(back.status + 0u, 7u);
  EXPECT_EQ(back.done + 0u, 0u);
  EXPECT_EQ(Word(unit, GPIB_BLOCK_ERROR), 12) << "ENOL";
}

TEST_F(GpibLines, AFailedTransfersLateReportReachesOnlyItsOwnBlock) {
  // The driver's thread delivers the report of a write that failed late:
  // before the PDP-11's abort of the block, between it and the next block,
  // or after the next block has started and its first transfer has ended.
  Unit* unit = Start("/INDEX:0");
  TakeCharge(unit);
  PutJ11(0x10000, "n");
  enum Late { BEFORE_ABORT, BEFORE_NEXT, AFTER_NEXT };
  for (Late late : {BEFORE_ABORT, BEFORE_NEXT, AFTER_NEXT}) {
    SCOPED_TRACE(late);
    const std::string heard = SimGpibInstrumentAt(0, 5).heard;
    SimGpibHoldAsync(true);
    // Nobody listens at 10: the write fails when it ends.
    const FarPointer a = Raise(unit, C_WLB, {Parameter(P_LAD, 0x2A)}, 1);
    ASSERT_TRUE(WaitUntil([] { return SimGpibBoard(0).asyncBusy; })) << "the addressing";
    ASSERT_TRUE(SimGpibCompleteAsync(0));
    ASSERT_TRUE(WaitUntil([] { return SimGpibBoard(0).asyncBusy && (SimGpibBoard(0).notifyMask & IBSTA_CMPL); }))
        << "the write, and the notification armed for it";
    SimGpibHoldCallbacks(true);
    ASSERT_TRUE(SimGpibCompleteAsync(0));
    if (late == BEFORE_ABORT) {
      SimGpibHoldCallbacks(false);
      EXPECT_EQ(WaitForDone(a).status + 0u, 7u);
      EXPECT_EQ(Word(unit, GPIB_BLOCK_ERROR), 12) << "ENOL";
    }
    ASSERT_TRUE(SimRaiseRequest(board(), UnitRequest{unit->physicalIndex, REQUEST_GPIB_EXECUTE, 0})) << "abort";
    EXPECT_EQ(WaitForDone(a).status + 0u, 12u);
    if (late == BEFORE_NEXT) {
      SimGpibHoldCallbacks(false);
      WaitForQuiet();
    }
    const FarPointer n = Raise(unit, C_WLB, {Parameter(P_LAD, 0x25)}, 1);
    ASSERT_TRUE(WaitUntil([] { return SimGpibBoard(0).asyncBusy; })) << "the next block's addressing";
    SimGpibHoldAsync(false);
    ASSERT_TRUE(SimGpibCompleteAsync(0));
    SimGpibHoldCallbacks(false);
    BlockPacket back = WaitForDone(n);
    EXPECT_EQ(back.status + 0u, 1u);
    EXPECT_EQ(back.done + 0u, 1u);
    EXPECT_EQ(SimGpibInstrumentAt(0, 5).heard, heard + "n");
    WaitForQuiet();
    for (const BoardEvent& e : SimTakeEvents(board())) {
      EXPECT_FALSE(e.code == GPIB_EVENT_DONE) << "a block answered again: " << std::hex << e.value;
    }
  }
}

TEST_F(GpibLines, TheMonitorPipeReceivesTypedRecordsOfAWrite) {
  const std::string name = "CorvanGpibMonitor" + std::to_string(GetCurrentProcessId());
  Unit* unit = Start("/INDEX:0 /PIPE:" + name);
  PipeClient client;
  ASSERT_TRUE(client.Open(name));
  ASSERT_TRUE(WaitUntil([&] { return Record(unit)->monitorPipe->connected != 0; }));
  TakeCharge(unit);
  PutJ11(0x10000, std::string(600, 'M'));
  EXPECT_EQ(Execute(unit, C_WLB, {Parameter(P_LAD, 0x25)}, 600).status + 0u, 1u);
  const std::string bytes = client.Read(4 + 2 + 4 + 512 + 4 + 88, HANG_WAIT_MS);
  ASSERT_EQ(bytes.size(), 4u + 2 + 4 + 512 + 4 + 88);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\0\0\x02\0\x3F\x25", 6));
  EXPECT_EQ(bytes.substr(6, 4), std::string("\x02\0\0\x02", 4));
  EXPECT_EQ(bytes.substr(10, 512), std::string(512, 'M'));
  EXPECT_EQ(bytes.substr(522, 4), std::string("\x02\0\x58\0", 4));
}

// A monitor pipe that cannot be made (its name served already) ends the
// program with the system's text for the error, or its number where the
// system has none.
TEST_F(GpibLines, AMonitorPipeThatCannotBeMadeNamesItsError) {
  const std::string name = "CorvanGpibTaken" + std::to_string(GetCurrentProcessId());
  uint32_t code = 0;
  NamedPipeServer* other = PipeServerCreate(name.c_str(), nullptr, &code, 0, 100, 16, 16, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(PipeServerCreate(name.c_str(), nullptr, &code, 0, 100, 16, 16, nullptr, nullptr), nullptr);
  char text[512];
  int index = 0;
  for (bool systemTexts : {true, false}) {
    std::optional<NoSystemErrorTexts> none;
    if (!systemTexts) none.emplace();
    const std::string reason =
        systemTexts ? std::string(SystemErrorMessage(code, text, sizeof text)) : "Error " + std::to_string(code);
    HookCall call = ExpectHook([&] { Start("/INDEX:" + std::to_string(index++) + " /PIPE:" + name); });
    EXPECT_EQ(call.kind, HookCall::CONFIG);
    EXPECT_EQ(call.message, "Unable to create pipe " + name + ": " + reason);
    EXPECT_NE(reason, "") << code;
  }
  PipeServerClose(other);
}

TEST_F(GpibLines, AMonitorClientThatStopsReadingHoldsUpNoCommand) {
  const std::string name = "CorvanGpibStalled" + std::to_string(GetCurrentProcessId());
  Unit* unit = Start("/INDEX:0 /WRITETIME:INFINITE /PIPE:" + name);
  PipeClient client;  // connects and never reads
  ASSERT_TRUE(client.Open(name));
  ASSERT_TRUE(WaitUntil([&] { return Record(unit)->monitorPipe->connected != 0; }));
  TakeCharge(unit);
  PutJ11(0x10000, std::string(512, 'S'));
  // Far more records than the pipe holds; each block still completes.
  for (int i = 0; i < 40; i++) {
    BlockPacket back = Execute(unit, C_WLB, {Parameter(P_LAD, 0x25)}, 512);
    ASSERT_EQ(back.status + 0u, 1u) << "block " << i;
  }
  EXPECT_EQ(SimGpibInstrumentAt(0, 5).heard.size(), 40u * 512);
  // What waited is still delivered in order once the client reads.
  EXPECT_EQ(client.Read(6, HANG_WAIT_MS), std::string("\0\0\x02\0\x3F\x25", 6));
}

TEST_F(GpibLines, ACallbackArrivingWhileARequestHoldsTheLockHandsOverWithoutWaitingForIt) {
  Unit* unit = Start("/INDEX:0");
  TakeCharge(unit);
  WaitForQuiet();
  GpibUnit* g = Record(unit);
  static std::atomic<bool> fire{false}, returned{false};
  static GpibUnit* target = nullptr;
  target = g;
  fire = true;
  returned = false;
  // Inside the request's first status read, with the GPIB lock held, the
  // driver calls back on a thread of its own.
  SimGpibSetLogSink([](const std::string& line) {
    if (line.rfind("ibwait", 0) != 0 || !fire.exchange(false)) return;
    std::thread callback([] {
      GpibNotifyCallback(0, static_cast<int>(IBSTA_CMPL | IBSTA_CIC), 0, 0, GpibArmTag(target));
      returned = true;
    });
    auto start = std::chrono::steady_clock::now();
    while (!returned && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) std::this_thread::yield();
    callback.detach();
  });
  const size_t before = SimGpibCalls().size();
  EXPECT_EQ(Execute(unit, C_GTS).status + 0u, 1u);
  EXPECT_TRUE(returned) << "the callback waited for the lock";
  // The request reads the status twice; the pass that the hand-over
  // started after it, once more.
  EXPECT_TRUE(WaitUntil([&] { return CallsNamed("ibwait", before) >= 3; }));
}

TEST_F(GpibLines, ADriverWhoseCallbackThreadLivesOnHoldsUpNoCommandAndNoPass) {
  // Every callback on one thread that never ends: a hand-over that waited
  // for the callback's thread to end would hold the GPIB lock for ever.
  SimGpibPersistentCallbacks(true);
  Unit* unit = Start("/INDEX:0");
  Unit* other = Start("/INDEX:1");
  TakeCharge(unit);
  TakeCharge(other);
  ASSERT_EQ(Execute(unit, C_GTS).status + 0u, 1u);
  // A write in pieces completes through one notification pass per piece.
  PutJ11(0x10000, std::string(1100, 'P'));
  BlockPacket back = Execute(unit, C_WLB, {Parameter(P_LAD, 0x25)}, 1100);
  EXPECT_EQ(back.status + 0u, 1u);
  EXPECT_EQ(back.done + 0u, 1100u);
  EXPECT_EQ(SimGpibInstrumentAt(0, 5).heard, std::string(1100, 'P'));
  EXPECT_EQ(Execute(other, C_GTS).status + 0u, 1u);
}

TEST_F(GpibLines, AFailedRearmIsReportedToTheFirmwareWithoutAPass) {
  Unit* unit = Start("/INDEX:0");
  Execute(unit, C_INI);
  WaitForQuiet();
  SimGpibFailNextRearm();
  SimGpibAddressBoard(0, false, true, -1);
  ASSERT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS));
  std::vector<BoardEvent> posted = SimTakeEvents(board());
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].code, GPIB_EVENT_REARM);
  EXPECT_EQ(posted[0].deviceId, unit->x86DeviceId);
  EXPECT_TRUE(WaitUntil([&] { return Record(unit)->armedMask == 0; })) << "the callback leaves it disarmed";
  // The firmware's answer arms again.
  const size_t before = SimGpibCalls().size();
  ASSERT_TRUE(SimRaiseRequest(board(), UnitRequest{unit->physicalIndex, REQUEST_GPIB_REARM, 0}));
  EXPECT_TRUE(WaitUntil([&] { return CallsNamed("ibnotify", before) >= 1; }));
  WaitForQuiet();
  EXPECT_EQ(SimGpibBoard(0).notifyMask, GPIB_WANTED_MASK & ~(IBSTA_CMPL | IBSTA_LACS));
}

TEST_F(GpibLines, DeleteDisarmsAndALateCallbackTouchesNothing) {
  Unit* unit = Create(&gGpibType, "/INDEX:0");
  unit->x86DeviceId = 0x120;
  unit->deviceBlock = MakeFarPointer(0x2800, 0);
  gGpibType.Start(unit);
  Execute(unit, C_INI);
  GpibUnit* g = Record(unit);
  gGpibType.Delete(unit);
  EXPECT_EQ(SimGpibBoard(0).notifyMask, 0u);
  EXPECT_FALSE(SimGpibBoard(0).online);
  EXPECT_EQ(GpibNotifyCallback(0, static_cast<int>(IBSTA_CMPL), 0, 0, GpibArmTag(g)), 0);
  EXPECT_EQ(GpibNotifyCallback(0, static_cast<int>(IBSTA_ERR), 0, static_cast<long>(0xE00A003F), GpibArmTag(g)), 0);
  EXPECT_TRUE(SimTakeEvents(board()).empty());
}

}  // namespace
