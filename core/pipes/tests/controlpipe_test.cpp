#include "core/pipes/controlpipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/log/syserror.h"
#include "core/pipes/pipeserver.h"
#include "core/pipes/tests/accesslist.h"
#include "testsupport/pipeclient.h"
#include "testsupport/testing.h"
#include "testsupport/testwindow.h"
#include "testsupport/waits.h"

namespace {

// Answers the pipe's messages as the frame does: replies with the run
// state, halts and continues, and at exit sends "X" and closes the pipe.
struct FrameStandIn {
  std::atomic<bool> running;
  HANDLE gate = nullptr;  // when set, no message is answered before the event is
  TestWindow window;

  explicit FrameStandIn(bool run)
      : running(run), window([this](UINT message, WPARAM wParam, LPARAM) { Answer(message, wParam); }) {}

  void Answer(UINT message, WPARAM client) {
    if (gate) WaitForSingleObject(gate, HANG_WAIT_MS);
    bool current = ControlPipeTakeMessage(client);
    switch (message) {
      case WM_PIPECONNECT:
        if (current) ControlPipeSend(running ? "CR" : "CH");
        break;
      case WM_PIPESTATE:
        if (current) ControlPipeSend(running ? "R" : "H");
        break;
      case WM_PIPEHALT:
        if (running) {
          running = false;
          ControlPipeSend("H");  // the run-state report of the change
        }
        break;
      case WM_PIPECONTINUE:
        if (!running) {
          running = true;
          ControlPipeSend("R");
        }
        break;
      case WM_PIPEUNKNOWN:
        if (current) ControlPipeSend("E");
        break;
      case WM_PIPEEXIT:  // the exit path's last pipe steps
        ControlPipeSend("X");
        ControlPipeClose();
        break;
    }
  }
};

class ControlPipe : public ::testing::Test {
 protected:
  std::string board = UniquePipeName("board");
  void TearDown() override { ControlPipeClose(); }
};

TEST_F(ControlPipe, EveryBytePostsItsMessageInOrder) {
  TestWindow frame;  // records only
  ControlPipeOpen(frame.hwnd(), board.c_str());
  PipeClient client;
  ASSERT_TRUE(client.Open(board)) << client.error();
  const std::string bytes = "AaBbEeHhIiRrSsXx \r\n?0";
  ASSERT_TRUE(client.Write(bytes));
  ASSERT_TRUE(frame.WaitForMessages(1 + bytes.size()));
  std::vector<UINT> expected = {WM_PIPECONNECT};
  for (UINT m : {WM_PIPEMAXIMIZE, WM_PIPEREBOOT, WM_PIPERESTORE, WM_PIPEHALT, WM_PIPEMINIMIZE,
                 WM_PIPECONTINUE, WM_PIPESTATE, WM_PIPEEXIT}) {
    expected.push_back(m);  // upper case
    expected.push_back(m);  // lower case
  }
  for (int i = 0; i < 5; i++) expected.push_back(WM_PIPEUNKNOWN);
  EXPECT_EQ(frame.Messages(), expected);
  // Leaving posts nothing; the next client is announced again.
  client.Close();
  PipeClient next;
  ASSERT_TRUE(next.Open(board)) << next.error();
  ASSERT_TRUE(frame.WaitForMessages(2 + bytes.size()));
  EXPECT_EQ(frame.Messages().back(), WM_PIPECONNECT);
}

TEST_F(ControlPipe, ConversationsWithTheFrame) {
  struct Case {
    bool running;
    const char* send;
    const char* hear;
  };
  const Case cases[] = {
      {true, "", "CR"},      {false, "", "CH"},        {true, "S", "CRR"},
      {false, "s", "CHH"},   {true, "S\r\n", "CRREE"},  // each line-end byte is an unknown command
      {true, "BRS", "CRR"},  // reboot and continue do nothing while running
      {true, "HS", "CRHH"},  // the halt is reported, then the state
      {false, "RS", "CHRR"}, {true, "?", "CRE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("send \"") + c.send + "\"");
    FrameStandIn frame(c.running);
    std::string name = UniquePipeName("board");
    ControlPipeOpen(frame.window.hwnd(), name.c_str());
    PipeClient client;
    ASSERT_TRUE(client.Open(name)) << client.error();
    EXPECT_EQ(client.Read(2), std::string(c.hear).substr(0, 2));
    ASSERT_TRUE(client.Write(c.send));
    std::string rest = std::string(c.hear).substr(2);
    EXPECT_EQ(client.Read(rest.size()), rest);
    ControlPipeClose();
  }
}

