// volmake.exe: the disk image builder.
#include <windows.h>
#include <commctrl.h>

#include "volmake/volmakewin.h"

namespace {

// The dialog that takes a message's keys: the main window or a size form.
bool DialogMessage(MSG* message) {
  HWND top = GetAncestor(message->hwnd, GA_ROOT);
  for (HWND window : {gVolmake.main, gVolmake.bytes, gVolmake.geometry, gVolmake.driveTypes}) {
    if (window && top == window) return IsDialogMessageA(window, message) != 0;
  }
  return false;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  if (!CreateMainWindow(instance, show)) return 1;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (DialogMessage(&message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
