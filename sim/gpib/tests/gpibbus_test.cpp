// The bus model through the library's exports, where it must answer as a
// driver does for the program's faults to show through it: failed
// transfers, control passed to nobody, and callbacks on a driver's thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/gpib/ni488.h"
#include "sim/gpib/gpibbus.h"

namespace {

// Drives the simulated GPIB library through its exported functions and checks the status, error,
// count and callbacks it gives back. The fixture resets the model for each test and makes board 0
// the controller of a bus with one instrument at address 5. Callbacks may arrive on other threads,
// so Record stores them under gLock and the tests drain them with TakeCallbacks. Switches that
// hold transfers or callbacks are set before the call they are to affect, and lifted later to see
// what was kept back.
template <typename F>
F Export(const char* name) {
  // The cast is unchecked: F has to match the export's real signature, or the arguments are passed
  // wrongly.
  return reinterpret_cast<F>(SimGpibExport(name));
}

// A variable of the library that later calls overwrite, so it is read straight after the call it
// belongs to.
long Count() { return *static_cast<long*>(SimGpibExport("user_ibcntl")); }

struct Callback {
  std::thread::id thread;
  int callsOnThread;  // callbacks this thread has run, this one included
  uint32_t ibsta;
  int iberr;
  long ibcntl;
  void* refData;
};

std::mutex gLock;
std::vector<Callback> gCallbacks;

int NI_CALL Record(int, int ibsta, int iberr, long ibcntl, void* refData) {
  // Counted per thread: a callback on a fresh thread records 1, the third on a shared thread
  // records 3.
  static thread_local int calls = 0;
  std::lock_guard<std::mutex> hold(gLock);
  gCallbacks.push_back({std::this_thread::get_id(), ++calls, static_cast<uint32_t>(ibsta), iberr, ibcntl, refData});
  // ibnotify takes the returned value as the mask to arm again with, so 0 leaves re-arming to the
  // test.
  return 0;
}

std::vector<Callback> TakeCallbacks() {
  std::lock_guard<std::mutex> hold(gLock);
  std::vector<Callback> taken;
  taken.swap(gCallbacks);
  return taken;
}

class GpibBus : public ::testing::Test {
 protected:
  void SetUp() override {
    SimGpibReset();
    TakeCallbacks();
    SimGpibSetBoard(0, true, 0);
    SimGpibAddInstrument({0, 5});
    // ibsic needs the system controller role that ibrsc gives; the interface clear then makes the
    // board controller in charge, which ibcmd requires.
    Export<NiIbUdValue>("ibrsc")(0, 1);
    Export<NiIbUd>("ibsic")(0);
  }
  void TearDown() override { SimGpibReset(); }

