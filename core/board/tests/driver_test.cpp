// The board driver interface against the simulated board.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/board/boarddevice.h"
#include "core/board/boarddriver.h"
#include "core/board/downloads.h"
#include "core/board/tests/openedboard.h"
#include "core/log/syserror.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"

namespace {

// Tests the driver interface on a simulated board: opening and the name mutex, memory windows,
// single calls, unit requests and events. For the mutex a second process holds the board name,
// steered by two named events. The request tests give waiting threads handles of their own, beside
// the main handle that OpenBoard keeps for the process, and closing the board is what ends their
// waits. Injected errors and statuses show what callers see when the driver refuses a call.
HANDLE OpenOwnHandle(const std::string& name) {
  char* path = MakeDevicePath(name.c_str());
  HANDLE handle = BoardDeviceOpen(path);
  FreeMemory(path);
  return handle;
}

// Keeps the final backslash, so a file name can be appended directly: C:\bin\test.exe gives
// C:\bin\.
std::string ProgramFolder() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

// A second program holding the board name, as boardholder does it.
class BoardHolder {
 public:
  BoardHolder(const std::string& name, const char* mode) {
    // Both events must exist before the process starts, because the holder opens them by name and
    // quits when one is absent. They are manual-reset, so a signal set early is not lost.
    ready_ = CreateEventA(nullptr, TRUE, FALSE, (name + "_ready").c_str());
    release_ = CreateEventA(nullptr, TRUE, FALSE, (name + "_release").c_str());
    std::string command = "\"" + ProgramFolder() + "boardholder.exe\" " + name + " " + name + "_ready " + name +
                          "_release " + mode;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process_);
    if (started_) {
      // Waiting on the process as well ends the wait at once when the holder quits without opening
      // its board. Only index 0, the ready event, counts as success.
      HANDLE both[2] = {ready_, process_.hProcess};
      ready = WaitForMultipleObjects(2, both, FALSE, HANG_WAIT_MS) == WAIT_OBJECT_0;
    }
  }
  // Lets the holder go and waits for its end; its exit code.
  DWORD Release() {
    SetEvent(release_);
    // 99 remains when the holder never started or did not end in time; the holder itself does not
    // return it.
    DWORD code = 99;
    if (started_ && WaitForSingleObject(process_.hProcess, HANG_WAIT_MS) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process_.hProcess, &code);
    }
    return code;
  }
  ~BoardHolder() {
    SetEvent(release_);
    if (started_) {
      // Runs after Release too: setting the event twice does no harm, and a process that has ended
      // satisfies the wait immediately. A holder that hangs is terminated so that it does not keep
      // the name for later tests.
      if (WaitForSingleObject(process_.hProcess, HANG_WAIT_MS) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(ready_);
    CloseHandle(release_);
  }
  bool ready = false;

 private:
  HANDLE ready_, release_;
  PROCESS_INFORMATION process_{};
  BOOL started_ = FALSE;
};

}  // namespace

