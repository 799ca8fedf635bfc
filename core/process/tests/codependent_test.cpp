/*
 * Runs real child processes through StartCodependentProcess and checks how they start, what their
 * end does to the program and how they are closed at exit. The fixture hands the module a test
 * window as the frame, a start-up event and ExitBegun; tests judge the outcome by the messages
 * that window gets, the children's handles and the decisions counted in gDecisions. Watchers go on
 * after a start has returned, so tear-down ends the children, sets the start-up event and then
 * waits for one decision per watched start.
 */
#include "core/process/codependent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log/initmsg.h"
#include "testsupport/programrun.h"
#include "testsupport/testing.h"
#include "testsupport/testwindow.h"
#include "testsupport/waits.h"

namespace {

// How long a test waits to see that something does not happen.
constexpr uint32_t QUIET_MS = 500;

// Every watcher ends by deciding once: through exitBegun, or through a test
// callback that keeps the emulator running.
struct DecisionCount {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;

  void Add() {
    {
      std::lock_guard<std::mutex> hold(lock);
      count++;
    }
    // Notified after the lock is released, so that a woken waiter does not block on it again.
    changed.notify_all();
  }
  // True at once when n decisions were already counted, so n = 0 does not wait; false after ten
  // seconds.
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return count >= n; });
  }
  void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    count = 0;
  }
};

// ExitBegun takes no argument, so its count and its answer have to be globals.
DecisionCount gDecisions;
std::atomic<bool> gExiting{false};
uint32_t gWinExecDelay = 0;

// Counts before it answers: a counted decision does not yet mean that WM_CLOSE has arrived, so
// tests wait for the message separately.
bool ExitBegun() {
  gDecisions.Add();
  return gExiting;
}

struct CallbackCase {
  uint32_t result;
  std::atomic<int> calls{0};
};

uint32_t ExitCallback(uintptr_t argument) {
  auto* c = reinterpret_cast<CallbackCase*>(argument);
  c->calls++;
  // Only 0 ends the decision here. After another result the watcher goes on to ask ExitBegun,
  // which counts it; counting here too would make it two.
  if (c->result == 0) gDecisions.Add();
  return c->result;
}

std::string ChildPath(const char* program) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  // Keeps the backslash: for C:\t\a.exe the last one is at index 4, so the first 5 characters
  // stay. Without one, npos + 1 wraps to 0 and the bare program name is left.
  return folder.substr(0, folder.find_last_of('\\') + 1) + program;
}

// An event name no other test program uses.
std::string UniqueName(const char* what) {
  // The process id keeps test runs at the same time apart, what keeps the names within one run
  // apart.
  return "corvan-test-codependent-" + std::string(what) + "-" +
         std::to_string(GetCurrentProcessId());
}

class Codependent : public ::testing::Test {
 protected:
  TestWindow frame;
  // Manual reset: once set it stays set, for every watcher that waits on it and for those that
  // come to it later.
  HANDLE startupComplete = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> children;
  // Watched starts so far, which is the number of decisions TearDown waits for.
  int watched = 0;

  void SetUp() override {
    gDecisions.Reset();
    gExiting = false;
    CodependentSetHost({startupComplete, frame.hwnd(), ExitBegun, &gWinExecDelay});
  }

  // Ends every process the test started and lets every watcher finish, so
  // that none acts in a later test.
  void TearDown() override {
    CloseCodependentWindows();
    // Children started with closeAtExit off, or no longer answering, outlive the closing above, so
    // each one is terminated.
    for (HANDLE child : children) {
      TerminateProcess(child, 0);
      WaitForSingleObject(child, HANG_WAIT_MS);
      CloseHandle(child);
    }
    // A watcher whose process ended during start-up holds back until this event; without it the
    // wait below would time out.
    SetEvent(startupComplete);
    EXPECT_TRUE(gDecisions.WaitFor(watched)) << "a watcher did not finish";
    // Closed only after the wait, since a watcher may still be using the event.
    CloseHandle(startupComplete);
  }

  // Starts the test child with the mode's arguments and keeps its handle.
  uint32_t Start(const std::string& arguments, uint32_t idleDelay, bool watch, bool closeAtExit,
                 CallbackCase* callback = nullptr) {
    MakeProgramUnmanaged("codependent_child.exe");
    std::string* line = new std::string("\"" + ChildPath("codependent_child.exe") + "\" " +
                                        arguments);  // kept: the record holds it
    uint32_t id = StartCodependentProcess(line->c_str(), idleDelay, watch, closeAtExit,
                                          callback ? ExitCallback : nullptr,
                                          reinterpret_cast<uintptr_t>(callback));
    if (watch) watched++;
    // SYNCHRONIZE is for the waits in Ended, PROCESS_TERMINATE for ending the child. A child that
    // cannot be opened gets no entry, so the indexes of later ones move down.
    HANDLE child = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (child) children.push_back(child);
    return id;
  }

