/*
 * Passes a frame window's messages on to the console queue, blink and palette code, and changes
 * how a console window is shown. ShowConsoleWindow saves the window's present position in its
 * record first, then applies the new state through a single placement call.
 */
#include "console/gui/consoleframe.h"

#include "console/gui/consolehost.h"
#include "console/gui/consolewindow.h"
#include "console/gui/consolewindowimpl.h"
#include "console/gui/properties.h"

void OnCreateConsoleMessage(WPARAM wParam, LPARAM lParam) {
  // An lParam of 0x00180050 gives 24 rows and 80 columns.
  QueueConsoleWindow(reinterpret_cast<ConsoleDisplay*>(wParam), static_cast<uint32_t>(lParam >> 16) & 0xFFFF,
                     static_cast<uint32_t>(lParam) & 0xFFFF);
}

bool OnConsoleTimer(HWND frame, WPARAM timerId) {
  if (timerId != BLINK_TIMER_ID) return false;
  AnimateBlinkPalette(frame);
  return true;
}

void OnFrameActivation(bool active) {
  gConsoleHost.frameActive = active;
  UpdateBlinkState();
}

void OnSystemSettingsChange() { CheckConsoleDisplay(); }

void OnPaletteMessage(HWND frame, UINT message, WPARAM wParam) {
  // For WM_PALETTECHANGED, wParam is the window that changed the palette; answering the frame's
  // own change could repeat without end.
  if (message == WM_QUERYNEWPALETTE || reinterpret_cast<HWND>(wParam) != frame) RealizeConsolePalette(frame);
}

void ShowConsoleWindow(HWND window, int showCommand) {
  ConsoleWindow* saved = ConsoleWindowOf(window);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(window, &placement);
  // Only the position that fits the present state is saved. A maximised window saves neither, so
  // its earlier normal rectangle survives.
  if (saved && IsIconic(window)) {
    saved->iconX = placement.ptMinPosition.x;
    saved->iconY = placement.ptMinPosition.y;
  } else if (saved && !IsZoomed(window)) {
    saved->normalLeft = placement.rcNormalPosition.left;
    saved->normalTop = placement.rcNormalPosition.top;
    saved->normalRight = placement.rcNormalPosition.right;
    saved->normalBottom = placement.rcNormalPosition.bottom;
  }
  switch (showCommand) {
    case SW_SHOWNORMAL:
      if (saved) placement.rcNormalPosition = RECT{saved->normalLeft, saved->normalTop, saved->normalRight, saved->normalBottom};
      gConsolesMaximised = 0;
      break;
    case SW_SHOWMINNOACTIVE:
      if (saved) {
        placement.ptMinPosition = POINT{saved->iconX, saved->iconY};
        // Windows ignores ptMinPosition unless this flag is set.
        placement.flags |= WPF_SETMINPOSITION;
      }
      gConsolesMaximised = 0;
      break;
    case SW_SHOWMAXIMIZED:
      gConsolesMaximised = 1;
      break;
  }
  placement.showCmd = static_cast<UINT>(showCommand);
  SetWindowPlacement(window, &placement);
}
