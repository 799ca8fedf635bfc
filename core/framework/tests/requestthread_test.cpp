// Request threads serving units of test types on the simulated board.
#include <map>

#include "core/board/boarddriver.h"
#include "core/board/driverrecords.h"
#include "core/framework/requests.h"
#include "core/framework/tests/requestthreads.h"
#include "core/config/settings.h"
#include "core/log/syserror.h"
#include "core/util/memory.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"

namespace {

using RequestThreads = RequestThreadFixture;

TEST_F(RequestThreads, EachUnitGetsItsRequestsInOrderOnTheThreadItsTypeAsksFor) {
  Unit* units[] = {MakeUnit(&gSharedType), MakeUnit(&gSharedType), MakeUnit(&gOwnType), MakeUnit(&gOwnType)};

  // The bindings the driver got: one thread index for the shared units, one
  // each for the others, with the types' flags; the types' priorities.
  uint16_t index[4];
  uint32_t flag[4];
  for (int i = 0; i < 4; i++) ASSERT_TRUE(SimBinding(board(), units[i]->physicalIndex, &index[i], &flag[i]));
  EXPECT_EQ(index[0], index[1]);
  EXPECT_NE(index[2], index[3]);
  EXPECT_NE(index[0], index[2]);
  EXPECT_EQ(index[0], shared_.index);
  EXPECT_EQ(flag[0] + flag[1], 2u);
  EXPECT_EQ(flag[2] + flag[3], 0u);
  EXPECT_EQ(gPhysicalUnitTable[units[0]->physicalIndex].bindFlag, 1u);
  EXPECT_EQ(GetThreadPriority(shared_.thread), THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_EQ(GetThreadPriority(ThreadOf(units[2])->thread), THREAD_PRIORITY_NORMAL);

  std::map<Unit*, std::vector<uint32_t>> raised;
  for (uint32_t n = 0; n < 40; n++) {
    Unit* unit = units[(n * 7) % 4];
    Raise(unit, REQUEST_BLOCK_IO, n);
    raised[unit].push_back(n);
  }
  ASSERT_TRUE(log_.WaitServed(40));
  std::map<Unit*, std::vector<uint32_t>> served;
  std::map<Unit*, DWORD> threadOf;
  for (const ServedRequest& r : log_.served()) {
    EXPECT_EQ(r.code, REQUEST_BLOCK_IO);
    served[r.unit].push_back(r.argument);
    auto known = threadOf.try_emplace(r.unit, r.threadId).first;
    EXPECT_EQ(known->second, r.threadId);  // always the same thread
  }
  EXPECT_EQ(served, raised);
  EXPECT_EQ(threadOf[units[0]], threadOf[units[1]]);
  EXPECT_NE(threadOf[units[2]], threadOf[units[3]]);
  EXPECT_NE(threadOf[units[0]], threadOf[units[2]]);
  EXPECT_EQ(threadOf[units[0]], GetThreadId(shared_.thread));
}

TEST_F(RequestThreads, SharedUnitsWaitForEachOtherOwnThreadsDoNot) {
  Unit* shared1 = MakeUnit(&gSharedType);
  Unit* shared2 = MakeUnit(&gSharedType);
  Unit* own1 = MakeUnit(&gOwnType);
  Unit* own2 = MakeUnit(&gOwnType);
  Raise(shared1, TEST_REQUEST_BLOCK, 1);
  ASSERT_EQ(WaitForSingleObject(entered(), HANG_WAIT_MS), WAIT_OBJECT_0);
  Raise(own1, TEST_REQUEST_BLOCK, 2);
  ASSERT_EQ(WaitForSingleObject(entered(), HANG_WAIT_MS), WAIT_OBJECT_0);
  Raise(shared2, REQUEST_LINE_OUTPUT, 3);
  Raise(own2, REQUEST_BLOCK_IO, 4);
  // own2 has a thread of its own: served while own1's request is held up.
  ASSERT_TRUE(log_.WaitServed(1));
  std::vector<ServedRequest> served = log_.served();
  ASSERT_EQ(served.size(), 1u);  // shared2 still waits for shared1
  EXPECT_EQ(served[0].unit, own2);
  Release();
  ASSERT_TRUE(log_.WaitServed(4));
  served = log_.served();
  auto position = [&](Unit* unit) {
    for (size_t i = 0; i < served.size(); i++)
      if (served[i].unit == unit) return i;
    return served.size();
  };
  EXPECT_LT(position(shared1), position(shared2));
}

TEST_F(RequestThreads, ClosingTheBoardEndsEveryWaitingThread) {
  MakeUnit(&gSharedType);
  MakeUnit(&gSharedType);
  Unit* own1 = MakeUnit(&gOwnType);
  Unit* own2 = MakeUnit(&gOwnType);
  ASSERT_TRUE(SimWaitForWaiters(board(), 3, HANG_WAIT_MS));
  CloseBoard();
  HANDLE threads[] = {shared_.thread, ThreadOf(own1)->thread, ThreadOf(own2)->thread};
  EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, HANG_WAIT_MS), WAIT_OBJECT_0);
  EXPECT_TRUE(log_.served().empty());
  EXPECT_TRUE(log_.fatals().empty());  // ending is not a failure
}

