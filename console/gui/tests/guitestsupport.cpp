/*
 * Runs a GUI thread beside the test's own thread and lets the test drive the windows on it. The
 * constructor starts Main and returns once the frame exists; work then travels as a heap-allocated
 * function in a posted WM_TESTWORK message, which the frame's window procedure runs and frees.
 * Run, Drain and Focus add an event to wait for, so calling them on the GUI thread itself would
 * block for good. The helpers at the end poll or message windows from the test's thread. During
 * static initialisation the program may start itself again under another Wine setting.
 */
#include "console/gui/tests/guitestsupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/program/framemessages.h"
#include "core/program/guithread.h"
#include "core/program/programstate.h"
#include "core/program/resource.h"

namespace {

constexpr UINT WM_TESTWORK = WM_APP + 90;
constexpr char FRAME_CLASS[] = "GuiTestFrame";

LRESULT CALLBACK TestFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TESTWORK: {
      // Ownership of the function came with the message, so it is deleted here after the call.
      // Work that opens a modal dialog stays inside this call until the dialog ends; meanwhile the
      // dialog's own loop dispatches later work.
      auto* work = reinterpret_cast<std::function<void()>*>(lParam);
      (*work)();
      delete work;
      return 0;
    }
    case WM_RUNCALL:
      return RunCallMessage(wParam, lParam);
    case WM_CREATE: {
      CLIENTCREATESTRUCT client{};
      client.idFirstChild = IDM_FIRSTCHILD;
      // Created without a size: DefFrameProcA fits the client to the frame on WM_SIZE.
      gProgram.mdiClient = CreateWindowExA(0, "MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0,
                                           0, window, reinterpret_cast<HMENU>(IDC_MDICLIENT),
                                           GetModuleHandleA(nullptr), &client);
      return 0;
    }
  }
  return DefFrameProcA(window, gProgram.mdiClient, message, wParam, lParam);
}

struct FindRequest {
  const std::string* title;
  const char* className;
  HWND except;
  HWND found;
};

BOOL CALLBACK MatchTitle(HWND window, LPARAM argument) {
  FindRequest* request = reinterpret_cast<FindRequest*>(argument);
  char className[64] = {};
  GetClassNameA(window, className, sizeof className);
  if (window != request->except && IsWindowVisible(window) && WindowText(window) == *request->title &&
      lstrcmpiA(className, request->className) == 0) {
    request->found = window;
    // FALSE ends the enumeration, so the first match is the one reported.
    return FALSE;
  }
  return TRUE;
}

// Without a window manager Wine waits two seconds for every managed
// top-level window it shows or hides; this program's windows are not
// managed. The setting is the program's own and read when its display
// driver loads, which is before any code of the program runs: where it is
// not yet set (the first run in a new Wine prefix) it is set and the
// program runs again, as a child that takes it, whose exit code it ends
// with.
bool MakeWindowsUnmanaged() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  // Wine files settings for one program under its bare file name: C:\T\GUI.EXE gives GUI.EXE.
  const char* name = strrchr(path, '\\') ? strrchr(path, '\\') + 1 : path;
  std::string key = std::string("Software\\Wine\\AppDefaults\\") + name + "\\X11 Driver";
  HKEY settings;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &settings,
                      nullptr)) {
    return false;
  }
  char value[4] = {};
  // One byte is held back so that the text stays terminated. "N" and its terminator fit; a value
  // that needs more than three bytes fails the query and counts as not set.
  DWORD size = sizeof value - 1;
  bool taken = RegQueryValueExA(settings, "Managed", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                   ERROR_SUCCESS &&
               value[0] == 'N';
  // Written before the child starts: the child then reads N and returns below instead of starting
  // a child of its own.
  if (!taken) RegSetValueExA(settings, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
  RegCloseKey(settings);
  if (taken) return true;
  // The child ends with this process when the test runner kills it.
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // The job's only handle stays open until this process ends; closing it earlier would kill the
  // child.
  if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  if (!CreateProcessA(path, GetCommandLineA(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                      &child)) {
    return false;  // the tests run, slower
  }
  // The child is still suspended here, so it belongs to the job before it runs any code.
  if (job) AssignProcessToJobObject(job, child.hProcess);
  ResumeThread(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  // Stays 1, a failure, if the exit code cannot be read.
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  ExitProcess(code);
}
const bool gUnmanaged = MakeWindowsUnmanaged();

}  // namespace

GuiTestThread::GuiTestThread(bool withMenu) {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready, withMenu] { Main(ready, withMenu); });
  // Main sets the event after frame_ and threadId_, so both can be read from the test's thread
  // once this wait ends.
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
}

