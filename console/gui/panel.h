// The frame's bottom strip, the PDP-11's front panel: during start-up a
// progress line with the latest initialisation message, afterwards the
// Running/Halted button and the Switches, Lights and LEDs fields that the
// CPU control block offers. Also the frame's title and minimum size.
#pragma once
#include <windows.h>

#include <cstdint>

constexpr size_t FRAME_TITLE_SIZE = 2112;  // 2111 characters and the terminator

// The progress line (9000), before and after the start-up core.
void CreateProgressLine(HWND frame);
void DestroyProgressLine();
// The frame's WM_PROGRESSTEXT.
void SetProgressLineText(const char* text);

// Button 9001 with the current run state; Tab in it moves the focus to the
// active console window.
void CreateRunHaltButton(HWND frame);
// The frame's WM_RUNSTATE: checked and "Running", or "Halted".
void SetRunHaltButton(bool running);
// Measures the layout, then creates the fields the feature word allows and
// fills them from the control block.
void CreatePanelFields(HWND frame);

// Switches always redrawn; Lights and LEDs only when the value differs from
// the last one shown. Nothing happens when the field does not exist. Lights
// and LEDs may be called from any thread (the board monitor, every 10 ms):
// they never wait for the GUI thread.
void ShowSwitches(uint16_t value);
void ShowLights(uint16_t value);
void ShowLeds(uint16_t value);
// The board monitor's refresh: the lights and LEDs registers shown.
void RefreshPanelRegisters();

// The frame's WM_CREATE and system-setting change: the layout from the
// system font, and the frame's minimum tracking size.
void MeasureFrameLayout(HWND frame);
// The frame's WM_SIZE (not minimised): the strip along the bottom, the
// MDI client above it.
void LayoutPanel(HWND frame, int clientWidth, int clientHeight);
// The frame's WM_GETMINMAXINFO.
void FrameMinMaxInfo(MINMAXINFO* info);

// Formats the title (cut at 2111 characters) and sets it on the frame.
void SetFrameTitle(const char* format, ...);
