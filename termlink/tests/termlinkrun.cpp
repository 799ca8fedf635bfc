/*
 * Drives TERMLINK.exe from outside, as a user would: it starts the process, finds its windows by
 * process id, class and title, posts key messages and presses dialog buttons. CharPeer runs the
 * other end of a pipe, takes its orders over a second control pipe and logs what it receives to a
 * file that the waits poll. Both work in a temporary folder, and names built from process id and
 * counter keep runs apart. A test calls Start first, since the window searches need the process
 * id, and usually finishes with ExitCode.
 */
#include "termlink/tests/termlinkrun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "testsupport/waits.h"
#include "testsupport/windowprobe.h"

namespace {

// The process id separates test programs running at once, the counter separates calls within one:
// process 1234 gets "TlPeer1234_0", then "TlTest1234_1", as all prefixes share the counter.
std::string UniqueName(const char* prefix) {
  static std::atomic<unsigned> counter{0};
  char name[64];
  snprintf(name, sizeof name, "%s%lu_%u", prefix, GetCurrentProcessId(), counter.fetch_add(1));
  return name;
}

const char* const kExitDialogs[] = {"Shutdown", "Fatal Error", "Command Line Help"};

BOOL CALLBACK CollectTexts(HWND window, LPARAM context) {
  std::string* all = reinterpret_cast<std::string*>(context);
  *all += WindowText(window) + "\n";
  return TRUE;
}

// The values of the default key (pipe-name runs), not its subkeys: other
// runs keep theirs there.
void ClearDefaultKey() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, TERMLINK_KEY, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  char name[256];
  // Index 0 is read each time because a deletion moves the remaining values down. A failed
  // deletion has to end the loop, or the same name would come back forever.
  for (;;) {
    // Set anew on each pass, since the call overwrites it with the length of the name found.
    DWORD size = sizeof name;
    if (RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (RegDeleteValueA(key, name) != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
}

}  // namespace

bool CharPeer::Start(const TempDir& dir) {
  pipe_ = UniqueName("TlPeer");
  log_ = dir.File(pipe_ + ".LOG");
  dir.Write(pipe_ + ".LOG", "");
  std::string control = pipe_ + "Ctl";
  if (!run_.Start(BinPath("CHARPEER.exe"), "/PIPE:" + pipe_ + " /CONTROL:" + control + " /LOG:" + log_)) {
    return false;
  }
  // The control pipe is made last: once it answers, the line is served.
  for (DWORD start = GetTickCount(); GetTickCount() - start < HANG_WAIT_MS; Sleep(20)) {
    if (control_.Open(control, 1000)) return true;
    DWORD code;
    // A peer that has already ended will never answer, so this fails at once instead of using up
    // the whole wait.
    if (run_.Wait(0, &code)) return false;
  }
  return false;
}

bool CharPeer::Command(const std::string& line) { return control_.Write(line + "\n"); }

bool CharPeer::WaitReceived(const std::string& text, uint32_t waitMs) const {
  for (DWORD start = GetTickCount();; Sleep(20)) {
    if (Received().find(text) != std::string::npos) return true;
    // Tested after the search, so even a wait of 0 looks once. The unsigned difference stays right
    // when the tick count wraps.
    if (GetTickCount() - start >= waitMs) return false;
  }
}

TermlinkRun::TermlinkRun() : key_(UniqueName("TlTest")) { ClearDefaultKey(); }

TermlinkRun::~TermlinkRun() {
  // The program goes first: still running, it could write properties again after the keys were
  // cleared.
  run_.Kill();
  ClearDefaultKey();
  RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(TERMLINK_KEY) + "\\" + key_).c_str());
}

bool TermlinkRun::Start(const std::string& arguments) {
  bool started = run_.Start(BinPath("TERMLINK.exe"), arguments, {{"CNF", SourcePath("examples")}}, dir_.path());
  EXPECT_TRUE(started) << "cannot start TERMLINK.exe: error " << run_.error();
  return started;
}