void GuiTestThread::Main(HANDLE ready, bool withMenu) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA frameClass{};
  frameClass.lpfnWndProc = TestFrameProc;
  frameClass.hInstance = instance;
  frameClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  frameClass.lpszClassName = FRAME_CLASS;
  RegisterClassA(&frameClass);
  SetGuiThread();
  gProgram.instance = instance;
  gProgram.menu = withMenu ? LoadMenuA(instance, MAKEINTRESOURCEA(IDR_FRAMEMENU)) : nullptr;
  frame_ = CreateWindowExA(0, FRAME_CLASS, "Test frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40, 40, 800, 600,
                           nullptr, gProgram.menu, instance, nullptr);
  gProgram.frame = frame_;
  ShowWindow(frame_, SW_SHOW);
  threadId_ = GetCurrentThreadId();
  SetEvent(ready);
  MSG message;
  // Stops on WM_QUIT (0) and also on an error (-1).
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // A message the modeless dialog has used, such as Tab, must not be dispatched a second time.
    if (gProgram.modelessDialog && IsDialogMessageA(gProgram.modelessDialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // Leaves no handles of the destroyed frame behind for the next GuiTestThread in this process.
  gProgram = ProgramWindows{};
}

GuiTestThread::~GuiTestThread() {
  // A window can be destroyed only by the thread that created it, so this is posted; the quit
  // message then ends Main's loop and lets join return.
  Post([this] {
    DestroyWindow(frame_);
    PostQuitMessage(0);
  });
  thread_.join();
}

void GuiTestThread::Post(std::function<void()> work) {
  PostMessageA(frame_, WM_TESTWORK, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
}

void GuiTestThread::Run(std::function<void()> work) {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Capturing work by reference is sound only because Run does not return before the event is set.
  Post([&work, done] {
    work();
    SetEvent(done);
  });
  WaitForSingleObject(done, INFINITE);
  CloseHandle(done);
}

// The empty work queues behind earlier work. A modal dialog's loop would dispatch it too, so wait
// for such a dialog to go before relying on this.
void GuiTestThread::Drain() {
  Run([] {});
}

HWND GuiTestThread::Focus() {
  HWND focus = nullptr;
  Run([&focus] { focus = GetFocus(); });
  return focus;
}

HWND WaitForWindow(DWORD threadId, const std::string& title, const char* className, HWND except,
                   uint32_t timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    FindRequest request{&title, className, except, nullptr};
    EnumThreadWindows(threadId, MatchTitle, reinterpret_cast<LPARAM>(&request));
    if (request.found) return request.found;
    // The unsigned difference stays right when the tick count wraps. The search comes first, so
    // even a time-out of 0 looks once.
    if (GetTickCount() - start > timeoutMs) return nullptr;
    Sleep(10);
  }
}

bool WaitUntilGone(HWND window, uint32_t timeoutMs) {
  DWORD start = GetTickCount();
  // A window that is merely hidden counts as gone.
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

std::string ItemText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }
bool ItemEnabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }
bool ItemChecked(HWND dialog, int id) {
  return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void PressButton(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void SetItemText(HWND dialog, int id, const std::string& text) {
  // Sent rather than posted, because the text pointer need only be valid until the call returns.
  SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}


