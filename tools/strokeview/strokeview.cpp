// strokeview: shows the key code each key stroke produces, for VT100.CNF key
// lines, in its window and optionally in a log file.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/terminal/keymessage_win32.h"
#include "core/hooks.h"
#include "core/util/memory.h"
#include "core/util/version.h"
#include "tools/strokeview/strokecore.h"

namespace {

constexpr char CLASS_NAME[] = "strokeview";

struct Viewer {
  HWND window;
  StrokeLines lines;
  FILE* log;
};
// Global because the window procedure gets no context of ours. Static storage starts it zeroed: an
// empty list and no log.
Viewer gViewer;

void AddLine(void*, const char* text) {
  StrokeLinesAdd(&gViewer.lines, text);
  // The whole window is redrawn, since a new line can shift the older ones up.
  InvalidateRect(gViewer.window, nullptr, TRUE);
  if (gViewer.log) {
    fputs(text, gViewer.log);
    // Flushed per line, so the log can be read while the program still runs.
    fflush(gViewer.log);
  }
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  // BeginPaint also validates the window; without it WM_PAINT would keep coming back.
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  TEXTMETRICA metrics;
  LONG lineHeight = GetTextMetricsA(dc, &metrics) ? metrics.tmHeight + metrics.tmExternalLeading : 0;
  // Keeps the division below from dividing by zero when the metrics cannot be read.
  if (lineHeight <= 0) lineHeight = 1;
  // The number of whole lines that fit: a client height of 400 with lines of 16 gives the newest
  // 25.
  uint32_t count = static_cast<uint32_t>((client.bottom - client.top) / lineHeight);
  char* text = StrokeLinesJoin(&gViewer.lines, count);
  // DT_NOPREFIX prints an ampersand as it is instead of underlining the next character.
  DrawTextA(dc, text, -1, &client, DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  FreeMemory(text);
  EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// The reporter sees every message of the thread before it is translated.
int Report(const StrokeModes* modes, const MSG* msg) {
  // Reduces the message to the portable form that strokecore works on.
  KeyMessage key = KeyMessageOf(msg);
  StrokeSink sink = {AddLine, nullptr};
  return ReportKeyMessage(modes, &key, &sink);
}

}  // namespace

void OutOfMemory() {
  fputs("\nFatal error: out of memory\n", stderr);
  exit(-1);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = CLASS_NAME;
  RegisterClassA(&windowClass);
  gViewer.window = CreateWindowA(CLASS_NAME, "strokeview", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (!gViewer.window) return -1;
  ShowWindow(gViewer.window, show);
  UpdateWindow(gViewer.window);

  char line[80];
  snprintf(line, sizeof line, "Compatible with Corvan %s\n", ProgramVersionText());
  // These lines are added before the log is opened, so they show in the window but do not reach
  // the file.
  AddLine(nullptr, line);
  AddLine(nullptr, "\n");
  AddLine(nullptr, "Please press a key\n");

  if (commandLine && *commandLine) {
    // The name, the blank and the terminator need 12 of the 16 extra characters.
    size_t size = strlen(commandLine) + 16;
    char* title = static_cast<char*>(Allocate(size));
    snprintf(title, size, "%s %s", "strokeview", commandLine);
    SetWindowTextA(gViewer.window, title);
    FreeMemory(title);
  }
  StrokeOptions options;
  if (!ParseStrokeOptions(commandLine ? commandLine : "", &options)) {
    // A false return comes with badOption set, so there is text to show; it must be freed after
    // the box closes.
    MessageBoxA(gViewer.window, options.badOption, "Illegal Option", MB_OK);
    FreeStrokeOptions(&options);
    return -1;
  }
  if (options.logFile) {
    gViewer.log = fopen(options.logFile, "w");
    // A log that cannot be created is not fatal: the handle stays null, AddLine skips it and the
    // window goes on working.
    if (!gViewer.log) {
      size_t size = strlen(options.logFile) + 32;
      char* text = static_cast<char*>(Allocate(size));
      snprintf(text, size, "Can't create log file:%s", options.logFile);
      MessageBoxA(gViewer.window, text, "Logging error", MB_OK);
      FreeMemory(text);
    }
  }

  MSG msg;
  // GetMessageA returns 0 for WM_QUIT and -1 for an error, and both must end the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // A consumed key such as F1 is neither translated nor dispatched, so no character message
    // follows it. For other keys TranslateMessage may post a WM_CHAR, which comes back through
    // this loop and is reported in its turn.
    if (Report(&options.modes, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (gViewer.log) fclose(gViewer.log);
  StrokeLinesFree(&gViewer.lines);
  FreeStrokeOptions(&options);
  // After WM_QUIT this is the value given to PostQuitMessage, so closing the window ends with 0.
  return static_cast<int>(msg.wParam);
}
