// What closing the frame does, by the exit command's enabling, the run
// state and the operator's properties.
#include <gtest/gtest.h>

#include "corvan/frame.h"

TEST(FrameClose, FollowsTheExitCommandTheRunStateAndTheProperties) {
  struct Case {
    bool exitEnabled;
    bool running;
    uint32_t shutdownWhileRunning;
    uint32_t promptBeforeShutdown;
    CloseAction expected;
  } cases[] = {
      {false, false, 1, 0, CLOSE_IGNORED},  // Shutdown and Exit disabled
      {true, true, 0, 0, CLOSE_IGNORED},    // running, Shutdown while Running off
      {true, false, 0, 0, CLOSE_SHUTDOWN},  // halted: the property does not matter
      {true, true, 1, 0, CLOSE_SHUTDOWN},
      {true, true, 1, 1, CLOSE_ASK_FIRST},
      {true, false, 0, 2, CLOSE_ASK_FIRST},  // 2 counts as set
  };
  for (const Case& c : cases) {
    GuiProperties properties = DefaultGuiProperties();
    properties.shutdownWhileRunning = c.shutdownWhileRunning;
    properties.promptBeforeShutdown = c.promptBeforeShutdown;
    EXPECT_EQ(FrameCloseAction(properties, c.exitEnabled, c.running), c.expected)
        << c.exitEnabled << c.running << c.shutdownWhileRunning << c.promptBeforeShutdown;
  }
}
