// Stands in for the configuration editor and the manual viewer: appends its
// command line to the file named by CORVAN_FAKE_VIEWER_LOG, shows a window
// titled "Fake Viewer" minimised and runs until that window is closed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {
LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  const char* log = getenv("CORVAN_FAKE_VIEWER_LOG");
  if (log) {
    FILE* out = fopen(log, "ab");
    if (out) {
      fprintf(out, "%s\n", commandLine);
      fclose(out);
    }
  }
  WNDCLASSA viewerClass{};
  viewerClass.lpfnWndProc = ViewerProc;
  viewerClass.hInstance = instance;
  viewerClass.lpszClassName = "FakeViewer";
  RegisterClassA(&viewerClass);
  HWND window = CreateWindowExA(0, "FakeViewer", "Fake Viewer", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                                nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWMINNOACTIVE);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}
