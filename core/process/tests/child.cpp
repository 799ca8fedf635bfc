// A program for the co-dependent process tests to start:
//   exit                  ends at once
//   window TITLE          a top-level window; ends when it is closed
//   hang EVENT            a window that goes idle once, then sets the named
//                         event and answers nothing
//   noloop EVENT          no message queue; ends when the named event is set
//   gate GO PIPE SEEN     makes no window before the named event GO is set
//                         (a starter waiting for it to go idle waits as
//                         long); then a window titled GO which, asked to
//                         close, sets the named event SEEN when the pipe
//                         \\.\pipe\PIPE exists at that moment
// Every mode ends by itself after two minutes, so none outlives a test.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD LIFETIME_MS = 120000;
constexpr UINT_PTR LIFETIME_TIMER = 1;
constexpr UINT_PTR HANG_TIMER = 2;

// The gate's pipe and event, when it is one.
char gProbedPipe[200];
char gSeenEvent[200];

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
    case WM_CLOSE:
      // A pipe without a free instance still exists: it answers the wait
      // with a time-out, not with "not found".
      if (gProbedPipe[0] &&
          (WaitNamedPipeA(gProbedPipe, 1000) || GetLastError() != ERROR_FILE_NOT_FOUND)) {
        SetEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, gSeenEvent));
      }
      break;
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
  if (strncmp(commandLine, "gate", 4) == 0) {
    char go[200], pipe[200];
    if (sscanf(argument, "%199s %199s %199s", go, pipe, gSeenEvent) != 3) return 2;
    snprintf(gProbedPipe, sizeof gProbedPipe, "\\\\.\\pipe\\%s", pipe);
    WaitForSingleObject(OpenEventA(SYNCHRONIZE, FALSE, go), LIFETIME_MS);
    return RunWindow(go, false);
  }
  if (strncmp(commandLine, "noloop", 6) == 0) {
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, argument);
    WaitForSingleObject(event, LIFETIME_MS);
    return 0;
  }
  return 0;  // exit
}
