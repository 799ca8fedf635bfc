// WRQTERM.exe: a stand-in of the WRQ terminal application, as a WRQ line
// meets it. It shows a window of the application's class, connects through
// the stand-in library with that window and a filter name, types the text
// that a test sends it, pulls the PDP-11's output when the filter asks
// (repeating while the filter says more may wait) into a file, and ends on
// WM_CLOSE after disconnecting.
//
//   WRQTERM [/NAME:filter] [/BUFFER:bytes] [/OUTPUT:file] [/TITLE:text] [/HIDDEN]
//
// /HIDDEN: the window is never shown (an application that does not start).
// A test drives it with WM_COPYDATA: dwData WRQTERM_TYPE types the bytes,
// WRQTERM_DISCONNECT disconnects.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/serial/wrqfilter.h"
#include "sim/wrq/wrqapp.h"
#include "sim/wrq/wrqterm.h"

namespace {

constexpr UINT_PTR CONNECT_TIMER = 1;
constexpr UINT CONNECT_RETRY_MS = 50;

struct Options {
  std::string name = "FILTER";
  uint32_t buffer = 128;
  std::string output;
  std::string title = "WRQ terminal";
  bool hidden = false;
};

Options gOptions;
bool gConnected;
bool gRefused;
std::string gTyped;  // typed before the connection was made

void AppendOutput(const void* data, uint32_t count) {
  if (gOptions.output.empty() || count == 0) return;
  HANDLE file = CreateFileA(gOptions.output.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD n;
  WriteFile(file, data, count, &n, nullptr);
  CloseHandle(file);
}

void Pull() {
  if (!gConnected) return;
  std::string buffer(gOptions.buffer, '\0');
  for (;;) {
    uint32_t count = 0;
    uint32_t result = WrqAppPull(buffer.data(), gOptions.buffer, &count);
    if (result == WRQ_APP_UNREACHABLE) {
      gConnected = false;
      return;
    }
    AppendOutput(buffer.data(), count);
    if (!(result & FILTER_MORE_OUTPUT)) return;
  }
}

void Type(const std::string& text) {
  if (!gConnected) {
    gTyped += text;
    return;
  }
  if (!WrqAppType(text.data(), static_cast<uint32_t>(text.size()))) gConnected = false;
}

void TryConnect(HWND window) {
  uint32_t result = WrqAppConnect(window, gOptions.name.c_str());
  if (result == WRQ_APP_UNREACHABLE) return;  // the filter is not registered yet
  KillTimer(window, CONNECT_TIMER);
  gConnected = result == FILTER_CONNECT_ACCEPTED;
  gRefused = !gConnected;
  SetWindowTextA(window, (gOptions.title + (gConnected ? " - connected" : " - refused")).c_str());
  if (gConnected && !gTyped.empty()) {
    std::string typed;
    typed.swap(gTyped);
    Type(typed);
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WrqAppRequestMessage()) {
    if (wParam & FILTER_REQUEST_OUTPUT) Pull();
    return 0;
  }
  switch (message) {
    case WM_TIMER:
      if (wParam == CONNECT_TIMER) TryConnect(window);
      return 0;
    case WM_COPYDATA: {
      const COPYDATASTRUCT* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (copy->dwData == WRQTERM_TYPE) Type(std::string(static_cast<const char*>(copy->lpData), copy->cbData));
      if (copy->dwData == WRQTERM_DISCONNECT && gConnected) {
        WrqAppDisconnect();
        gConnected = false;
      }
      return TRUE;
    }
    case WM_CLOSE:
      if (gConnected) WrqAppDisconnect();
      gConnected = false;
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// "/KEY:value" options, keys without regard to case.
void ParseOptions(const char* commandLine) {
  std::string line(commandLine);
  size_t at = 0;
  while ((at = line.find('/', at)) != std::string::npos) {
    size_t end = line.find(" /", at + 1);
    std::string option = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    while (!option.empty() && option.back() == ' ') option.pop_back();
    size_t colon = option.find(':');
    std::string key = option.substr(0, colon), value = colon == std::string::npos ? "" : option.substr(colon + 1);
    if (_stricmp(key.c_str(), "NAME") == 0) gOptions.name = value;
    if (_stricmp(key.c_str(), "BUFFER") == 0) gOptions.buffer = static_cast<uint32_t>(atoi(value.c_str()));
    if (_stricmp(key.c_str(), "OUTPUT") == 0) gOptions.output = value;
    if (_stricmp(key.c_str(), "TITLE") == 0) gOptions.title = value;
    if (_stricmp(key.c_str(), "HIDDEN") == 0) gOptions.hidden = true;
    at = end == std::string::npos ? line.size() : end + 1;
  }
  if (gOptions.buffer == 0 || gOptions.buffer > 4096) gOptions.buffer = 128;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  ParseOptions(commandLine);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = WRQTERM_CLASS;
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA(WRQTERM_CLASS, gOptions.title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              480, 320, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  if (!gOptions.hidden) {
    ShowWindow(window, SW_SHOWNORMAL);
    SetTimer(window, CONNECT_TIMER, CONNECT_RETRY_MS, nullptr);
  }
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
