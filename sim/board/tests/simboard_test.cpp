// The simulated board itself: scenarios, memory aliasing, handles, waits,
// injections, the call log and the firmware model's plug-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/board/boarddevice.h"
#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"
#include "core/board/channels.h"
#include "core/board/downloads.h"
#include "core/board/tests/openedboard.h"
#include "core/framework/device.h"
#include "core/framework/requests.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"

namespace {

HANDLE OpenHandle(const std::string& name) { return BoardDeviceOpen(("\\\\.\\" + name).c_str()); }

// Sends one 4-byte input value and no output buffer. When it returns false, the reason is in
// GetLastError, so the tests read that before any other call.
bool Control(HANDLE handle, uint32_t code, uint32_t value) {
  uint32_t returned;
  return BoardDeviceControl(handle, code, &value, sizeof value, nullptr, 0, &returned);
}

// A firmware model that records what it was told.
struct Recorder {
  // Two entries per call. The word is 0 when the input is shorter than 4 bytes.
  std::vector<uint32_t> controls;  // code, first input word
  std::vector<std::pair<BoardAddress, uint32_t>> written;
  std::vector<BoardEvent> events;
  bool stopped = false;
  uint32_t downloadStatus = 0;

  // The lambdas capture nothing, so they convert to plain function pointers; the recorder reaches
  // them only through context. The recorder must outlive the board, because Stop still writes to
  // it while the board is being destroyed.
  static SimFirmware Table(Recorder* r) {
    SimFirmware f{};
    f.context = r;
    f.Control = [](SimBoard*, void* c, uint32_t code, const void* input, uint32_t inputSize, void* output,
                   uint32_t outputSize) {
      auto* self = static_cast<Recorder*>(c);
      uint32_t word = 0;
      if (inputSize >= 4) memcpy(&word, input, 4);
      self->controls.push_back(code);
      self->controls.push_back(word);
      // The status goes into the first 4 bytes of the download's output, which is where
      // DownloadX86 gets the result it returns.
      if (code == IOCTL_DOWNLOADX86 && outputSize >= 4) memcpy(output, &self->downloadStatus, 4);
    };
    f.MemoryWritten = [](SimBoard*, void* c, BoardAddress address, uint32_t count) {
      static_cast<Recorder*>(c)->written.emplace_back(address, count);
    };
    f.EventPosted = [](SimBoard*, void* c, const BoardEvent* event) {
      static_cast<Recorder*>(c)->events.push_back(*event);
    };
    f.Stop = [](SimBoard*, void* c) { static_cast<Recorder*>(c)->stopped = true; };
    return f;
  }
};

}  // namespace

