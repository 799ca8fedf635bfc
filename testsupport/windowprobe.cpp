/*
 * Looks up windows by enumerating them afresh on each call, then compares class and text as
 * strings. WaitForWindow repeats the search until a match or a deadline, and AnswerMessageBox
 * builds on it: find the box, read its texts, press the button, wait for the box to vanish.
 * Nothing is kept between calls, so a handle returned here may already be gone when it is used.
 */
#include "testsupport/waits.h"
#include "testsupport/windowprobe.h"

#include <chrono>
#include <thread>

namespace {

struct Search {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId) search->found.push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

std::vector<HWND> Children(HWND window) {
  std::vector<HWND> children;
  // EnumChildWindows descends into children of children as well, so controls of a nested dialog
  // are in the list.
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

std::string WithoutAmpersands(std::string text) {
  std::erase(text, '&');
  return text;
}

}  // namespace

std::vector<HWND> ProcessWindows(DWORD processId) {
  Search search{processId, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForWindow(DWORD processId, const char* className, const char* title, uint32_t waitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    for (HWND window : ProcessWindows(processId)) {
      if (!IsWindowVisible(window) || WindowClass(window) != className) continue;
      if (title && WindowText(window) != title) continue;
      return window;
    }
    // Tested after a full search, so even a wait of 0 ms looks once.
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string WindowClass(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string WindowText(HWND window) {
  // WM_GETTEXT reads another process's control texts too. A loaded machine
  // may keep the window's thread from answering for seconds; a window that
  // is gone answers at once.
  char text[4096] = "";
  DWORD_PTR length = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, HANG_WAIT_MS,
                      &length);
  return text;
}

std::vector<std::string> ChildTexts(HWND window) {
  std::vector<std::string> texts;
  for (HWND child : Children(window)) texts.push_back(WindowText(child));
  return texts;
}

bool PressButton(HWND dialog, const char* text) {
  for (HWND child : Children(dialog)) {
    if (WindowClass(child) != "Button" || WithoutAmpersands(WindowText(child)) != text) continue;
    // Posted, because a sent click would hold the caller until its handler returned, which can
    // take long when the handler opens another box.
    PostMessageA(child, BM_CLICK, 0, 0);
    return true;
  }
  return false;
}

HWND FindControl(HWND window, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM context) -> BOOL {
        Search* s = reinterpret_cast<Search*>(context);
        if (GetDlgCtrlID(child) != s->id) return TRUE;
        s->found = child;
        // FALSE ends the enumeration at the first match; when an id occurs twice, the later
        // control is not reached.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The limit applies twice, once to the box appearing and once to it going, so a call can last
// about twice waitMs. The text is gathered before the press, as the child windows go with the box.
// It is returned even if the box is still there at the second deadline.
std::string AnswerMessageBox(DWORD processId, const char* title, const char* button, uint32_t waitMs, bool* found) {
  HWND box = WaitForWindow(processId, "#32770", title, waitMs);
  if (found) *found = box != nullptr;
  if (!box) return "";
  std::string text;
  for (HWND child : Children(box)) {
    if (WindowClass(child) != "Button") text += WindowText(child);
  }
  PressButton(box, button);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (IsWindow(box) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}
