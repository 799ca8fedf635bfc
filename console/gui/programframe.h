// What the main program and the pipe terminal build alike around their
// frame windows: the window classes, the frame's first placement, the
// message loop, the MDI client, and the frame messages both answer alike.
#pragma once
#include <windows.h>

#include <cstddef>

// The classes of a program's frame, console and splash windows.
struct FrameClasses {
  WNDPROC frameProc;
  const char* frameClass;
  HICON frameIcon;
  int frameBackground;  // a COLOR_ index
  const char* consoleClass;
  HICON consoleIcon;
  const char* splashClass;  // also what the splash window is made of
};
void RegisterFrameClasses(HINSTANCE instance, const FrameClasses& classes);

// Places gProgram.frame as the saved settings say (SW_SHOWDEFAULT: as the
// starting program asked, else normal), with beforeShowing (when given)
// called once the settings are read, and draws it.
void PlaceProgramFrame(int show, void (*beforeShowing)());

// The GUI thread's message loop: the modeless dialog, the console keys and
// the MDI accelerators first. The WM_QUIT code.
int RunProgramMessageLoop();

// The frame's MDI client, in gProgram.mdiClient.
void CreateFrameMdiClient(HWND frame, HMENU windowMenu, UINT firstChild, UINT clientId);
// The active MDI child, or null.
HWND ActiveFrameChild();

// One row of a frame's message table.
using FrameMessageHandler = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
struct FrameMessage {
  UINT message;
  FrameMessageHandler handler;
};
// The row's handler for the message; else the handler both frames share
// (WM_CREATECONSOLE, WM_TIMER for the blink timer, WM_NCACTIVATE,
// WM_QUERYNEWPALETTE and WM_PALETTECHANGED, WM_RUNCALL, and
// WM_QUERYENDSESSION, which asks first when the properties say so, the
// frame restored); else the default frame procedure.
LRESULT DispatchFrameMessage(const FrameMessage* rows, size_t count, HWND window, UINT message, WPARAM wParam,
                             LPARAM lParam);
// The default frame procedure with the MDI client.
LRESULT FrameDefault(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A command the frame did not take: to the active child, then the default.
LRESULT FrameForwardCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