TEST(SimScenario, InvalidScenariosAndTakenNamesAreRefusedWithTheReason) {
  // Each row spoils one field of an otherwise valid default scenario, so the expected text must
  // come from that field's check. 100 KB is not a multiple of 64, and 17 injections is one above
  // the limit.
  struct Case {
    const char* what;
    void (*change)(SimScenario*);
    const char* expect;
  } cases[] = {
      {"x86 memory not a multiple of 64", [](SimScenario* s) { s->x86MemoryKb = 100; }, "x86 memory of 100 KB"},
      {"J11 memory above 4096", [](SimScenario* s) { s->j11MemoryKb = 8192; }, "J11 memory of 8192 KB"},
      {"no indirect memory", [](SimScenario* s) { s->indirectKb = 0; }, "indirect memory of 0 KB"},
      {"too many injections", [](SimScenario* s) { s->injectionCount = 17; }, "more than 16 injections"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimScenario scenario = SimDefaultScenario(2);
    c.change(&scenario);
    std::string error;
    // A new name for each attempt means that a refusal can't come from a name already in use.
    EXPECT_EQ(SimCreateBoard(SimUniqueName("Bad").c_str(), scenario, &error), nullptr);
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
  SimTestBoard board(SimDefaultScenario(2));
  std::string lower = board.name(), error;
  // Names are compared without regard to case, so the lower-case spelling is taken as well. The
  // cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(SimCreateBoard(lower.c_str(), SimDefaultScenario(2), &error), nullptr);
  EXPECT_NE(error.find("exists"), std::string::npos);
  // The refused creation leaves the first board registered, and lookup ignores case too.
  EXPECT_EQ(SimFindBoard(lower.c_str()), board.board());
}

TEST(SimMemory, AddressesAboveTheSizeAliasOnBothPaths) {
  for (uint16_t kind : {2, 5}) {
    SCOPED_TRACE(kind);
    SimScenario scenario = SimDefaultScenario(kind);
    scenario.x86MemoryKb = 256;
    scenario.j11MemoryKb = 1024;
    OpenedBoard opened(scenario);
    ASSERT_TRUE(opened.ok());
    // As the host sizes memory: a word at n KB, then the word at 0.
    uint16_t zero = 0, probe = 256, back = 0, first = 0;
    // Zero goes to address 0 first, so a 256 read there later can only have come through the write
    // at 256 KB.
    ASSERT_TRUE(BoardWriteMemory(0, &zero, 2));
    // 256 * 1024 is 0x40000, exactly the size of x86 memory here, so the address wraps to offset
    // 0.
    ASSERT_TRUE(BoardWriteMemory(256 * 1024, &probe, 2));
    ASSERT_TRUE(BoardReadMemory(256 * 1024, &back, 2));
    ASSERT_TRUE(BoardReadMemory(0, &first, 2));
    EXPECT_EQ(back, 256);
    EXPECT_EQ(first, 256) << "x86 memory of 256 KB repeats at 256 KB";
    probe = 255;
    // 255 * 1024 is 0x3FC00, still below 0x40000, so this write has a place of its own and the
    // word at 0 keeps 256.
    ASSERT_TRUE(BoardWriteMemory(255 * 1024, &probe, 2));
    ASSERT_TRUE(BoardReadMemory(0, &first, 2));
    EXPECT_EQ(first, 256) << "below the size nothing aliases";
    uint8_t mark = 0x5C, seen = 0;
    // With 1 MB of J11 memory, 3 MB + 7 and 1 MB + 7 both wrap to offset 7, so the byte written
    // through one address is read through the other.
    ASSERT_TRUE(BoardWriteMemory(J11_MEMORY_BASE + 3 * 1024 * 1024 + 7, &mark, 1));
    ASSERT_TRUE(BoardReadMemory(J11_MEMORY_BASE + 1024 * 1024 + 7, &seen, 1));
    EXPECT_EQ(seen, 0x5C);
  }
}

TEST(SimHandles, SeveralHandlesAtOnceEachLoggedAndClosedAlone) {
  SimTestBoard sim(SimDefaultScenario(2));
  // The declarators are evaluated from left to right, so the board numbers the handles a = 1, b =
  // 2 and c = 3. The log checks below depend on that order.
  HANDLE a = OpenHandle(sim.name()), b = OpenHandle(sim.name()), c = OpenHandle(sim.name());
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Control(c, IOCTL_SETBUSTYPE, 1));
  EXPECT_TRUE(Control(b, IOCTL_SETBUSTYPE, 0));
  BoardDeviceClose(b);
  // A call on a closed handle fails before it reaches the log: four calls are made in this test,
  // but only three entries are expected.
  EXPECT_FALSE(Control(b, IOCTL_SETBUSTYPE, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(Control(a, IOCTL_SETBUSTYPE, 1));
  std::vector<SimCall> calls = SimCallLog(sim.board());
  ASSERT_EQ(calls.size(), 3u);
  // Entries stand in call order, not in order of opening: c, then b, then a.
  EXPECT_EQ(calls[0].handle, 3u);
  EXPECT_EQ(calls[1].handle, 2u);
  EXPECT_EQ(calls[2].handle, 1u);
  EXPECT_EQ(calls[2].args[0], 1u);
  BoardDeviceClose(a);
  BoardDeviceClose(c);
}

TEST(SimHandles, AWaitFailsWhenItsOwnHandleClosesOrTheBoardGoes) {
  // Held by pointer so that the board can be destroyed in the middle of the test, while handles to
  // it are still open.
  auto sim = std::make_unique<SimTestBoard>(SimDefaultScenario(2));
  HANDLE main = OpenHandle(sim->name()), one = OpenHandle(sim->name()), two = OpenHandle(sim->name());
  std::atomic<int> done{0};
  auto waiter = [&done](HANDLE handle, uint16_t thread) {
    // handle and thread are copied because the outer lambda has returned by the time the thread
    // runs. done can be a reference, since both threads are joined before it goes out of scope.
    return std::thread([&done, handle, thread] {
      UnitRequest request;
      // Only a wait that fails with ERROR_OPERATION_ABORTED counts, so a wait that returns a
      // request or fails for another reason leaves done too low.
      if (!WaitRequest(thread, &request, handle) && GetLastError() == ERROR_OPERATION_ABORTED) done++;
    });
  };
  std::thread first = waiter(one, 1), second = waiter(two, 2);
  // Both threads must be inside their waits before a handle is closed; otherwise a wait could
  // start after the close and the test would not show that closing ends it.
  ASSERT_TRUE(SimWaitForWaiters(sim->board(), 2, HANG_WAIT_MS));
  BoardDeviceClose(one);
  first.join();
  EXPECT_EQ(done, 1);
  ASSERT_TRUE(SimWaitForWaiters(sim->board(), 1, HANG_WAIT_MS)) << "the other wait goes on";
  sim.reset();  // the board goes
  second.join();
  EXPECT_EQ(done, 2);
  // A handle whose board has gone answers like a closed one, yet it is still passed to
  // BoardDeviceClose below.
  EXPECT_FALSE(Control(main, IOCTL_SETBUSTYPE, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  BoardDeviceClose(main);
  BoardDeviceClose(two);
}

TEST(SimHandles, ReopenedBoardStartsFreshBindings) {
  SimTestBoard sim(SimDefaultScenario(2));
  ASSERT_NE(OpenBoard(sim.name().c_str()), INVALID_HANDLE_VALUE);
  ASSERT_TRUE(BindUnit(4, 1, 0));
  CloseBoard();
  ASSERT_NE(OpenBoard(sim.name().c_str()), INVALID_HANDLE_VALUE);
  // The board itself lives on between the two opens; only its bindings are dropped. Null outputs
  // are accepted when the question is just whether a binding exists.
  EXPECT_FALSE(SimBinding(sim.board(), 4, nullptr, nullptr));
  // Flag 1 differs from the first binding's 0, so the values read back must belong to the new
  // binding.
  ASSERT_TRUE(BindUnit(4, 1, 1));
  uint16_t thread = 0;
  uint32_t flag = 0;
  EXPECT_TRUE(SimBinding(sim.board(), 4, &thread, &flag));
  EXPECT_EQ(thread, 1);
  EXPECT_EQ(flag, 1u);
  CloseBoard();
}

TEST(SimDriver, BadRecordsAndUnknownCodesAreRefused) {
  SimTestBoard sim(SimDefaultScenario(2));
  HANDLE h = OpenHandle(sim.name());
  uint32_t returned;
  uint16_t small = 1;
  // READMEMORY carries the board address in the input pointer itself, with size 0: 0xC00000 is 3 *
  // 0x400000, hence space 3. INITBOARD takes its record through the output buffer, so 8 there is
  // the length of the download. Board information needs 32 bytes, more than the 16 offered.
  struct Case {
    const char* what;
    uint32_t code;
    void* input;
    uint32_t inputSize;
    uint32_t outputSize;
    DWORD error;
  } cases[] = {
      {"unknown code", 0x222030, nullptr, 0, 0, ERROR_INVALID_FUNCTION},
      {"value of 2 bytes", IOCTL_SETBOARDCONTROL, &small, 2, 0, ERROR_INVALID_PARAMETER},
      {"bind record of 2 bytes", IOCTL_BINDUNIT, &small, 2, 0, ERROR_INVALID_PARAMETER},
      {"board information into 16 bytes", IOCTL_GETBOARDINFO, nullptr, 0, 16, ERROR_INSUFFICIENT_BUFFER},
      {"download shorter than its header", IOCTL_INITBOARD, nullptr, 0, 8, ERROR_INVALID_PARAMETER},
      {"memory in space 3", IOCTL_READMEMORY, reinterpret_cast<void*>(0xC00000), 0, 4, ERROR_INVALID_PARAMETER},
      {"queued request for an unbound unit", IOCTL_QUEUEREQUEST, nullptr, 0, 0, ERROR_INVALID_PARAMETER},
  };
  uint8_t output[64] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The queue row gets its input here, since the table has no request to point to. The record is
    // passed at its full 8 bytes, so the refusal comes from unit 9, which is not bound on this
    // board.
    UnitRequest request{9, 11, 0};
    void* input = c.code == IOCTL_QUEUEREQUEST ? &request : c.input;
    uint32_t inputSize = c.code == IOCTL_QUEUEREQUEST ? 8 : c.inputSize;
    EXPECT_FALSE(BoardDeviceControl(h, c.code, input, inputSize, output, c.outputSize, &returned));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A download whose lengths do not add up to the record.
  InitBoardRecord record{};
  // One length claims 5 bytes of data, while the buffer passed ends with the record itself.
  record.lengths[0] = 5;
  EXPECT_FALSE(BoardDeviceControl(h, IOCTL_INITBOARD, nullptr, 0, &record, sizeof record, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  BoardDeviceClose(h);
}

TEST(SimInjections, ApplyToMatchingCallsForTheirCount) {
  SimScenario scenario = SimDefaultScenario(2);
  // Fails SETBUSTYPE with ERROR_BUSY for argument 1 only, and only twice. The first call below
  // passes 0, so it neither fails nor uses up one of the two.
  scenario.injections[0] = SimInjection{IOCTL_SETBUSTYPE, 1, ERROR_BUSY, 0, SIM_ANY, 0, 2};
  scenario.injectionCount = 1;
  SimTestBoard sim(scenario);
  HANDLE h = OpenHandle(sim.name());
  EXPECT_TRUE(Control(h, IOCTL_SETBUSTYPE, 0)) << "another argument";
  EXPECT_FALSE(Control(h, IOCTL_SETBUSTYPE, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_FALSE(Control(h, IOCTL_SETBUSTYPE, 1));
  EXPECT_TRUE(Control(h, IOCTL_SETBUSTYPE, 1)) << "used up after two";
  // SIM_ANY matches whatever argument is passed, so both 1 and 2 fail. This injection has no limit
  // on its count and ends only with SimClearInjections.
  SimInject(sim.board(), SimInjection{IOCTL_SETJ11CLOCK, SIM_ANY, ERROR_BUSY});
  EXPECT_FALSE(Control(h, IOCTL_SETJ11CLOCK, 1));
  EXPECT_FALSE(Control(h, IOCTL_SETJ11CLOCK, 2)) << "times 0: every call";
  SimClearInjections(sim.board());
  EXPECT_TRUE(Control(h, IOCTL_SETJ11CLOCK, 3));
  std::vector<SimCall> calls = SimCallLog(sim.board());
  // Four SETBUSTYPE and three SETJ11CLOCK calls. Calls failed by an injection are logged too, with
  // the injected error; entry 6 is the call after the clearing.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[1].error, static_cast<uint32_t>(ERROR_BUSY));
  EXPECT_EQ(calls[6].error, 0u);
  BoardDeviceClose(h);
}

TEST(SimFirmwarePlugIn, TheModelHearsControlsWritesAndEventsAndSetsDownloadResults) {
  Recorder recorder;
  recorder.downloadStatus = 0x77;
  SimScenario scenario = SimDefaultScenario(2);
  scenario.firmware = Recorder::Table(&recorder);
  {
    // The inner block ends the board's life before the recorder is examined. CloseBoard only ends
    // the host's side; Stop runs when the board is destroyed.
    SimTestBoard sim(scenario);
    ASSERT_NE(OpenBoard(sim.name().c_str()), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetBoardControl(BOARD_CONTROL_START_X86));
    TempDir dir;
    std::string file = dir.Write("x86.bin", "code");
    ImageFileRef ref{file.data(), 4};
    EXPECT_EQ(DownloadX86(0x80, &ref, 0), 0x77);
    uint8_t bytes[3] = {1, 2, 3};
    ASSERT_TRUE(BoardWriteMemory(0x500, bytes, 3));
    ASSERT_TRUE(BoardWriteMemory(J11_MEMORY_BASE, bytes, 3));  // J11 memory is not the x86's
    // Far pointer 0100:0000 is 0x100 * 16 = 0x1000, with the ring at 0x1040. This write comes from
    // the simulator's side, so the model isn't told of it.
    SimWriteChannelHeader(sim.board(), MakeFarPointer(0x100, 0), MakeFarPointer(0x100, 0x40), 16, 0);
    Unit unit{};
    CharChannel* channel = OpenCharChannel(&unit, MakeFarPointer(0x100, 0));
    uint32_t written;
    ChannelWrite(channel, "ab", 2, &written);
    BoardEvent event{3, EVENT_CPU_HALT, 1};
    ASSERT_TRUE(PostBoardEvent(&event));
    CloseBoard();
    EXPECT_FALSE(recorder.stopped);
  }
  EXPECT_TRUE(recorder.stopped);
  // The list is exact: opening, memory writes, the posted event and closing add nothing to it.
  // Writes and events reach the model through their own callbacks.
  EXPECT_EQ(recorder.controls, (std::vector<uint32_t>{IOCTL_SETBOARDCONTROL, 0x400, IOCTL_DOWNLOADX86, 0}));
  ASSERT_EQ(recorder.written.size(), 2u);
  EXPECT_EQ(recorder.written[0], std::make_pair(BoardAddress{0x500}, 3u));
  // Storing the two characters adds no entry of its own; what is reported is the 2-byte put word
  // at 0x1000 that makes them visible.
  EXPECT_EQ(recorder.written[1], std::make_pair(BoardAddress{0x1000}, 2u)) << "the input header's put";
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].code, EVENT_CPU_HALT);
}

TEST(SimCallLog, RecordsTheArgumentsOfEachCodeOrNothingWhenOff) {
  {
    SimTestBoard sim(SimDefaultScenario(2));
    ASSERT_NE(OpenBoard(sim.name().c_str()), INVALID_HANDLE_VALUE);
    // Drops whatever opening the board logged, so that the indexes below start at the bind.
    SimClearCallLog(sim.board());
    ASSERT_TRUE(BindUnit(12, 3, 1));
    // Raised before the wait, so WaitRequest finds it queued and returns at once. Raising is done
    // on the simulator's side and leaves no log entry.
    ASSERT_TRUE(SimRaiseRequest(sim.board(), UnitRequest{12, 7, 0xABC}));
    HANDLE own = OpenHandle(sim.name());
    UnitRequest request;
    ASSERT_TRUE(WaitRequest(3, &request, own));
    uint8_t buffer[6];
    ASSERT_TRUE(BoardReadMemory(0x1234, buffer, 6));
    std::vector<SimCall> calls = SimCallLog(sim.board());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].code, IOCTL_BINDUNIT);
    EXPECT_EQ((std::vector<uint32_t>{calls[0].args[0], calls[0].args[1], calls[0].args[2]}),
              (std::vector<uint32_t>{12, 3, 1}));
    EXPECT_EQ(calls[1].code, IOCTL_WAITREQUEST);
    // A wait is logged with its result: the thread, then unit and code packed in one word (12 <<
    // 16 | 7 = 0xC0007), then the request's argument.
    EXPECT_EQ((std::vector<uint32_t>{calls[1].args[0], calls[1].args[1], calls[1].args[2]}),
              (std::vector<uint32_t>{3, 12 << 16 | 7, 0xABC}));
    EXPECT_EQ(calls[2].code, IOCTL_READMEMORY);
    // The address, the size asked for and the number of bytes delivered.
    EXPECT_EQ((std::vector<uint32_t>{calls[2].args[0], calls[2].args[1], calls[2].args[2]}),
              (std::vector<uint32_t>{0x1234, 6, 6}));
    EXPECT_EQ(calls[2].returned, 6u);
    BoardDeviceClose(own);
    CloseBoard();
  }
  SimScenario quiet = SimDefaultScenario(2);
  quiet.logCalls = false;
  SimTestBoard sim(quiet);
  ASSERT_NE(OpenBoard(sim.name().c_str()), INVALID_HANDLE_VALUE);
  CloseBoard();
  EXPECT_TRUE(SimCallLog(sim.board()).empty());
}

// A firmware that notices each piece it moves on a line keeps one notice of
// each kind waiting for a host slower than it, whatever the number of pieces;
// other requests queue as often as they are raised.
TEST(SimRequests, ANoticeWaitsOnceUntilTakenOtherRequestsEachTime) {
  OpenedBoard sim(SimDefaultScenario(2));
  ASSERT_TRUE(sim.ok());
  // All three units share thread 1, so a single waiter sees their requests in one queue and the
  // order can be checked.
  for (uint16_t unit : {4, 5, 7}) ASSERT_TRUE(BindUnit(unit, 1, 1));
  const UnitRequest output{4, REQUEST_LINE_OUTPUT, 0}, input{4, REQUEST_LINE_INPUT, 0};
  const UnitRequest otherLine{5, REQUEST_LINE_OUTPUT, 0}, marker{7, 99, 0};
  // A notice equal to one already waiting still returns true, although nothing is added: a
  // thousand calls leave one entry.
  for (int piece = 0; piece < 1000; piece++) EXPECT_TRUE(SimRaiseNotice(sim.board(), output));
  EXPECT_TRUE(SimRaiseNotice(sim.board(), input));
  EXPECT_TRUE(SimRaiseNotice(sim.board(), otherLine));
  // Plain requests are appended even while an equal notice waits. The notice after them adds
  // nothing, so the queue holds output, input, otherLine, output, output.
  EXPECT_TRUE(SimRaiseRequest(sim.board(), output));
  EXPECT_TRUE(SimRaiseRequest(sim.board(), output));
  EXPECT_TRUE(SimRaiseNotice(sim.board(), output));
  EXPECT_FALSE(SimRaiseNotice(sim.board(), UnitRequest{6, REQUEST_LINE_OUTPUT, 0})) << "unit 6 is not bound";

  HANDLE own = OpenHandle(sim.name());
  auto next = [&] {
    UnitRequest request{};
    EXPECT_TRUE(WaitRequest(1, &request, own));
    return std::vector<uint32_t>{request.physicalUnit, request.code, request.argument};
  };
  auto as = [](const UnitRequest& r) { return std::vector<uint32_t>{r.physicalUnit, r.code, r.argument}; };
  for (const UnitRequest& expected : {output, input, otherLine, output, output}) EXPECT_EQ(next(), as(expected));
  // Once taken, the next piece's notice waits again.
  EXPECT_TRUE(SimRaiseNotice(sim.board(), output));
  // The marker is queued last, so any surplus entry would come out before it, and the check needs
  // no wait that has to time out.
  EXPECT_TRUE(SimRaiseRequest(sim.board(), marker));
  EXPECT_EQ(next(), as(output));
  EXPECT_EQ(next(), as(marker)) << "nothing else waited";
  BoardDeviceClose(own);
}

// Events that nobody takes: the newest are kept, the oldest go.
TEST(SimEvents, TheQueueKeepsTheNewestWhenNobodyTakesThem) {
  SimScenario quiet = SimDefaultScenario(2);
  quiet.logCalls = false;
  OpenedBoard sim(quiet);
  ASSERT_TRUE(sim.ok());
  // Values 0 to SIM_MAX_EVENTS + 9 are posted, so 0 to 9 are pushed out and the oldest one kept is
  // 10. Posting to a full queue still succeeds.
  const uint32_t posted = SIM_MAX_EVENTS + 10;
  for (uint32_t value = 0; value < posted; value++) {
    BoardEvent event{3, 8, value};
    ASSERT_TRUE(PostBoardEvent(&event));
  }
  std::vector<BoardEvent> events = SimTakeEvents(sim.board());
  ASSERT_EQ(events.size(), SIM_MAX_EVENTS);
  EXPECT_EQ(events.front().value, posted - SIM_MAX_EVENTS);
  EXPECT_EQ(events.back().value, posted - 1);
  // Taking the events emptied the queue, so the next post stands alone in it.
  BoardEvent event{3, 8, posted};
  ASSERT_TRUE(PostBoardEvent(&event));
  events = SimTakeEvents(sim.board());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].value, posted);
}
