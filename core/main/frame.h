// The MDI frame window: where every thread hands work to the GUI thread,
// where the menu commands arrive and where the ways of closing the program
// are decided before they reach Shutdown.
#pragma once
#include <windows.h>

#include <cstdint>

constexpr char FRAME_CLASS[] = "CorvanFrame";
constexpr char FRAME_TITLE[] = "Corvan/NT";

struct FrameState {
  uint32_t running;            // the J11's run state as last reported; starts halted
  uint32_t minimised;
  uint32_t consolesMaximised;  // the console windows are shown maximised
  // The operator's properties that the frame acts on (defaults until the
  // registry or the Properties dialog change them).
  uint32_t shutdownWhileRunning;
  uint32_t promptBeforeShutdown;
  uint32_t promptOnNtShutdown;
  uint32_t enableHaltRunButton;
  uint32_t enableSwitchesEdit;
  uint32_t saveOnProgramExit;
  // The Enable Menu flag of Shutdown and Exit.
  uint32_t exitEnabled;
};

extern FrameState gFrame;

LRESULT CALLBACK FrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What a close of the frame window does: nothing while the exit command is
// disabled, or while the J11 runs and Shutdown while Running is off;
// otherwise it shuts down (after asking, with Prompt before Shutdown).
enum CloseAction { CLOSE_IGNORED, CLOSE_SHUTDOWN, CLOSE_ASK_FIRST };
CloseAction FrameCloseAction(const FrameState& frame, bool j11Running);
