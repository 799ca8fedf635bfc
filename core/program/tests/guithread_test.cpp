// Work for the GUI thread from other threads: it runs on the GUI thread,
// also while the GUI thread itself waits (as the exit path's and the halt
// poll's waits do), so the two never wait for each other.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/program/framemessages.h"
#include "core/program/guithread.h"
#include "core/program/programstate.h"
#include "testsupport/waits.h"

namespace {

LRESULT CALLBACK Frame(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_RUNCALL) return RunCallMessage(wParam, lParam);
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
  }
};

void NoteThread(void* id) { *static_cast<DWORD*>(id) = GetCurrentThreadId(); }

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
