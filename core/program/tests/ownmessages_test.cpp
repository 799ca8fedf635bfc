// The program's own messages that name its objects: the window takes each
// one that the program sent or posted once, and nothing else, neither a
// copy of one (a notice already served, whose object may be gone) nor one
// that differs in a parameter.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/program/ownmessages.h"
#include "testsupport/testwindow.h"

namespace {

constexpr UINT NOTICE = WM_USER + 7;
constexpr LPARAM UNIT = 0x5000, OTHER_UNIT = 0x6000;

struct Step {
  enum Kind { OWN_POST, OWN_SEND, COPY } kind;
  bool windowTakes;  // the window asks for the note (else it passes the message on)
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  int served;
};

}  // namespace

TEST(OwnMessages, EachNoticeIsServedOnceAndNoOtherMessage) {
  const Case cases[] = {
      {"a copy after the program's own", {{Step::OWN_POST, true, NOTICE, 1, UNIT}, {Step::COPY, true, NOTICE, 1, UNIT}}, 1},
      {"two equal notices and a copy",
       {{Step::OWN_POST, true, NOTICE, 1, UNIT},
        {Step::OWN_POST, true, NOTICE, 1, UNIT},
        {Step::COPY, true, NOTICE, 1, UNIT}},
       2},
      {"a sent one and its copy", {{Step::OWN_SEND, true, NOTICE, 1, UNIT}, {Step::COPY, true, NOTICE, 1, UNIT}}, 1},
      // The window passes the notice on: it waits, and only its very copy
      // takes it.
      {"messages that differ from a notice waiting",
       {{Step::OWN_POST, false, NOTICE, 1, UNIT},
        {Step::COPY, true, NOTICE, 0, UNIT},
        {Step::COPY, true, NOTICE, 1, OTHER_UNIT},
        {Step::COPY, true, NOTICE + 1, 1, UNIT},
        {Step::COPY, true, NOTICE, 1, UNIT}},
       1},
      {"a sent one the window passed on, then its copy",
       {{Step::OWN_SEND, false, NOTICE, 1, UNIT}, {Step::COPY, true, NOTICE, 1, UNIT}},
       0},
  };
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> takes{true};
  std::atomic<int> served{0};
  TestWindow frame([&](UINT message, WPARAM wParam, LPARAM lParam) {
    if (takes && TakeOwnMessage(window, message, wParam, lParam)) served++;
  });
  window = frame.hwnd();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame.Clear();
    served = 0;
    for (const Step& step : c.steps) {
      // Each step is answered before the next: the window's choice is its own.
      takes = step.windowTakes;
      size_t before = frame.Messages().size();
      switch (step.kind) {
        case Step::OWN_POST: ASSERT_TRUE(PostOwnMessage(window, step.message, step.wParam, step.lParam)); break;
        case Step::OWN_SEND: SendOwnMessage(window, step.message, step.wParam, step.lParam); break;
        case Step::COPY: SendMessageA(window, step.message, step.wParam, step.lParam); break;
      }
      ASSERT_TRUE(frame.WaitForMessages(before + 1));
    }
    EXPECT_EQ(served, c.served);
  }
}

// A notice sent while an equal one posted waits in the window's queue: the
// sent one is served first, and the posted one still finds its note. Sent
// from another thread, and from the window's own thread (where the send
// calls the window procedure directly).
TEST(OwnMessages, ASentNoticeLeavesAnEqualPostedOneItsNote) {
  constexpr UINT HOLD = WM_USER + 1, SEND_HERE = WM_USER + 2;
  for (bool ownThread : {false, true}) {
    SCOPED_TRACE(ownThread ? "sent from the window's thread" : "sent from another thread");
    HANDLE posted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> window{nullptr};
    std::atomic<int> served{0};
    TestWindow frame([&](UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == HOLD) {
        // Both notices are on their way; the window serves the sent one
        // before it reads the posted one.
        WaitForSingleObject(posted, HANG_WAIT_MS);
        MsgWaitForMultipleObjectsEx(0, nullptr, HANG_WAIT_MS, QS_SENDMESSAGE, 0);
        MSG next;
        PeekMessageA(&next, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      } else if (message == SEND_HERE) {
        ASSERT_TRUE(PostOwnMessage(window, NOTICE, 1, UNIT));
        SendOwnMessage(window, NOTICE, 1, UNIT);
      } else if (TakeOwnMessage(window, message, wParam, lParam)) {
        served++;
      }
    });
    window = frame.hwnd();
    if (ownThread) {
      PostMessageA(window, SEND_HERE, 0, 0);
    } else {
      PostMessageA(window, HOLD, 0, 0);
      ASSERT_TRUE(PostOwnMessage(window, NOTICE, 1, UNIT));
      std::thread sender([&] { SendOwnMessage(window, NOTICE, 1, UNIT); });
      SetEvent(posted);
      sender.join();
    }
    ASSERT_TRUE(frame.WaitForMessages(3));
    EXPECT_EQ(served, 2);
    CloseHandle(posted);
  }
}