  // Sends bus command bytes as board 0 and returns the status word. A listen address is 0x20 plus
  // the device's number and a talk address 0x40 plus it, so 0x25 makes 5 listen; 0x3F is unlisten
  // and 0x5F untalk.
  int Command(std::vector<uint8_t> bytes) {
    return Export<NiIbBuffer>("ibcmd")(0, bytes.data(), static_cast<long>(bytes.size()));
  }
  // Arms CMPL and waits for the callback that follows.
  Callback NotifiedCompletion() {
    Export<NiIbNotify>("ibnotify")(0, static_cast<int>(IBSTA_CMPL), Record, nullptr);
    EXPECT_TRUE(SimGpibQuiet(60000));
    std::vector<Callback> calls = TakeCallbacks();
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the
    // empty Callback below lets the caller's checks still run.
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? Callback{} : calls[0];
  }
};

TEST_F(GpibBus, ControlPassedWithTakeControlGoesOnlyToAnInstrumentThatIsThere) {
  // 0x09 is take control, meant for the device just addressed to talk: 0x45 is address 5, which
  // exists, and 0x4A is address 10, which does not.
  struct Case {
    uint8_t talk;
    bool boardKeepsControl;
  } const cases[] = {{0x45, false}, {0x4A, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.talk);
    SetUp();
    // The command succeeds in both cases, so only the state of board and instrument tells whether
    // control moved.
    EXPECT_EQ(Command({c.talk, 0x09}) & IBSTA_ERR, 0);
    EXPECT_EQ(SimGpibBoard(0).cic, c.boardKeepsControl);
    EXPECT_EQ(SimGpibInstrumentAt(0, 5).tookControl, !c.boardKeepsControl);
  }
}

TEST_F(GpibBus, AFailedAsynchronousTransferIsReportedToItsNotificationWithErrAndTheBytesItMoved) {
  char buffer[16] = "x";
  struct Case {
    const char* call;
    std::vector<uint8_t> addressing;  // before the transfer
    int iberr;
    uint32_t alsoSet;
  } const cases[] = {
      {"ibwrta", {0x3F, 0x2A}, NI_ENOL, 0},         // nobody listens at 10
      {"ibrda", {0x5F, 0x4A, 0x20}, NI_EABO, IBSTA_TIMO},  // nobody talks at 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    SetUp();
    // A transfer that moved bytes first, so that a stale count would show.
    EXPECT_EQ(Command({0x3F, 0x25}) & IBSTA_ERR, 0);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Command(c.addressing) & IBSTA_ERR, 0);
    // Held, the transfer cannot finish before SimGpibCompleteAsync, so its successful start and
    // its later failure are seen apart.
    SimGpibHoldAsync(true);
    EXPECT_EQ(Export<NiIbBuffer>(c.call)(0, buffer, 1) & IBSTA_ERR, 0) << "it starts";
    ASSERT_TRUE(SimGpibCompleteAsync(0));
    const Callback done = NotifiedCompletion();
    EXPECT_EQ(done.ibsta & (IBSTA_ERR | IBSTA_CMPL | c.alsoSet), IBSTA_ERR | IBSTA_CMPL | c.alsoSet);
    EXPECT_EQ(done.iberr, c.iberr);
    EXPECT_EQ(done.ibcntl, 0);
    // Reported once: the status read after it and the next notification are
    // the bus's, not the transfer's.
    EXPECT_EQ(Export<NiIbUdValue>("ibwait")(0, 0) & IBSTA_ERR, 0);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(NotifiedCompletion().ibsta & IBSTA_ERR, 0u);
  }
}

TEST_F(GpibBus, AFailedSynchronousTransferCountsNoBytes) {
  EXPECT_EQ(Command({0x3F, 0x25}) & IBSTA_ERR, 0);
  // Leaves a count of 2 with nobody listening, so the 0 expected below can come only from the
  // failed write.
  EXPECT_EQ(Command({0x3F, 0x2A}) & IBSTA_ERR, 0);
  char byte = 'x';
  EXPECT_NE(Export<NiIbBuffer>("ibwrt")(0, &byte, 1) & IBSTA_ERR, 0);
  EXPECT_EQ(Count(), 0) << "the addressing's count was kept";
}

TEST_F(GpibBus, PersistentCallbacksRunOneAfterAnotherOnOneThreadThatOutlivesThem) {
  SimGpibPersistentCallbacks(true);
  for (int i = 1; i <= 3; i++) {
    const Callback c = NotifiedCompletion();
    EXPECT_NE(c.thread, std::this_thread::get_id());
    EXPECT_EQ(c.callsOnThread, i) << "the callback ran on a thread of its own";
  }
  SimGpibPersistentCallbacks(false);
  EXPECT_EQ(NotifiedCompletion().callsOnThread, 1) << "fresh threads again";
}