TEST(BoardMutex, SecondProgramOnTheSameBoardInAnyCaseFailsWith2404UntilTheFirstEnds) {
  // The holder closes its board in the first round and exits while still holding it in the second,
  // so both a released and an abandoned mutex must let the next open through.
  for (const char* mode : {"close", "exit"}) {
    SCOPED_TRACE(mode);
    std::string name = SimUniqueName("Mutex");
    std::string lower = name;
    // tolower needs a value in the range of unsigned char; a negative char would be undefined
    // behaviour.
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    BoardHolder holder(name, mode);
    ASSERT_TRUE(holder.ready) << "the holder did not open its board";

    // This process's own board of that name: the name's mutex still stops it.
    std::string error;
    SimBoard* board = SimCreateBoard(lower.c_str(), SimDefaultScenario(2), &error);
    ASSERT_NE(board, nullptr) << error;
    // Clears the thread's last error, so the code checked below must come from OpenBoard.
    SetLastError(0);
    EXPECT_EQ(OpenBoard(lower.c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_BOARD_IN_USE);
    EXPECT_EQ(BoardHandle(), INVALID_HANDLE_VALUE);

    EXPECT_EQ(holder.Release(), 0u);
    // Released or abandoned, the board is free now.
    EXPECT_NE(OpenBoard(lower.c_str()), INVALID_HANDLE_VALUE) << GetLastError();
    CloseBoard();
    SimDestroyBoard(board);
  }
}

TEST(BoardOpen, NameWithNoDeviceFailsWithTheSystemsError) {
  std::string name = SimUniqueName("Missing");
  EXPECT_EQ(OpenBoard(name.c_str()), INVALID_HANDLE_VALUE);
  DWORD error = GetLastError();
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  char text[256];
  EXPECT_STRNE(SystemErrorMessage(error, text, sizeof text), "");
  CloseBoard();
}

TEST(BoardOpen, WindowsAreMappedOnPciKindsOnly) {
  for (uint16_t kind = 1; kind <= 8; kind++) {
    SCOPED_TRACE(kind);
    OpenedBoard opened(SimDefaultScenario(kind));
    ASSERT_TRUE(opened.ok()) << GetLastError();
    bool pci = kind >= 5;
    EXPECT_EQ(BoardWindowA() != nullptr, pci);
    EXPECT_EQ(BoardWindowB() != nullptr, pci);
    // One map call is sent for each window on kinds 5 to 8, and none at all on the lower kinds.
    EXPECT_EQ(CallsOf(opened.board(), IOCTL_MAPWINDOW).size(), pci ? 2u : 0u);
    if (pci) {
      // The window has to start below 4 GB, that is, at an address that fits in 32 bits.
      EXPECT_LT(reinterpret_cast<uintptr_t>(BoardWindowA()), 0x100000000ull);
      // The windows are the board's memory.
      BoardWindowA()[0x1234] = 0x5A;
      // Window A shows J11 memory and window B shows x86 memory from linear 0. Writing through the
      // window and reading through the simulator proves that both reach the same bytes.
      BoardWindowB()[0x402] = 0xA5;
      uint8_t j11 = 0, x86 = 0;
      SimReadMemory(opened.board(), J11_MEMORY_BASE + 0x1234, &j11, 1);
      SimReadMemory(opened.board(), 0x402, &x86, 1);
      EXPECT_EQ(j11, 0x5A);
      EXPECT_EQ(x86, 0xA5);
    }
  }
}

TEST(BoardOpen, RefusedWindowStaysUnmappedAndTheOtherIsUsed) {
  SimScenario scenario = SimDefaultScenario(6);
  // The second field limits the error to the J11 window, so the map call for the x86 window still
  // succeeds.
  scenario.injections[0] = SimInjection{IOCTL_MAPWINDOW, MAP_WINDOW_J11, ERROR_NOT_ENOUGH_MEMORY};
  scenario.injectionCount = 1;
  OpenedBoard opened(scenario);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(BoardWindowA(), nullptr);
  EXPECT_NE(BoardWindowB(), nullptr);
}

TEST(BoardOpen, BoardInfoFailureLeavesTheBoardOpenWithoutWindows) {
  SimScenario scenario = SimDefaultScenario(5);
  // The open asks for the board info to learn the kind. When that fails it maps no window, but the
  // board stays open.
  scenario.injections[0] = SimInjection{IOCTL_GETBOARDINFO, SIM_ANY, ERROR_GEN_FAILURE};
  scenario.injectionCount = 1;
  OpenedBoard opened(scenario);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(BoardWindowA(), nullptr);
  EXPECT_EQ(BoardWindowB(), nullptr);
  BoardInfo info;
  // The same injection also fails this second query, so it is not used up by the one made during
  // the open.
  EXPECT_FALSE(GetBoardInfo(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

TEST(BoardInfoCalls, ReportTheDriversFieldsOrTheFailureValues) {
  {
    SimScenario scenario = SimDefaultScenario(3);
    // Starts at 41 so that one raised interrupt gives 42, a number that neither a zeroed field nor
    // the failure value could produce.
    scenario.info.interruptCount = 41;
    scenario.info.serialNumber = 0xCAFE;
    OpenedBoard opened(scenario);
    ASSERT_TRUE(opened.ok());
    BoardInfo info;
    ASSERT_TRUE(GetBoardInfo(&info));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(info.kind, 3);
    EXPECT_EQ(info.serialNumber, 0xCAFEu);
    EXPECT_EQ(info.ioAddress, 0x300);
    EXPECT_EQ(GetBoardKind(), 3);
    EXPECT_EQ(GetBoardFault(), 0u);
    SimRaiseInterrupt(opened.board());
    EXPECT_EQ(GetBoardInterruptCount(), 42);
    SimSetFault(opened.board(), 7);
    EXPECT_EQ(GetBoardFault(), 7u);
  }
  // No board open: the failure values, error 6.
  EXPECT_EQ(GetBoardKind(), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The failure value here is 1 and not -1, so a board that cannot be asked reads as faulted
  // rather than as fault-free.
  EXPECT_EQ(GetBoardFault(), 1u);
  EXPECT_EQ(GetBoardInterruptCount(), -1);
}

TEST(SimpleWrappers, SendTheirValueOrReportTheDriversErrorOrNoHandle) {
  struct Row {
    const char* name;
    uint32_t code;
    // The lambdas capture nothing, so they convert to plain function pointers and fit this static
    // table.
    bool (*call)();
    uint32_t value;
  };
  static const Row rows[] = {
      {"SetBoardControl", IOCTL_SETBOARDCONTROL, [] { return SetBoardControl(0x400); }, 0x400},
      {"SetBusType", IOCTL_SETBUSTYPE, [] { return SetBusType(1); }, 1},
      {"EnableDevices", IOCTL_ENABLEDEVICES, [] { return EnableDevices(1); }, 1},
      {"SetJ11Clock", IOCTL_SETJ11CLOCK, [] { return SetJ11Clock(0x12345); }, 0x12345},
      {"BindUnit", IOCTL_BINDUNIT, [] { return BindUnit(7, 3, 1); }, 7},
      {"QueueRequest", IOCTL_QUEUEREQUEST, [] {
         UnitRequest request{7, 11, 0};
         return QueueRequest(&request);
       }, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetLastError(0);
    // No board is open at this point: the one opened below lasts only until the end of each round.
    EXPECT_FALSE(row.call());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    OpenedBoard opened(SimDefaultScenario(2));
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(BindUnit(7, 3, 1));  // QueueRequest needs a bound unit
    // Drops the setup's own BindUnit from the log; without this the BindUnit row would count two
    // calls.
    SimClearCallLog(opened.board());
    // A value other than 0 shows that a successful call resets the last error itself.
    SetLastError(1234);
    EXPECT_TRUE(row.call());
    EXPECT_EQ(GetLastError(), 0u);
    std::vector<SimCall> calls = CallsOf(opened.board(), row.code);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], row.value);

    SimInject(opened.board(), SimInjection{row.code, SIM_ANY, ERROR_IO_DEVICE, 0, SIM_ANY, 0, 1});
    EXPECT_FALSE(row.call());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
  }
}

TEST(Requests, BoundUnitsRequestsReachTheWaitsOfTheirThreadIndex) {
  OpenedBoard opened(SimDefaultScenario(2));
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(BindUnit(5, 2, 0));
  ASSERT_TRUE(BindUnit(6, 9, 1));
  HANDLE own = OpenOwnHandle(opened.name());
  ASSERT_NE(own, INVALID_HANDLE_VALUE);

  // Unit 6 is raised first but is bound to index 9, so the first wait on index 2 must pass it over
  // and get unit 5's request. Requests of one index arrive in order: code 7, then 11.
  ASSERT_TRUE(SimRaiseRequest(opened.board(), UnitRequest{6, 1, 0x11}));
  ASSERT_TRUE(SimRaiseRequest(opened.board(), UnitRequest{5, 7, 0x22}));
  UnitRequest queued{5, 11, 0x33};
  // A request queued by the host joins the same queue as those raised by the board.
  ASSERT_TRUE(QueueRequest(&queued));
  EXPECT_FALSE(SimRaiseRequest(opened.board(), UnitRequest{8, 1, 0}));  // not bound

  UnitRequest got;
  ASSERT_TRUE(WaitRequest(2, &got, own));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(got.physicalUnit, 5);
  EXPECT_EQ(got.code, 7);
  EXPECT_EQ(got.argument, 0x22u);
  ASSERT_TRUE(WaitRequest(2, &got, own));
  EXPECT_EQ(got.code, 11);
  EXPECT_EQ(got.argument, 0x33u);
  ASSERT_TRUE(WaitRequest(9, &got, own));
  EXPECT_EQ(got.physicalUnit, 6);

  // The board hands a request for a unit nobody holds to a thread anyway.
  SimRaiseRequestTo(opened.board(), 2, UnitRequest{600, 3, 0});
  ASSERT_TRUE(WaitRequest(2, &got, own));
  EXPECT_EQ(got.physicalUnit, 600);

  EXPECT_FALSE(WaitRequest(2, &got, INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Requests, ClosingTheBoardFailsEveryPendingWait) {
  auto opened = std::make_unique<OpenedBoard>(SimDefaultScenario(2));
  ASSERT_TRUE(opened->ok());
  SimBoard* board = opened->board();
  constexpr int THREADS = 4;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; i++) {
    ASSERT_TRUE(BindUnit(static_cast<uint16_t>(i), static_cast<uint16_t>(i), 0));
    HANDLE own = OpenOwnHandle(opened->name());
    // The handle and i are captured by value, because the loop changes or ends them before the
    // thread may have run.
    threads.emplace_back([&failed, own, i] {
      UnitRequest request;
      if (!WaitRequest(static_cast<uint16_t>(i), &request, own)) failed++;
    });
  }
  // Without this the board could close before some threads had begun to wait, and the test would
  // not show that a pending wait is ended.
  ASSERT_TRUE(SimWaitForWaiters(board, THREADS, HANG_WAIT_MS));
  CloseBoard();
  // The joins come before the check, so each thread has finished counting when failed is read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failed, THREADS);
}

TEST(Requests, WaitingThreadsNeverHoldUpCallsOnTheMainHandle) {
  OpenedBoard opened(SimDefaultScenario(6));
  ASSERT_TRUE(opened.ok());
  constexpr int THREADS = 8;
  constexpr int REQUESTS = 200;
  std::vector<std::thread> threads;
  std::atomic<int> served{0};
  HANDLE allServed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < THREADS; i++) {
    ASSERT_TRUE(BindUnit(static_cast<uint16_t>(100 + i), static_cast<uint16_t>(i), 1));
    HANDLE own = OpenOwnHandle(opened.name());
    threads.emplace_back([&served, allServed, own, i] {
      UnitRequest request;
      while (WaitRequest(static_cast<uint16_t>(i), &request, own)) {
        // The atomic increment gives each request its own number, so exactly one thread sees 200
        // and sets the event.
        if (++served == REQUESTS) SetEvent(allServed);
      }
    });
  }
  ASSERT_TRUE(SimWaitForWaiters(opened.board(), THREADS, HANG_WAIT_MS));
  // Every kind of main-handle call completes while all threads wait.
  auto work = std::async(std::launch::async, [] {
    for (int n = 0; n < REQUESTS; n++) {
      BoardInfo info;
      uint32_t word = static_cast<uint32_t>(n);
      // The 200 requests go round units 100 to 107, which gives each waiting thread 25.
      UnitRequest request{static_cast<uint16_t>(100 + n % THREADS), 11, word};
      BoardEvent event{1, EVENT_MEDIA_STATE, word};
      if (!GetBoardInfo(&info) || !SetBusType(n & 1) || !QueueRequest(&request) || !PostBoardEvent(&event))
        return false;
    }
    return true;
  });
  ASSERT_EQ(work.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "a call was held up";
  EXPECT_TRUE(work.get());
  // Queued requests may still be on their way to the threads. Closing the board before all are
  // served would end the waits and leave the count short.
  EXPECT_EQ(WaitForSingleObject(allServed, HANG_WAIT_MS), WAIT_OBJECT_0);
  // Makes the pending waits return false, which ends the thread loops; the joins would otherwise
  // never finish.
  CloseBoard();
  for (auto& thread : threads) thread.join();
  CloseHandle(allServed);
  EXPECT_EQ(served, REQUESTS);
}

TEST(Events, PostBoardEventDeliversOrFailsOnAStatus) {
  OpenedBoard opened(SimDefaultScenario(2));
  ASSERT_TRUE(opened.ok());
  BoardEvent event{0x21, EVENT_BLOCK_DONE, 0x12340010};
  ASSERT_TRUE(PostBoardEvent(&event));
  EXPECT_EQ(GetLastError(), 0u);
  std::vector<BoardEvent> events = SimTakeEvents(opened.board());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].deviceId, 0x21);
  EXPECT_EQ(events[0].code, EVENT_BLOCK_DONE);
  EXPECT_EQ(events[0].value, 0x12340010u);

  // Here the driver call itself succeeds and only the status is 5. The post still fails, and the
  // status appears as last error 0xC0000005.
  SimInject(opened.board(), SimInjection{IOCTL_POSTEVENT, SIM_ANY, 0, 5, SIM_ANY, 0, 1});
  EXPECT_FALSE(PostBoardEvent(&event));
  EXPECT_EQ(GetLastError(), 0xC0000005u);
}
