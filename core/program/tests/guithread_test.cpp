// Work for the GUI thread from other threads: it runs on the GUI thread,
// also while the GUI thread itself waits (as the exit path's and the halt
// poll's waits do), so the two never wait for each other.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/program/framemessages.h"
#include "core/program/guithread.h"
#include "core/program/programstate.h"
#include "testsupport/waits.h"

namespace {

// How the test frame answers WM_RUNCALL.
enum class Serving { SERVES, PASSES_ON, SERVES_BUT_ANSWERS_0 };
Serving gServing = Serving::SERVES;

LRESULT CALLBACK Frame(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_RUNCALL && gServing != Serving::PASSES_ON) {
    LRESULT result = RunCallMessage(wParam, lParam);
    return gServing == Serving::SERVES ? result : 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class GuiThread : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA frameClass = {};
    frameClass.lpfnWndProc = Frame;
    frameClass.hInstance = GetModuleHandleA(nullptr);
    frameClass.lpszClassName = "GuiThreadTestFrame";
    RegisterClassA(&frameClass);
    gProgram.frame = CreateWindowExA(0, frameClass.lpszClassName, "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                     frameClass.hInstance, nullptr);
    ASSERT_NE(gProgram.frame, nullptr);
    SetGuiThread();
  }
  void TearDown() override {
    DestroyWindow(gProgram.frame);
    gProgram = ProgramWindows{};
    gServing = Serving::SERVES;
  }
};

void NoteThread(void* id) { *static_cast<DWORD*>(id) = GetCurrentThreadId(); }

// Every run of a call, by thread.
struct Runs {
  std::vector<DWORD> threads;
};
void NoteRun(void* runs) { static_cast<Runs*>(runs)->threads.push_back(GetCurrentThreadId()); }

// RunOnGuiThread(NoteRun) from a thread of its own while the GUI thread
// serves; the id of that thread.
DWORD RunFromAnotherThread(Runs* runs) {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD caller = 0;
  std::thread other([&] {
    caller = GetCurrentThreadId();
    RunOnGuiThread(NoteRun, runs);
    SetEvent(done);
  });
  EXPECT_EQ(WaitServingMessages(done, HANG_WAIT_MS), WAIT_OBJECT_0);
  other.join();
  CloseHandle(done);
  return caller;
}

}  // namespace

TEST_F(GuiThread, AnotherThreadsCallRunsOnTheGuiThreadWhileItWaits) {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD ranOn = 0;
  std::thread other([&] {
    RunOnGuiThread(NoteThread, &ranOn);
    SetEvent(done);
  });
  // Without serving the call this wait would never end.
  EXPECT_EQ(WaitServingMessages(done, HANG_WAIT_MS), WAIT_OBJECT_0);
  other.join();
  EXPECT_EQ(ranOn, GetCurrentThreadId());
  CloseHandle(done);
}

TEST_F(GuiThread, SleepingTheGuiThreadServesCallsToo) {
  DWORD ranOn = 0;
  std::thread other([&] { RunOnGuiThread(NoteThread, &ranOn); });
  for (int i = 0; i < 100 && ranOn == 0; i++) SleepServingMessages(100);
  other.join();
  EXPECT_EQ(ranOn, GetCurrentThreadId());
}

TEST_F(GuiThread, ACallOnTheGuiThreadOrWithoutAFrameRunsAtOnce) {
  DWORD ranOn = 0;
  RunOnGuiThread(NoteThread, &ranOn);
  EXPECT_EQ(ranOn, GetCurrentThreadId());
  DestroyWindow(gProgram.frame);
  gProgram.frame = nullptr;
  std::thread other([&] { RunOnGuiThread(NoteThread, &ranOn); });
  other.join();
  EXPECT_NE(ranOn, GetCurrentThreadId());
}

// Any window of the desktop can send the frame this message; one that
// names a function and its argument, as another process would, runs
// nothing (before, the frame called whatever address came with it).
TEST_F(GuiThread, ACallMessageThatNoThreadHereIsWaitingOnRunsNothing) {
  DWORD ranOn = 0;
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread sender([&] {
    EXPECT_EQ(SendMessageA(gProgram.frame, WM_RUNCALL, reinterpret_cast<WPARAM>(NoteThread),
                           reinterpret_cast<LPARAM>(&ranOn)),
              0);
    SetEvent(done);
  });
  EXPECT_EQ(WaitServingMessages(done, HANG_WAIT_MS), WAIT_OBJECT_0);
  sender.join();
  CloseHandle(done);
  EXPECT_EQ(ranOn, 0u);
}

// A call runs once at most, and on the caller's thread only when no frame
// is left to run it.
TEST_F(GuiThread, ACallRunsOnceAndOnTheCallersThreadOnlyWithoutAFrame) {
  struct Case {
    const char* frame;
    Serving serving;
    bool destroyed;
    size_t runs;
    bool onGuiThread;
  };
  const Case cases[] = {
      {"serves it", Serving::SERVES, false, 1, true},
      {"serves it, then the send reports a failure", Serving::SERVES_BUT_ANSWERS_0, false, 1, true},
      {"is there but passes the message on", Serving::PASSES_ON, false, 0, false},
      {"is gone", Serving::SERVES, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("the frame ") + c.frame);
    gServing = c.serving;
    if (c.destroyed) DestroyWindow(gProgram.frame);
    Runs runs;
    DWORD caller = RunFromAnotherThread(&runs);
    ASSERT_EQ(runs.threads.size(), c.runs);
    if (c.runs) {
      EXPECT_EQ(runs.threads[0], c.onGuiThread ? GetCurrentThreadId() : caller);
    }
  }
}
