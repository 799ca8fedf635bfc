// TERMLINK.exe under Wine against the CHARPIPE-like test peer: consoles on
// pipe names and from a configuration, the terminal's answers and typed
// keys through the pipe, Alt+digits, the exits (orderly with the
// properties saved, the server's disconnection and death, Restart) and the
// password kept out of every window.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/gui/guiids.h"
#include "termlink/tests/termlinkrun.h"
#include "termlink/tlresource.h"
#include "testsupport/clipboardlock.h"
#include "testsupport/waits.h"
#include "testsupport/windowprobe.h"
#include "testsupport/windowpicture.h"

#include <tlhelp32.h>

namespace {

constexpr DWORD FATAL_EXIT = 0xFFFFFFFF;

std::string PipePath(const CharPeer& peer) { return "\\\\.\\pipe\\" + peer.pipe(); }

// A process that the given one started, or 0.
DWORD ChildOf(DWORD parent) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  DWORD child = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) child = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return child;
}

// The ids of the process's threads.
std::vector<DWORD> ThreadsOf(DWORD process) {
  std::vector<DWORD> threads;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == process) threads.push_back(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return threads;
}

// The first thread the process starts after the ones it has, opened to be
// waited for; null when none starts within waitMs.
HANDLE WaitForNewThread(DWORD process, const std::vector<DWORD>& before, uint32_t waitMs) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < waitMs; Sleep(10)) {
    for (DWORD id : ThreadsOf(process)) {
      if (std::find(before.begin(), before.end(), id) == before.end()) return OpenThread(SYNCHRONIZE, FALSE, id);
    }
  }
  return nullptr;
}

// The received text with runs of a repeated byte shortened, for messages.
std::string Shown(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t run = 1;
    while (i + run < text.size() && text[i + run] == text[i]) run++;
    out += run > 3 ? std::string(1, text[i]) + "{" + std::to_string(run) + "}" : text.substr(i, run);
    i += run;
  }
  return out;
}

// The process's top-level windows (class, title, visible), for messages.
std::string ShownWindows(DWORD process) {
  std::string all = "windows:";
  for (HWND window : ProcessWindows(process)) {
    all += " " + WindowClass(window) + " \"" + WindowText(window) + "\"" + (IsWindowVisible(window) ? " visible" : "");
  }
  return all;
}

class TermlinkPeer : public ::testing::Test {
 protected:
  TermlinkRun termlink_;
};

