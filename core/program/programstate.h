// Program-wide state of the main program's windows and threads, created by
// the entry point and read by every module that hands work to the GUI
// thread.
#pragma once
#include <windows.h>

#include <cstdint>

// The frame menu's submenus, in menu order.
enum FrameSubmenu : int {
  SUBMENU_FILE,
  SUBMENU_EDIT,
  SUBMENU_CONTROL,
  SUBMENU_DEVICES,
  SUBMENU_WINDOW,
  SUBMENU_HELP,
  SUBMENU_COUNT,
};

struct ProgramWindows {
  HINSTANCE instance;
  HWND frame;                      // null until created
  HWND mdiClient;                  // created with the frame
  HMENU menu;                      // menu 7000
  HMENU submenus[SUBMENU_COUNT];
  HMENU systemMenu;                // the frame's
  HCURSOR arrowCursor;
  HCURSOR waitCursor;              // shown while the start-up runs
  HANDLE startupComplete;          // manual reset; set once the windows are set up
  HWND modelessDialog;             // the Switches dialog while it is open
  DWORD guiThreadId;               // the thread that runs the frame
  // Which unit dialogs the menu offers, from the units found at start-up.
  uint32_t diskUnits;
  uint32_t tapeUnits;
  uint32_t consoleUnits;
  uint32_t printerUnits;
};

extern ProgramWindows gProgram;
