// The MDI frame window: where every thread hands work to the GUI thread,
// where the menu commands arrive and where the ways of closing the program
// are decided before they reach Shutdown.
#pragma once
#include <windows.h>

#include <cstdint>

#include "console/gui/properties.h"

constexpr char FRAME_CLASS[] = "CorvanFrame";
constexpr char FRAME_TITLE[] = "Corvan/NT";

// The frame's own state; the operator's properties it acts on are in
// gProperties.
struct FrameState {
  uint32_t running;      // the J11's run state as last reported; from the end of start-up
  uint32_t minimised;
};

extern FrameState gFrame;

LRESULT CALLBACK FrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What a close of the frame window does: nothing while the exit command is
// disabled, or while the J11 runs and Shutdown while Running is off;
// otherwise it shuts down (after asking, with Prompt before Shutdown).
enum CloseAction { CLOSE_IGNORED, CLOSE_SHUTDOWN, CLOSE_ASK_FIRST };
CloseAction FrameCloseAction(const GuiProperties& properties, bool exitEnabled, bool j11Running);