HWND TermlinkRun::WaitForFrame(uint32_t waitMs) {
  return WaitForWindow(run_.processId(), "TERMLINKFrame", nullptr, waitMs);
}

HWND TermlinkRun::WaitForConsole(const std::string& title, uint32_t waitMs) {
  // The frame and the console each get the full waitMs, so the call can take about twice that.
  HWND frame = WaitForFrame(waitMs);
  HWND client = frame ? FindWindowExA(frame, nullptr, "MDICLIENT", nullptr) : nullptr;
  if (!client) return nullptr;
  for (DWORD start = GetTickCount();; Sleep(20)) {
    HWND window = FindWindowExA(client, nullptr, "TERMLINKConsole", title.c_str());
    if (window || GetTickCount() - start >= waitMs) return window;
  }
}

HWND TermlinkRun::WaitForDialog(const char* title, uint32_t waitMs) {
  return WaitForWindow(run_.processId(), "#32770", title, waitMs);
}

std::string TermlinkRun::DialogText(HWND dialog) {
  std::string text;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (WindowClass(child) == "Static") text += WindowText(child) + "\n";
  }
  return text;
}

std::string TermlinkRun::AllWindowTexts() {
  std::string all;
  for (HWND window : ProcessWindows(run_.processId())) {
    all += WindowText(window) + "\n";
    EnumChildWindows(window, CollectTexts, reinterpret_cast<LPARAM>(&all));
  }
  return all;
}

void TermlinkRun::Type(HWND window, const std::string& text) {
  for (char c : text) {
    // The low byte of VkKeyScanA is the virtual key, the high byte the shift state. A scan code of
    // 0 becomes 1, because PreTranslateConsoleKey passes over messages without one. On a US
    // keyboard 'a' gives scan code 0x1E and lParam 0x1E0001.
    UINT scan = MapVirtualKeyA(static_cast<UINT>(VkKeyScanA(c) & 0xFF), MAPVK_VK_TO_VSC);
    PostMessageA(window, WM_CHAR, static_cast<unsigned char>(c), 1 | (scan ? scan : 1) << 16);
  }
}

void TermlinkRun::AltKey(HWND window, char key) {
  UINT scan = MapVirtualKeyA(static_cast<UINT>(VkKeyScanA(key) & 0xFF), MAPVK_VK_TO_VSC);
  // Bit 29 says that Alt is held: '1' with scan code 2 gives 0x20020001.
  PostMessageA(window, WM_SYSCHAR, static_cast<unsigned char>(key), 1 | (scan ? scan : 1) << 16 | 1 << 29);
}

HWND TermlinkRun::ActiveConsole() {
  HWND frame = WaitForFrame(0);
  HWND client = frame ? FindWindowExA(frame, nullptr, "MDICLIENT", nullptr) : nullptr;
  return client ? reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, 0)) : nullptr;
}

DWORD TermlinkRun::ExitCode(uint32_t waitMs) {
  DWORD code = 0;
  // Dialogs already answered: one may still be visible on the next pass and must not be pressed or
  // recorded twice.
  std::vector<HWND> pressed;
  for (DWORD start = GetTickCount(); GetTickCount() - start < waitMs;) {
    if (run_.Wait(100, &code)) return code;
    for (HWND window : ProcessWindows(run_.processId())) {
      if (!IsWindowVisible(window) || WindowClass(window) != "#32770") continue;
      if (std::find(pressed.begin(), pressed.end(), window) != pressed.end()) continue;
      std::string title = WindowText(window);
      for (const char* exit : kExitDialogs) {
        if (title != exit) continue;
        // Read before the press, which closes the dialog. If the button can't be pressed, the
        // window stays out of the list and is tried again on the next pass.
        std::string text = DialogText(window);
        if (!PressButton(window, "Shutdown")) continue;
        pressed.push_back(window);
        answered_.push_back(title + ": " + text);
      }
    }
  }
  ADD_FAILURE() << "TERMLINK did not end within " << waitMs << " ms";
  run_.Kill();
  return 0xDEAD;
}
