// Textwell.exe: the configuration-file editor.
#include <windows.h>

#include "textwell/resource.h"
#include "textwell/textwellwin.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
  // The rich-text box's class.
  if (!LoadLibraryA("riched20.dll")) return 1;
  if (!CreateTextwellWindow(instance, show, commandLine)) return 1;
  HACCEL keys = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDA_TEXTWELL));
  MSG message;
  // Both WM_QUIT (0) and an error (-1) end the loop.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // A translated key has already been sent as a command.
    if (TranslateAcceleratorA(gTextwell.window, keys, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
