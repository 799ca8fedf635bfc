// The program's own messages that name its objects: the window takes each
// one that the program sent or posted once, and nothing else, neither a
// copy of one (a notice already served, whose object may be gone) nor one
// that differs in a parameter.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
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