TEST_F(GpibBus, HeldCallbacksFireWithTheirArgumentsAndAreCalledLateInTheOrderTheyFired) {
  int first = 0, second = 0;
  SimGpibHoldCallbacks(true);
  Export<NiIbNotify>("ibnotify")(0, static_cast<int>(IBSTA_REM), Record, &first);
  SimGpibSetRemote(0, true, false);
  EXPECT_EQ(SimGpibBoard(0).notifyMask, 0u) << "the driver disarms when it fires";
  // Armed again with another reference datum: the first keeps its own.
  Export<NiIbNotify>("ibnotify")(0, static_cast<int>(IBSTA_LACS), Record, &second);
  // Becoming a listener fires the second notification while the board is still remote.
  SimGpibAddressBoard(0, false, true, -1);
  // Remote goes off after the second firing but before any callback is called, so the REM expected
  // in calls[1] must come from the status saved at firing.
  SimGpibSetRemote(0, false, false);
  ASSERT_TRUE(SimGpibQuiet(60000));
  EXPECT_TRUE(TakeCallbacks().empty()) << "a held callback was called";
  SimGpibHoldCallbacks(false);
  ASSERT_TRUE(SimGpibQuiet(60000));
  const std::vector<Callback> calls = TakeCallbacks();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].refData, &first);
  EXPECT_EQ(calls[0].ibsta & (IBSTA_REM | IBSTA_LACS), IBSTA_REM) << "the status when it fired";
  EXPECT_EQ(calls[1].refData, &second);
  EXPECT_EQ(calls[1].ibsta & (IBSTA_REM | IBSTA_LACS), IBSTA_REM | IBSTA_LACS);
  EXPECT_EQ(calls[1].thread, calls[0].thread);
  EXPECT_EQ(calls[1].callsOnThread, 2) << "called on one thread, in order";
}

TEST_F(GpibBus, EachCallbackComesWhenItsTimingSaysAndAllInTheOrderTheyFired) {
  SimGpibTiming timing = SIM_TIMING_EARLY;
  SimGpibSetTiming([&] { return timing; });
  auto arm = [](int mask, uintptr_t ref) {
    Export<NiIbNotify>("ibnotify")(0, mask, Record, reinterpret_cast<void*>(ref));
  };
  auto refs = [] {
    std::vector<uintptr_t> out;
    for (const Callback& c : TakeCallbacks()) {
      EXPECT_EQ(c.thread, std::this_thread::get_id()) << "called on another thread";
      out.push_back(reinterpret_cast<uintptr_t>(c.refData));
    }
    return out;
  };
  const int CMPL = static_cast<int>(IBSTA_CMPL), REM = static_cast<int>(IBSTA_REM);
  using Refs = std::vector<uintptr_t>;

  arm(CMPL, 1);  // the board is idle: CMPL holds
  EXPECT_EQ(refs(), Refs{1}) << "early: called before the arming returns";

  timing = SIM_TIMING_LATE;
  arm(CMPL, 2);
  EXPECT_EQ(SimGpibBoard(0).notifyMask, 0u) << "fired: the driver disarmed";
  EXPECT_TRUE(refs().empty());
  EXPECT_TRUE(SimGpibDeliverLate());
  EXPECT_EQ(refs(), Refs{2});
  EXPECT_FALSE(SimGpibDeliverLate());

  timing = SIM_TIMING_NEXT_ARM;
  arm(CMPL, 3);
  EXPECT_FALSE(SimGpibDeliverLate());
  EXPECT_TRUE(refs().empty());
  timing = SIM_TIMING_EARLY;
  arm(CMPL, 4);
  EXPECT_EQ(refs(), (Refs{3, 4})) << "held until the next arming, then what that arming fires";

  timing = SIM_TIMING_UNNOTICED;
  arm(REM, 5);
  // The condition now holds but goes unnoticed, so the mask stays armed until SimGpibNotice looks
  // again.
  SimGpibSetRemote(0, true, false);
  EXPECT_EQ(SimGpibBoard(0).notifyMask, static_cast<uint32_t>(REM)) << "not fired: still armed";
  timing = SIM_TIMING_EARLY;
  SimGpibNotice(0);
  EXPECT_EQ(refs(), Refs{5}) << "noticed at last";
  timing = SIM_TIMING_UNNOTICED;
  arm(CMPL, 6);
  arm(static_cast<int>(IBSTA_LOK), 7);  // an arming that leaves CMPL out comes first
  timing = SIM_TIMING_EARLY;
  SimGpibNotice(0);
  EXPECT_TRUE(refs().empty()) << "told of a condition it was not armed for";

  timing = SIM_TIMING_LATE;
  arm(CMPL, 8);
  timing = SIM_TIMING_EARLY;
  arm(CMPL, 9);
  EXPECT_TRUE(refs().empty()) << "called before the one held ahead of it";
  // One call delivers one callback, so 8 and 9 take two.
  EXPECT_TRUE(SimGpibDeliverLate());
  EXPECT_TRUE(SimGpibDeliverLate());
  EXPECT_EQ(refs(), (Refs{8, 9}));

  timing = SIM_TIMING_NEXT_ARM;
  arm(CMPL, 10);
  timing = SIM_TIMING_LATE;
  arm(CMPL, 11);
  // Unlike SimGpibDeliverLate, one call hands over the whole backlog, including what waits for the
  // next arming.
  EXPECT_TRUE(SimGpibDeliverHeld()) << "a driver catching up";
  EXPECT_EQ(refs(), (Refs{10, 11}));
  EXPECT_FALSE(SimGpibDeliverHeld());
}

}  // namespace

