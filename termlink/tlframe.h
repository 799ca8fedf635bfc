// The pipe terminal's frame window: an MDI frame whose client fills it,
// its menu 7000, its exits and the messages of its consoles.
#pragma once
#include <windows.h>

constexpr char TERMLINK_FRAME_CLASS[] = "TERMLINKFrame";
constexpr char TERMLINK_SPLASH_CLASS[] = "TERMLINKSplash";
constexpr char TERMLINK_TITLE[] = "TERMLINK";

// The menu's submenus, in menu order.
enum TermlinkSubmenu : int {
  TL_SUBMENU_FILE,
  TL_SUBMENU_EDIT,
  TL_SUBMENU_CONSOLES,
  TL_SUBMENU_WINDOW,
  TL_SUBMENU_HELP,
  TL_SUBMENU_COUNT,
};
extern HMENU gTermlinkSubmenus[TL_SUBMENU_COUNT];

LRESULT CALLBACK TermlinkFrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The Edit menu's state as it is now (Copy, Paste, Configuration).
void UpdateTermlinkEditMenu();