  bool Ended(size_t child, uint32_t waitMs) {
    // A wait of 0 only polls. at() throws when the child has no entry, instead of reading past the
    // end.
    return WaitForSingleObject(children.at(child), waitMs) == WAIT_OBJECT_0;
  }
};

TEST_F(Codependent, StartsLogsAndClosesItsWindowsAtExit) {
  InitMessagesClear();
  uint32_t id = Start("window one", 20000, false, true);
  EXPECT_NE(id, 0u);
  std::string log = InitMessagesText();
  EXPECT_NE(log.find("Starting co-dependent process \""), std::string::npos) << log;
  EXPECT_NE(log.find("codependent_child.exe\" window one\r\n"), std::string::npos) << log;
  // Still running here, so the end seen below comes from the closing.
  EXPECT_FALSE(Ended(0, 0));
  CloseCodependentWindows();
  EXPECT_TRUE(Ended(0, HANG_WAIT_MS));
}

TEST_F(Codependent, TerminateOffLeavesTheProcessRunning) {
  Start("window kept", 20000, false, false);
  Start("window closed", 20000, false, true);
  CloseCodependentWindows();
  // The second child's end shows that the closing took effect; only then does the quiet time for
  // the first one mean something.
  EXPECT_TRUE(Ended(1, HANG_WAIT_MS));
  EXPECT_FALSE(Ended(0, QUIET_MS));
}

TEST_F(Codependent, AProcessEndingDuringStartUpClosesOnlyOnceStartUpIsComplete) {
  Start("exit", 0, true, false);
  ASSERT_TRUE(Ended(0, HANG_WAIT_MS));
  // The process is already gone, so silence here shows that the watcher is waiting for start-up.
  EXPECT_FALSE(frame.WaitForMessages(1, QUIET_MS));
  SetEvent(startupComplete);
  ASSERT_TRUE(frame.WaitForMessages(1));
  EXPECT_EQ(frame.Messages(), std::vector<UINT>{WM_CLOSE});
}

TEST_F(Codependent, AProcessEndingLaterClosesTheProgram) {
  Start("window later", 20000, true, false);
  SetEvent(startupComplete);
  EXPECT_FALSE(frame.WaitForMessages(1, QUIET_MS));
  TerminateProcess(children[0], 0);
  ASSERT_TRUE(frame.WaitForMessages(1));
  EXPECT_EQ(frame.Messages(), std::vector<UINT>{WM_CLOSE});
}

TEST_F(Codependent, WhoDecidesWhenTheProcessEnds) {
  struct Case {
    const char* name;
    bool watch;
    int callbackResult;  // -1: no callback
    bool exiting;
    size_t closes;
  };
  const Case cases[] = {
      {"not watched", false, -1, false, 0},
      {"callback keeps running", true, 0, false, 0},
      {"callback closes", true, 7, false, 1},
      {"exit path already begun", true, -1, true, 0},
  };
  SetEvent(startupComplete);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each case clears the messages and counts of the one
    // before.
    frame.Clear();
    gDecisions.Reset();
    watched = 0;
    gExiting = c.exiting;
    // The -1 turns into a large unsigned value that is never returned, as no callback is passed
    // then.
    CallbackCase callback{static_cast<uint32_t>(c.callbackResult)};
    Start("exit", 0, c.watch, false, c.callbackResult < 0 ? nullptr : &callback);
    EXPECT_TRUE(gDecisions.WaitFor(watched));
    EXPECT_EQ(callback.calls, c.callbackResult < 0 ? 0 : 1);
    // With closes 1 a message must come within HANG_WAIT_MS; with 0 the wait must run out its 500
    // ms and return false.
    EXPECT_EQ(frame.WaitForMessages(1, c.closes ? HANG_WAIT_MS : QUIET_MS), c.closes == 1);
    EXPECT_EQ(frame.Count(WM_CLOSE), c.closes);
  }
}