TEST_F(TermlinkPeer, PipeNameConsolesAnswerTypeAndSwitchWithAltDigits) {
  CharPeer first, second;
  ASSERT_TRUE(first.Start(termlink_.dir()));
  ASSERT_TRUE(second.Start(termlink_.dir()));
  ASSERT_TRUE(termlink_.Start(first.pipe() + " " + second.pipe()));
  HWND one = termlink_.WaitForConsole(PipePath(first));
  HWND two = termlink_.WaitForConsole(PipePath(second));
  ASSERT_TRUE(one && two) << "a console window per pipe name, titled with its path";
  EXPECT_EQ(WindowText(termlink_.WaitForFrame()), "TERMLINK") << "pipe-name mode names no file";

  // The peer asks the terminal who it is; the answer comes back through the pipe.
  ASSERT_TRUE(first.Command("send \\e[c"));
  EXPECT_TRUE(first.WaitReceived("\x1b[?1;0c")) << first.Received();

  TermlinkRun::Type(one, "hi\r");
  EXPECT_TRUE(first.WaitReceived("hi\r")) << first.Received();
  TermlinkRun::Type(two, "there");
  EXPECT_TRUE(second.WaitReceived("there")) << second.Received();

  // Alt+1 brings unit 1 forward, Alt+0 unit 0; Alt+2 names no console.
  TermlinkRun::AltKey(one, '1');
  WaitForCondition([&] { return termlink_.ActiveConsole() == two; }, HANG_WAIT_MS, 20);
  EXPECT_EQ(termlink_.ActiveConsole(), two);
  TermlinkRun::AltKey(two, '2');
  TermlinkRun::AltKey(two, '0');
  WaitForCondition([&] { return termlink_.ActiveConsole() == one; }, HANG_WAIT_MS, 20);
  EXPECT_EQ(termlink_.ActiveConsole(), one);
  SaveScreenshot(termlink_.WaitForFrame(), "termlink-two-consoles");

  // A console maximised from its system menu: the consoles' maximised
  // state, saved with the frame's placement.
  PostMessageA(one, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  WaitForCondition([&] { return IsZoomed(one) != FALSE; }, HANG_WAIT_MS, 20);
  EXPECT_TRUE(IsZoomed(one));

  // Exit asks first (Prompt before Exit), then saves the 9 properties and
  // each console's placement.
  PostMessageA(termlink_.WaitForFrame(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(termlink_.WaitForDialog("Shutdown"));
  EXPECT_EQ(termlink_.ExitCode(), 0u);
  EXPECT_EQ(RegistryText(TERMLINK_KEY, "Properties"), "1 1 1 1 1 0 0 1 0");
  const std::string window = RegistryText(TERMLINK_KEY, "Window");
  int show = 0, maximised = 0;
  EXPECT_EQ(sscanf(window.c_str(), "%d %d", &show, &maximised), 2) << window;
  EXPECT_EQ(maximised, 1) << window;
  EXPECT_FALSE(RegistryText(TERMLINK_KEY, PipePath(second)).empty()) << "a console's placement under its name";
}

TEST_F(TermlinkPeer, TheServersDisconnectionOrDeathEndsTheProgram) {
  for (const char* end : {"disconnect", "die"}) {
    TermlinkRun termlink;
    CharPeer peer;
    ASSERT_TRUE(peer.Start(termlink.dir()));
    ASSERT_TRUE(termlink.Start(peer.pipe()));
    ASSERT_TRUE(termlink.WaitForConsole(PipePath(peer)));
    ASSERT_TRUE(peer.Command(end));
    HWND dialog = termlink.WaitForDialog("Fatal Error");
    ASSERT_TRUE(dialog) << end;
    EXPECT_NE(TermlinkRun::DialogText(dialog).find("The server for pipe " + PipePath(peer) + " has shut down"),
              std::string::npos)
        << end << ": " << TermlinkRun::DialogText(dialog);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), termlink.WaitForFrame()) << "the frame owns the dialog";
    if (std::string(end) == "die") SaveScreenshot(dialog, "termlink-server-gone");
    EXPECT_EQ(termlink.ExitCode(), FATAL_EXIT) << end;
  }
}

TEST_F(TermlinkPeer, AConfigurationNamesItsConsolesAndRestartStartsAnInstanceThatWaits) {
  CharPeer peer;
  ASSERT_TRUE(peer.Start(termlink_.dir()));
  std::string config = termlink_.Config("Title = Lab lines\nQuietMode = Yes\n"
                                        "CON /UNIT:1 /UNITNAME:Lab /WIDTH:132 /HEIGHT:30 = " + peer.pipe() + "\n");
  ASSERT_TRUE(termlink_.Start("/C:" + config + " /K:" + termlink_.key()));
  HWND console = termlink_.WaitForConsole("Lab");
  ASSERT_TRUE(console) << "the console takes its UNITNAME";
  EXPECT_EQ(WindowText(termlink_.WaitForFrame()), "Lab lines");
  TermlinkRun::Type(console, "x");
  EXPECT_TRUE(peer.WaitReceived("x"));

  DWORD old = termlink_.run().processId();
  PostMessageA(termlink_.WaitForFrame(), WM_COMMAND, IDM_TL_RESTART, 0);
  EXPECT_EQ(termlink_.ExitCode(), 0u);
  DWORD next = 0;
  WaitForCondition([&] { return (next = ChildOf(old)) != 0; }, HANG_WAIT_MS, 50);
  ASSERT_NE(next, 0u) << "Restart started a new instance";
  HWND frame = WaitForWindow(next, "TERMLINKFrame", "Lab lines", HANG_WAIT_MS);
  ASSERT_TRUE(frame) << "the new instance read the same configuration";
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, next);
  ASSERT_TRUE(process);
  PostMessageA(frame, WM_CLOSE, 0, 0);
  HWND ask = WaitForWindow(next, "#32770", "Shutdown", HANG_WAIT_MS);
  ASSERT_TRUE(ask);
  PressButton(ask, "Shutdown");
  EXPECT_EQ(WaitForSingleObject(process, HANG_WAIT_MS), WAIT_OBJECT_0);
  TerminateProcess(process, 0);
  CloseHandle(process);
}

// Puts text on the clipboard, as another program's Copy does.
bool SetClipboardText(const std::string& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
  GlobalUnlock(memory);
  bool set = SetClipboardData(CF_TEXT, memory) != nullptr;
  CloseClipboard();
  return set;
}