// A long run of the program on the DLL's model keeps what the tests look at
// (the calls, what an instrument heard with its EOI places, the command
// bytes) to the newest part, so that memory does not grow with the traffic.
TEST_F(GpibBus, ALongRunKeepsTheNewestCallsAndBytes) {
  EXPECT_EQ(Command({0x3F, 0x25}) & IBSTA_ERR, 0);  // instrument 5 listens
  const std::string block(4096, 'a');
  const int writes = 1200;  // 4.9 MB heard
  for (int n = 0; n < writes; n++) {
    std::string data = block;
    // The last byte numbers the write modulo 10, so a kept block can be matched to the write that
    // made it.
    data.back() = static_cast<char>('0' + n % 10);
    ASSERT_EQ(Export<NiIbBuffer>("ibwrt")(0, data.data(), static_cast<long>(data.size())) & IBSTA_ERR, 0);
  }
  for (int n = 0; n < 600; n++) Command(std::vector<uint8_t>(4096, 0x3F));  // 2.4 MB of unlistens
  for (int n = 0; n < 140000; n++) Export<NiIbUdValue>("ibwait")(0, 0);
  const SimGpibInstrument heard = SimGpibInstrumentAt(0, 5);
  EXPECT_LE(heard.heard.size(), 2u << 20);
  EXPECT_GE(heard.heard.size(), 1u << 20);
  ASSERT_FALSE(heard.ends.empty());
  EXPECT_EQ(heard.ends.back(), heard.heard.size()) << "the last write's EOI at the end of what is kept";
  for (size_t end : heard.ends) {
    // Ends lie whole blocks of 4096 apart, so each leaves the same remainder as the total, even if
    // the drop cut through a block.
    ASSERT_EQ(end % block.size(), heard.heard.size() % block.size()) << "EOI places shifted with the drop";
    // An end 8192 bytes before the last gives back = 2, so write 1199 - 2 = 1197, whose block ends
    // in '7'.
    const size_t back = (heard.heard.size() - end) / block.size();  // writes after this one
    EXPECT_EQ(heard.heard[end - 1], static_cast<char>('0' + (writes - 1 - static_cast<int>(back)) % 10));
  }
  const size_t commands = SimGpibBoard(0).commands.size();
  EXPECT_LE(commands, 2u << 20);
  EXPECT_GE(commands, 1u << 20);
  const std::vector<std::string> calls = SimGpibCalls();
  EXPECT_LE(calls.size(), 2u * 65536);
  EXPECT_GE(calls.size(), 65536u);
}