// A program that stops answering must not hold up the exit, nor keep the
// windows of the programs after it from being closed.
TEST_F(Codependent, AProgramThatNeverAnswersDoesNotHangTheExit) {
  std::string silentName = UniqueName("silent");
  HANDLE silent = CreateEventA(nullptr, TRUE, FALSE, silentName.c_str());
  Start("window answering", 20000, false, true);
  Start("hang " + silentName, 20000, false, true);
  // The child sets the event just before it stops answering; closing earlier could meet a window
  // that still responds.
  ASSERT_EQ(WaitForSingleObject(silent, HANG_WAIT_MS), WAIT_OBJECT_0);
  CloseHandle(silent);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // On a thread of its own, so that a closing that hangs fails the test after 30 seconds instead
  // of blocking it.
  std::thread exitStep([&] {
    CloseCodependentWindows();
    SetEvent(done);
  });
  bool returned = WaitForSingleObject(done, 30000) == WAIT_OBJECT_0;
  EXPECT_TRUE(returned) << "closing the windows did not return";
  // Ending the silent child lets a stuck closing go on, so that the join can return.
  if (!returned) TerminateProcess(children[1], 0);
  exitStep.join();
  CloseHandle(done);
  EXPECT_TRUE(Ended(0, HANG_WAIT_MS));
  // The closing gave up on the silent program without ending it; TearDown does that.
  EXPECT_FALSE(Ended(1, 0));
}

// What the last start asked of the system.
struct CreationCall {
  BOOL inheritHandles;
  DWORD flags;
} gCreation;

// Notes the two values and passes everything on, so the child really starts.
BOOL WINAPI RecordCreation(LPCSTR application, LPSTR line, LPSECURITY_ATTRIBUTES process,
                           LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                           LPCSTR folder, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION information) {
  gCreation = {inherit, flags};
  return CreateProcessA(application, line, process, thread, inherit, flags, environment, folder, startup,
                        information);
}

// A started process gets a console and process group of its own, none of
// the emulator's handles, and the system's default error mode rather than
// the emulator's.
TEST_F(Codependent, AProcessStartsOnItsOwn) {
  gCodependentCreateProcess = RecordCreation;
  // Set to the opposite of what is expected, so that the checks fail if the recorder is never
  // called.
  gCreation = {TRUE, 0};
  Start("exit", 0, false, false);
  gCodependentCreateProcess = CreateProcessA;
  EXPECT_FALSE(gCreation.inheritHandles);
  const DWORD own = CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE;
  // The mask lets other flags be present but requires all three: with CREATE_NEW_CONSOLE alone the
  // result would differ from own.
  EXPECT_EQ(gCreation.flags & own, own) << std::hex << gCreation.flags;
}

TEST_F(Codependent, StartFailuresAreConfigurationErrors) {
  std::string missing = "corvan-no-such-program.exe /x";
  HookCall call =
      ExpectHook([&] { StartCodependentProcess(missing.c_str(), 0, false, false, nullptr, 0); });
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  // Searching back from position 0 can match only at the start, so this tests a prefix and leaves
  // the system's error text open.
  EXPECT_EQ(call.message.rfind("CreateProcess '" + missing + "' failed (error 2): ", 0), 0u)
      << call.message;

  // A program without a message loop never goes idle.
  std::string releaseName = UniqueName("noloop");
  // Manual reset, so that setting it once releases every child started with this name.
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str());
  std::string noloop = "\"" + ChildPath("codependent_child.exe") + "\" noloop " + releaseName;
  call =
      ExpectHook([&] { StartCodependentProcess(noloop.c_str(), 300, false, false, nullptr, 0); });
  EXPECT_EQ(call.message, noloop + " did not go idle within the specified 300 millisecond Delay");
  // Without the idle wait it starts.
  EXPECT_NE(StartCodependentProcess(noloop.c_str(), 0, false, false, nullptr, 0), 0u);

  // A console program has no input queue to wait for.
  std::string console = "\"" + ChildPath("codependent_console.exe") + "\" noloop " + releaseName;
  call =
      ExpectHook([&] { StartCodependentProcess(console.c_str(), 5000, false, false, nullptr, 0); });
  // Here the idle wait itself fails rather than running out of time, hence a different message
  // from the one above.
  EXPECT_EQ(call.message.rfind("Error trying to wait for " + console + " to go idle (error ", 0),
            0u)
      << call.message;
  // These starts bypass the fixture's Start, so TearDown has no handles to them; the event is what
  // ends them.
  SetEvent(release);
  CloseHandle(release);
}

}  // namespace