// "h" then "x": the halt is reported, then the program exits; the client
// hears "X" before the pipe ends, and the pipe is gone afterwards.
TEST_F(ControlPipe, HaltThenExitReachesTheClientBeforeThePipeCloses) {
  FrameStandIn frame(true);
  ControlPipeOpen(frame.window.hwnd(), board.c_str());
  PipeClient client;
  ASSERT_TRUE(client.Open(board)) << client.error();
  ASSERT_TRUE(client.Write("hx"));
  // Read only once the exit is over, so nothing is taken while it runs.
  ASSERT_TRUE(frame.window.WaitForMessages(3));
  EXPECT_EQ(client.ReadToEnd(HANG_WAIT_MS), "CRHX");
  EXPECT_TRUE(client.ended());
  PipeClient late;
  EXPECT_FALSE(late.Open(board, 0));
  ControlPipeSend("R");  // after the close: ignored
}

// A client floods the pipe while the frame is busy and leaves: it gets at
// most the bound of messages queued, its replies are dropped, and the next
// client hears only its own.
TEST_F(ControlPipe, AFloodIsBoundedAndItsRepliesLeaveWithTheClient) {
  FrameStandIn frame(true);
  frame.gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ControlPipeOpen(frame.window.hwnd(), board.c_str());
  {
    PipeClient flood;
    ASSERT_TRUE(flood.Open(board)) << flood.error();
    ASSERT_TRUE(flood.Write(std::string(8 * CONTROL_PIPE_QUEUE_LIMIT, '?')));
  }
  PipeClient next;
  ASSERT_TRUE(next.Open(board)) << next.error();
  ASSERT_TRUE(next.Write("S"));
  SetEvent(frame.gate);
  EXPECT_EQ(next.Read(3), "CRR");
  size_t unknown = frame.window.Count(WM_PIPEUNKNOWN);
  EXPECT_GT(unknown, 0u);
  EXPECT_LE(unknown, CONTROL_PIPE_QUEUE_LIMIT);
  ControlPipeClose();
  CloseHandle(frame.gate);
}

TEST_F(ControlPipe, LocalClientsOnly) {
  TestWindow frame;
  ControlPipeOpen(frame.hwnd(), board.c_str());
  PipeClient client;
  ASSERT_TRUE(client.Open(board)) << client.error();
  std::vector<std::string> rows = AccessList(client.handle());
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1], "deny all network");
}

// Taken by a server of ours, or made first by another process that would
// take every client: either way the program ends.
TEST_F(ControlPipe, APipeOfThatNameAlreadyServedEndsTheProgram) {
  TestWindow frame;
  uint32_t error;
  NamedPipeServer* other =
      PipeServerCreate(board.c_str(), nullptr, &error, 0, 100, 16, 16, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  std::string squatted = UniquePipeName("board");
  HANDLE squatter = CreateNamedPipeA(("\\\\.\\pipe\\" + squatted).c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 16, 16, 0, nullptr);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
  // The reason is the system's text for the error, or its number where
  // the system has none.
  char text[512];
  for (const std::string& name : {board, squatted}) {
    uint32_t code = 0;
    ASSERT_EQ(PipeServerCreate(name.c_str(), nullptr, &code, 0, 100, 16, 16, nullptr, nullptr), nullptr);
    for (bool systemTexts : {true, false}) {
      std::optional<NoSystemErrorTexts> none;
      if (!systemTexts) none.emplace();
      const std::string reason =
          systemTexts ? std::string(SystemErrorMessage(code, text, sizeof text)) : "Error " + std::to_string(code);
      HookCall call = ExpectHook([&] { ControlPipeOpen(frame.hwnd(), name.c_str()); });
      EXPECT_EQ(call.kind, HookCall::FATAL) << name;
      EXPECT_EQ(call.message, "Unable to create pipe " + name + ": " + reason);
      EXPECT_NE(reason, "") << code;
    }
  }
  CloseHandle(squatter);
  PipeServerClose(other);
}

}  // namespace