TEST_F(TermlinkPeer, PasteAboutAndPropertiesFromTheMenu) {
  CharPeer peer;
  ASSERT_TRUE(peer.Start(termlink_.dir()));
  ASSERT_TRUE(termlink_.Start(peer.pipe()));
  ASSERT_TRUE(termlink_.WaitForConsole(PipePath(peer)));
  HWND frame = termlink_.WaitForFrame();

  // A paste sends the printable bytes and CR; the tab and the line feed stay out.
  {
    ClipboardLock clipboard;
    ASSERT_TRUE(SetClipboardText("dir\t/full\r\nend"));
    PostMessageA(frame, WM_COMMAND, IDM_TL_PASTE, 0);
    EXPECT_TRUE(peer.WaitReceived("dir/full\rend")) << peer.Received();
  }

  PostMessageA(frame, WM_COMMAND, IDM_TL_ABOUT, 0);
  HWND about = termlink_.WaitForDialog("About TERMLINK");
  ASSERT_TRUE(about);
  EXPECT_NE(TermlinkRun::DialogText(about).find("Version "), std::string::npos) << TermlinkRun::DialogText(about);
  const std::string build = ProgramFileBuildText(BinPath("TERMLINK.exe"));
  ASSERT_NE(build, "");
  EXPECT_EQ(WindowText(FindControl(about, IDC_ABOUT_BUILD)), build) << "the program's own build, as its image says";
  SaveScreenshot(about, "termlink-about");
  ASSERT_TRUE(PressButton(about, "OK"));

  // The Properties dialog's options go into this program's 9 numbers.
  PostMessageA(frame, WM_COMMAND, IDM_TL_PROPERTIES, 0);
  HWND properties = termlink_.WaitForDialog("Properties");
  ASSERT_TRUE(properties);
  SaveScreenshot(properties, "termlink-properties");
  EXPECT_FALSE(PressButton(properties, "Shutdown while Running")) << "no such box here";
  ASSERT_TRUE(PressButton(properties, "Reverse Video"));
  ASSERT_TRUE(PressButton(properties, "Prompt before Exit"));
  ASSERT_TRUE(PressButton(properties, "OK"));
  PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(termlink_.ExitCode(), 0u);
  EXPECT_TRUE(termlink_.answered().empty()) << "Prompt before Exit was turned off";
  EXPECT_EQ(RegistryText(TERMLINK_KEY, "Properties"), "1 1 1 1 0 0 1 1 0");
}

// A control of the dialog with its rectangle in the dialog's client area.
struct DialogControl {
  std::string text;
  RECT rect;
  bool groupBox;
};

std::vector<DialogControl> DialogControls(HWND dialog) {
  std::vector<DialogControl> controls;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    DialogControl c{WindowText(child), {}, false};
    GetWindowRect(child, &c.rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&c.rect), 2);
    c.groupBox = WindowClass(child) == "Button" && (GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
    controls.push_back(c);
  }
  return controls;
}

// Every control that stands in a group box of the Properties dialog keeps
// clear of the box's frame: 3 dialog units from its sides and bottom (the
// template's 4, less what rounding to pixels takes), and below its caption.
// The dialog is made here from TERMLINK.exe's own template, where dialog
// units can be measured.
TEST(TermlinkDialogs, ThePropertiesControlsKeepClearOfTheirGroupBoxesFrames) {
  HMODULE program = LoadLibraryExA(BinPath("TERMLINK.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(program) << "error " << GetLastError();
  HRSRC found = FindResourceA(program, MAKEINTRESOURCEA(IDD_PROPERTIES), MAKEINTRESOURCEA(5));  // RT_DIALOG
  ASSERT_TRUE(found);
  auto* dialogTemplate = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(program, found)));
  HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), dialogTemplate, nullptr,
                                           [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_TRUE(dialog) << "error " << GetLastError();
  RECT clear = {3, 9, 3, 3};  // left, below the caption, right, bottom
  MapDialogRect(dialog, &clear);
  std::vector<DialogControl> controls = DialogControls(dialog);
  int checked = 0;
  for (const DialogControl& group : controls) {
    if (!group.groupBox) continue;
    for (const DialogControl& c : controls) {
      POINT centre = {(c.rect.left + c.rect.right) / 2, (c.rect.top + c.rect.bottom) / 2};
      if (c.groupBox || !PtInRect(&group.rect, centre)) continue;
      checked++;
      std::string where = "\"" + c.text + "\" in \"" + group.text + "\"";
      EXPECT_GE(c.rect.left - group.rect.left, clear.left) << where;
      EXPECT_GE(c.rect.top - group.rect.top, clear.top) << where;
      EXPECT_GE(group.rect.right - c.rect.right, clear.right) << where;
      EXPECT_GE(group.rect.bottom - c.rect.bottom, clear.bottom) << where;
    }
  }
  EXPECT_GT(checked, 0) << "no control stands in a group box";
  DestroyWindow(dialog);
  FreeLibrary(program);
}

