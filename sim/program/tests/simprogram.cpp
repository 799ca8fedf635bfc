#include "sim/program/tests/simprogram.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "testsupport/windowprobe.h"

namespace {

std::string UniqueBoardName() {
  static std::atomic<unsigned> counter{0};
  char name[64];
  snprintf(name, sizeof name, "CvnTest%lu_%u", GetCurrentProcessId(), counter.fetch_add(1));
  return name;
}

constexpr char PROPERTIES_ROOT[] = "Software\\Pellix Data\\Corvan\\";

constexpr DWORD BACKTRACE_WAIT_MS = 30000;

// The dialogs that stand between an exit and the process's end.
const char* const kExitDialogs[] = {"Shutdown", "Fatal Error", "Automatic Shutdown", "Command Line Help"};

}  // namespace

SimProgram::SimProgram() : board_(UniqueBoardName()), controlPipe_("CorvanSim." + board_) {}

SimProgram::~SimProgram() { RegDeleteTreeA(HKEY_CURRENT_USER, (PROPERTIES_ROOT + board_).c_str()); }

bool SimProgram::Start(const std::string& config, const std::string& scenario, const std::string& arguments,
                       const std::map<std::string, std::string>& env) {
  // The simulated x86 beats in a thread of the program itself: a test
  // machine that holds the whole process back stops the heartbeat too,
  // which a board's own processor never does. Unless the test watches the
  // heartbeat, it gets an x86 that may stand still for longer (last, so
  // that the test's lines keep their numbers).
  bool watched = config.find("FatalX86Timeout") != std::string::npos;
  std::string path = dir_.Write("CONFIG.CNF", watched ? config : config + "\n" + SLOW_MACHINE_X86_TIMEOUT);
  std::map<std::string, std::string> all = env;
  if (!scenario.empty()) all["CORVANSIM_SCENARIO"] = dir_.Write("SCENARIO.SCN", scenario);
  return StartWith(BinPath("CORVANSIM.exe"), "/C:" + path + " /B:" + board_ + " /K:" + board_ + " " + arguments, all);
}

bool SimProgram::StartWith(const std::string& program, const std::string& arguments,
                           const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> all = {{"CORVANSIM_PIPE", controlPipe_}};
  for (const auto& [name, value] : env) all[name] = value;
  bool started = run_.Start(program, arguments, all, dir_.path());
  EXPECT_TRUE(started) << "cannot start " << program << ": error " << run_.error();
  return started;
}

HWND SimProgram::WaitForFrame(uint32_t waitMs) {
  return WaitForWindow(run_.processId(), "CorvanFrame", nullptr, waitMs);
}

HWND SimProgram::WaitForConsoleWindow(const char* title, uint32_t waitMs) {
  HWND frame = WaitForFrame(waitMs);
  HWND client = frame ? FindWindowExA(frame, nullptr, "MDICLIENT", nullptr) : nullptr;
  if (!client) return nullptr;
  for (DWORD start = GetTickCount();; Sleep(50)) {
    HWND window = FindWindowExA(client, nullptr, "CorvanConsole", title);
    if (window || GetTickCount() - start >= waitMs) return window;
  }
}

DWORD SimProgram::ExitCode(uint32_t waitMs) {
  DWORD code = 0;
  std::vector<HWND> pressed;
  for (DWORD start = GetTickCount(); GetTickCount() - start < waitMs;) {
    if (run_.Wait(100, &code)) return code;
    for (HWND window : ProcessWindows(run_.processId())) {
      if (!IsWindowVisible(window) || WindowClass(window) != "#32770") continue;
      if (std::find(pressed.begin(), pressed.end(), window) != pressed.end()) continue;
      std::string title = WindowText(window);
      for (const char* exit : kExitDialogs) {
        if (title != exit || !PressButton(window, "Shutdown")) continue;
        pressed.push_back(window);
        answered_.push_back(title);
      }
    }
  }
  ADD_FAILURE() << "the program did not end within " << waitMs << " ms; its threads:\n" << Backtraces();
  run_.Kill();
  return 0xDEAD;
}

// Where each thread of a program that would not end stands, as Wine's
// debugger tells it: a hang seen once in a crowd can then be found from
// the test's output alone (the program's own frames as offsets, which
// x86_64-w64-mingw32-addr2line turns into source files).
std::string SimProgram::Backtraces() {
  const std::string path = dir_.File("BACKTRACE.TXT");
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return "(no file for the backtrace)";
  std::string command = "winedbg --command \"bt all\" " + std::to_string(run_.processId());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION debugger = {};
  bool started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &debugger);
  CloseHandle(out);
  if (!started) return "(winedbg did not start: error " + std::to_string(GetLastError()) + ")";
  if (WaitForSingleObject(debugger.hProcess, BACKTRACE_WAIT_MS) != WAIT_OBJECT_0) {
    TerminateProcess(debugger.hProcess, 1);
  }
  CloseHandle(debugger.hProcess);
  CloseHandle(debugger.hThread);
  // The debugger walks every process of the session: the program's threads
  // only.
  char process[32];
  snprintf(process, sizeof process, " in process %04lx ", static_cast<unsigned long>(run_.processId()));
  const std::string all = ReadText("BACKTRACE.TXT");
  const std::string marker = "Backtracing for thread ";
  std::string mine;
  for (size_t at = all.find(marker); at != std::string::npos;) {
    size_t next = all.find(marker, at + 1);
    std::string block = all.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (block.substr(0, block.find('\n')).find(process) != std::string::npos) mine += block;
    at = next;
  }
  return mine.empty() ? all : mine;
}

bool SimProgram::OpenControlPipe(PipeClient* client, uint32_t waitMs, const std::string& name) {
  DWORD start = GetTickCount();
  while (!client->Open(name.empty() ? board_ : name, 5000)) {
    if (GetTickCount() - start >= waitMs) return false;
    DWORD code;
    if (run_.Wait(0, &code)) return false;  // it ended first
    Sleep(50);
  }
  return true;
}

bool SimProgram::Exists(const std::string& name) const {
  return GetFileAttributesA(File(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string SimProgram::ReadText(const std::string& name) const {
  std::string text = TempDir::Read(File(name));
  std::erase(text, '\r');
  return text;
}

DWORD ChildProcessOf(DWORD parent) {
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

std::string ReadGreeting(PipeClient* client) {
  std::string heard = client->Read(2, HANG_WAIT_MS);
  if (heard.size() == 2 && heard[0] != 'C') heard = heard.substr(1) + client->Read(1, HANG_WAIT_MS);
  return heard;
}
