// winprobe: finds and answers the windows of programs running under Wine,
// for scripts (the demonstration run) and by hand.
//
//   winprobe [-d DESKTOP] wait CLASS [MS]   waits for a visible top-level
//                                           window of the class (default
//                                           60000 ms); exit 1 on time-out
//   winprobe [-d DESKTOP] gone CLASS [MS]   waits until no window of the
//                                           class is left (without MS, for
//                                           as long as it takes); exit 1 on
//                                           time-out
//   winprobe [-d DESKTOP] close CLASS       asks every top-level window of
//                                           the class to close
//   winprobe [-d DESKTOP] list              lists the top-level windows
//   winprobe [-d DESKTOP] press TITLE BUTTON [MS]  waits for a dialog of
//                                           that title (default 60000 ms)
//                                           and presses its button; exit 1
//                                           on time-out
//   winprobe [-d DESKTOP] waitpipe NAME [MS [CLASS]]  waits until
//                                           \\.\pipe\NAME takes a client
//                                           (without connecting); with CLASS,
//                                           exit 3 once no window of the class
//                                           is left (its program ended)
//   winprobe [-d DESKTOP] type CLASS TEXT   types the text into the first
//                                           window of the class (at any depth),
//                                           as the keyboard's characters
//   winprobe [-d DESKTOP] copytext CLASS ID selects the whole of that window
//                                           with the mouse, gives its top-level
//                                           window the command ID (its Copy) and
//                                           prints the text the clipboard holds
//   winprobe holddesktop                    keeps the desktop open until the
//                                           session ends
// DESKTOP names a desktop of Wine's own (a virtual desktop started with
// explorer /desktop=NAME); without it the probe's own desktop is searched.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/windowprobe.h"

namespace {

BOOL CALLBACK Collect(HWND window, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

const char* gDesktopName;
HDESK gDesktop;

// The window's own visible style: IsWindowVisible also asks the desktop
// window, which on another desktop does not answer.
bool Shown(HWND window) { return (GetWindowLongPtrA(window, GWL_STYLE) & WS_VISIBLE) != 0; }

// The named desktop may not exist yet: it is looked for again each time.
std::vector<HWND> AllWindows() {
  std::vector<HWND> windows;
  if (gDesktopName && !gDesktop) {
    gDesktop = OpenDesktopA(gDesktopName, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
    if (!gDesktop) return windows;
  }
  if (gDesktop) EnumDesktopWindows(gDesktop, Collect, reinterpret_cast<LPARAM>(&windows));
  else EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

// The first window of the class, top-level or below one; null for none.
HWND FindOfClass(const char* className) {
  for (HWND window : AllWindows()) {
    if (WindowClass(window) == className) return window;
    std::vector<HWND> children;
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
      if (WindowClass(child) == className) return child;
    }
  }
  return nullptr;
}

// Sent, not posted, so that each is handled before the next: a sent
// message would overtake posted ones.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 10000, &result) != 0;
}

int CopySelectedText(HWND window, WPARAM command) {
  RECT client;
  if (!GetClientRect(window, &client)) return 1;
  if (!Send(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 0)) ||
      !Send(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.right - 1, client.bottom - 1)) ||
      !Send(window, WM_LBUTTONUP, 0, MAKELPARAM(client.right - 1, client.bottom - 1)) ||
      !Send(GetAncestor(window, GA_ROOT), WM_COMMAND, command, 0)) {
    return 1;
  }
  if (!OpenClipboard(nullptr)) return 1;
  HANDLE data = GetClipboardData(CF_TEXT);
  const char* text = data ? static_cast<const char*>(GlobalLock(data)) : nullptr;
  if (text) {
    printf("%s\n", text);
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text ? 0 : 1;
}

int Usage() {
  fprintf(stderr, "usage: winprobe [-d DESKTOP] wait CLASS [MS] | gone CLASS [MS] | close CLASS | list |\n"
          "       waitpipe NAME [MS [CLASS]] |\n"
          "       press TITLE BUTTON [MS] | type CLASS TEXT | copytext CLASS ID | holddesktop\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "-d") == 0) {
    gDesktopName = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "list" && argc == 2) {
    for (HWND window : AllWindows()) {
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      printf("%p %lu %s %s \"%s\"\n", static_cast<void*>(window), process, Shown(window) ? "shown" : "hidden",
             WindowClass(window).c_str(), WindowText(window).c_str());
    }
    return 0;
  }
  if (command == "wait" && (argc == 3 || argc == 4)) {
    DWORD limit = argc == 4 ? strtoul(argv[3], nullptr, 10) : 60000;
    DWORD start = GetTickCount();
    for (;;) {
      for (HWND window : AllWindows()) {
        if (Shown(window) && WindowClass(window) == argv[2]) return 0;
      }
      if (GetTickCount() - start >= limit) return 1;
      Sleep(100);
    }
  }
  if (command == "gone" && (argc == 3 || argc == 4)) {
    DWORD limit = argc == 4 ? strtoul(argv[3], nullptr, 10) : INFINITE;
    DWORD start = GetTickCount();
    while (FindOfClass(argv[2])) {
      if (limit != INFINITE && GetTickCount() - start >= limit) return 1;
      Sleep(100);
    }
    return 0;
  }
  if (command == "waitpipe" && argc >= 3 && argc <= 5) {
    DWORD limit = argc >= 4 ? strtoul(argv[3], nullptr, 10) : 60000;
    std::string path = std::string("\\\\.\\pipe\\") + argv[2];
    DWORD start = GetTickCount();
    while (!WaitNamedPipeA(path.c_str(), 100)) {
      if (argc == 5 && !FindOfClass(argv[4])) return 3;
      if (GetTickCount() - start >= limit) return 1;
      Sleep(100);
    }
    return 0;
  }
  if (command == "press" && (argc == 4 || argc == 5)) {
    DWORD limit = argc == 5 ? strtoul(argv[4], nullptr, 10) : 60000;
    DWORD start = GetTickCount();
    for (;;) {
      for (HWND window : AllWindows()) {
        if (Shown(window) && WindowClass(window) == "#32770" && WindowText(window) == argv[2] &&
            PressButton(window, argv[3]))
          return 0;
      }
      if (GetTickCount() - start >= limit) return 1;
      Sleep(100);
    }
  }
  if (command == "type" && argc == 4) {
    HWND window = FindOfClass(argv[2]);
    if (!window) return 1;
    for (const char* c = argv[3]; *c; c++) {
      UINT scan = MapVirtualKeyA(static_cast<UINT>(VkKeyScanA(*c) & 0xFF), MAPVK_VK_TO_VSC);
      if (!Send(window, WM_CHAR, static_cast<unsigned char>(*c), 1 | (scan ? scan : 1) << 16)) return 1;
    }
    return 0;
  }
  if (command == "copytext" && argc == 4) {
    HWND window = FindOfClass(argv[2]);
    return window ? CopySelectedText(window, strtoul(argv[3], nullptr, 10)) : 1;
  }
  // Wine starts the desktop's process on demand, with the standard handles
  // of the program that needed it, and ends it soon after its last user.
  // A test's program would hand its output pipe to that process and the
  // pipe would stay open after the test; a session that starts this holder
  // with no output of its own keeps one desktop process for all its runs.
  if (command == "holddesktop" && argc == 2) {
    GetDesktopWindow();
    Sleep(INFINITE);
  }
  if (command == "close" && argc == 3) {
    for (HWND window : AllWindows()) {
      if (WindowClass(window) == argv[2]) PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return 0;
  }
  return Usage();
}
