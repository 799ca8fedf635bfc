#include "console/gui/consoleframe.h"

#include "console/gui/consolehost.h"
#include "console/gui/consolewindow.h"
#include "console/gui/consolewindowimpl.h"

void OnCreateConsoleMessage(WPARAM wParam, LPARAM lParam) {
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
  if (message == WM_QUERYNEWPALETTE || reinterpret_cast<HWND>(wParam) != frame) RealizeConsolePalette(frame);
}
