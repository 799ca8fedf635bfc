// A program for the co-dependent process tests to start:
//   exit                  ends at once
//   window TITLE          a top-level window; ends when it is closed
//   hang EVENT            a window that goes idle once, then sets the named
//                         event and answers nothing
//   noloop EVENT          no message queue; ends when the named event is set
// Every mode ends by itself after two minutes, so none outlives a test.
#include <windows.h>

#include <cstring>

namespace {

constexpr DWORD LIFETIME_MS = 120000;
constexpr UINT_PTR LIFETIME_TIMER = 1;
constexpr UINT_PTR HANG_TIMER = 2;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == HANG_TIMER) {
        char name[200];
        GetWindowTextA(window, name, sizeof name);
        SetEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, name));
        Sleep(LIFETIME_MS);  // stops answering
      }
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int RunWindow(const char* title, bool hang) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "CorvanTestChild";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA("CorvanTestChild", title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                              nullptr, nullptr, windowClass.hInstance, nullptr);
  SetTimer(window, LIFETIME_TIMER, LIFETIME_MS, nullptr);
  // The first wait for input makes the process idle; the hang comes after.
  if (hang) SetTimer(window, HANG_TIMER, 200, nullptr);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  const char* argument = strchr(commandLine, ' ');
  argument = argument ? argument + 1 : "";
  if (strncmp(commandLine, "window", 6) == 0) return RunWindow(argument, false);
  if (strncmp(commandLine, "hang", 4) == 0) return RunWindow(argument, true);
  if (strncmp(commandLine, "noloop", 6) == 0) {
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, argument);
    WaitForSingleObject(event, LIFETIME_MS);
    return 0;
  }
  return 0;  // exit
}