// The board may only address units that exist: anything else ends the
// program on the thread that received it, before any type sees it.
TEST_F(RequestThreads, ARequestForNoUnitIsFatalOnItsThread) {
  MakeUnit(&gSharedType);
  Unit* own = MakeUnit(&gOwnType);
  uint16_t ownIndex = own->physicalIndex;
  uint16_t ownThread = ThreadOf(own)->index;
  DeleteUnit(own);  // its thread still waits
  SimRaiseRequestTo(board(), ownThread, {ownIndex, REQUEST_BLOCK_IO, 0x2A});
  SimRaiseRequestTo(board(), shared_.index, {0xFFFF, 0xAB, 0x89ABCDEF});
  ASSERT_TRUE(log_.WaitFatal(2));
  std::map<uint16_t, std::string> fatal;
  for (const ThreadFatal& f : log_.fatals()) fatal[f.threadIndex] = f.message;
  char expected[64];
  snprintf(expected, sizeof expected, "Invalid request: %04X 0007 0000002A", ownIndex);
  EXPECT_EQ(fatal[ownThread], expected);
  EXPECT_EQ(fatal[shared_.index], "Invalid request: FFFF 00AB 89ABCDEF");
  EXPECT_TRUE(log_.served().empty());
}

// The driver's error is named by the system's text, or by its number where
// the system has none (the driver's own codes).
TEST_F(RequestThreads, ARefusedBindingIsFatalWithTheDriversText) {
  MakeUnit(&gSharedType);  // starts the shared thread
  char text[256];
  const struct {
    uint32_t error;
    std::string reason;
  } errors[] = {
      {ERROR_INVALID_PARAMETER, SystemErrorMessage(ERROR_INVALID_PARAMETER, text, sizeof text)},
      {0x2000002A, "Error 536870954"},
  };
  // Both on a running thread and on one about to start (whose record stays
  // in the thread table, so it must outlive the test).
  static RequestThread notStarted{};
  for (const auto& e : errors) {
    SimClearInjections(board());
    SimInjection refuse{};
    refuse.code = IOCTL_BINDUNIT;
    refuse.error = e.error;
    SimInject(board(), refuse);
    for (RequestThread* record : {&shared_, &notStarted}) {
      Unit* unit = CreateUnit(CreateController(&gOwnType, nullptr), 0, nullptr);
      HookCall call = ExpectHook([&] { BindRequestThread(record, unit, 0); });
      EXPECT_EQ(call.kind, HookCall::FATAL);
      EXPECT_EQ(call.message, "Unable to bind unit " + std::to_string(unit->physicalIndex) + " to request thread " +
                                  std::to_string(record->index) + ":\n" + e.reason);
    }
  }
  EXPECT_EQ(notStarted.thread, nullptr);
}

TEST_F(RequestThreads, ABoardThatCannotBeOpenedAgainIsFatal) {
  FreeMemory(gSettings.boardName);
  gSettings.boardName = DuplicateString("NoSuchBoard");
  HookCall call = ExpectHook([&] { MakeUnit(&gSharedType); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, "Can't open device for thread: NoSuchBoard");
  EXPECT_EQ(shared_.thread, nullptr);
}

// The table's free entries are filled here rather than by 511 more
// threads, which would take Wine many seconds to start.
TEST_F(RequestThreads, TheFiveHundredThirteenthThreadIsRefused) {
  MakeUnit(&gSharedType);  // the table exists from the first thread on
  static RequestThread placeholder{};
  std::vector<uint16_t> filled;
  for (uint16_t i = 0; i < REQUEST_THREAD_COUNT; i++) {
    if (!gRequestThreadTable[i]) {
      gRequestThreadTable[i] = &placeholder;
      filled.push_back(i);
    }
  }
  uint16_t lastFree = filled.back();
  gRequestThreadTable[lastFree] = nullptr;  // the 512th
  Unit* unit512 = MakeUnit(&gOwnType);
  EXPECT_EQ(ThreadOf(unit512)->index, lastFree);
  HookCall call = ExpectHook([&] { MakeUnit(&gOwnType); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, "Out of threads");
  filled.pop_back();
  for (uint16_t i : filled) gRequestThreadTable[i] = nullptr;
}

}  // namespace