TEST_F(TermlinkPeer, AServerThatStopsReadingNeverFreezesTheWindow) {
  CharPeer peer;
  ASSERT_TRUE(peer.Start(termlink_.dir()));
  // Without the pause between pasted bytes the paste fills the pipe at once.
  std::string config = termlink_.Config("PasteDelays = 0 0\nCON /UNITNAME:Line = " + peer.pipe() + "\n");
  ASSERT_TRUE(termlink_.Start("/C:" + config + " /K:" + termlink_.key()));
  HWND console = termlink_.WaitForConsole("Line");
  ASSERT_TRUE(console);
  HWND frame = termlink_.WaitForFrame();
  ASSERT_TRUE(peer.Command("hold"));
  TermlinkRun::Type(console, "!");
  ASSERT_TRUE(peer.WaitReceived("!"));

  // A paste fills the pipe and stops at the first byte that is not taken;
  // keys typed meanwhile are dropped after the write time-out each, and
  // the window goes on answering.
  const DWORD process = termlink_.run().processId();
  std::vector<DWORD> threads = ThreadsOf(process);
  HANDLE paste = nullptr;
  {
    ClipboardLock clipboard;  // until the paste has read it
    ASSERT_TRUE(SetClipboardText(std::string(20000, 'p')));
    PostMessageA(frame, WM_COMMAND, IDM_TL_PASTE, 0);
    paste = WaitForNewThread(process, threads, HANG_WAIT_MS);
  }
  ASSERT_TRUE(paste) << "the paste runs on a thread of its own";
  TermlinkRun::Type(console, "kkk");
  DWORD_PTR result = 0;
  EXPECT_NE(SendMessageTimeoutA(frame, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result), 0)
      << "the frame answers while the server takes nothing";
  // The paste gives up one write time-out after the pipe is full; until
  // then a server that reads again would take the rest of it.
  EXPECT_EQ(WaitForSingleObject(paste, HANG_WAIT_MS), WAIT_OBJECT_0) << "the paste ended";
  CloseHandle(paste);

  ASSERT_TRUE(peer.Command("release"));
  TermlinkRun::Type(console, "after");
  EXPECT_TRUE(peer.WaitReceived("after")) << "the line works again once the server reads: "
                                          << Shown(peer.Received());
  std::string received = peer.Received();
  EXPECT_LT(received.size(), 20000u + 8) << "the paste ended when the pipe was full: " << Shown(received);
  EXPECT_EQ(received.find_first_not_of("!pk"), received.size() - 5) << Shown(received);
  PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(termlink_.ExitCode(), 0u);
}

TEST_F(TermlinkPeer, ThePasswordShowsNowhereAlsoAfterAnErrorOnItsLine) {
  // The log-in fails here (no network provider) and the pipe on the
  // server cannot be opened: the error names the path, not the password.
  std::string config = termlink_.Config("Server = LABHOST\nUser = operator\nPassword = Hunter2Secret\n"
                                        "CON = LINE\n");
  ASSERT_TRUE(termlink_.Start("/C:" + config + " /K:" + termlink_.key()));
  HWND dialog = termlink_.WaitForDialog("Fatal Error");
  ASSERT_TRUE(dialog) << ShownWindows(termlink_.run().processId());
  std::string texts = termlink_.AllWindowTexts();
  EXPECT_NE(texts.find("[\\\\LABHOST\\pipe\\LINE]"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("Hunter2Secret"), std::string::npos) << texts;
  EXPECT_EQ(termlink_.ExitCode(), FATAL_EXIT);

  // An error on the password's line, also in a file that an editor saved
  // as UTF-8 with a byte-order mark.
  struct Bad {
    const char* file;
    const char* line;
    const char* masked;
  } bads[] = {
      {"User = operator\nPassword Hunter2Secret\n", "Error in line 2 of", "Password *************"},
      {"\xEF\xBB\xBFPassword = Hunter2Secret \"open\nUser = operator\n", "Error in line 1 of",
       "Password = ************* *****"},
  };
  for (const Bad& b : bads) {
    TermlinkRun bad;
    ASSERT_TRUE(bad.Start("/C:" + bad.Config(b.file) + " /K:" + bad.key()));
    HWND error = bad.WaitForDialog("Fatal Error");
    ASSERT_TRUE(error) << ShownWindows(bad.run().processId());
    std::string shown = TermlinkRun::DialogText(error);
    EXPECT_NE(shown.find(b.line), std::string::npos) << shown;
    EXPECT_NE(shown.find(b.masked), std::string::npos) << shown;
    EXPECT_EQ(bad.AllWindowTexts().find("Hunter2Secret"), std::string::npos);
    EXPECT_EQ(bad.ExitCode(), FATAL_EXIT);
  }
}

}  // namespace
