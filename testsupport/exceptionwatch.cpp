/*
 * Attaches to a process as its debugger and notes its access violations while the process runs on.
 * One thread does the attaching and the event loop; it shares the violation list with callers
 * under lock_, and stop_ tells it to let go.
 */
#include "testsupport/exceptionwatch.h"

#include <cstdio>

#include "testsupport/waits.h"

namespace {

// How often the debugger's loop looks whether it should let go.
constexpr DWORD EVENT_WAIT_MS = 100;

// For an access violation the first parameter is 1 for a write and the second is the address
// touched; any other first value is shown as reading.
std::string Describe(const EXCEPTION_RECORD& record, bool firstChance) {
  char text[160];
  const ULONG_PTR* info = record.ExceptionInformation;
  snprintf(text, sizeof text, "access violation at %p %s %p (%s chance)", record.ExceptionAddress,
           record.NumberParameters >= 2 && info[0] == 1 ? "writing" : "reading",
           record.NumberParameters >= 2 ? reinterpret_cast<void*>(info[1]) : nullptr, firstChance ? "first" : "last");
  return text;
}

}  // namespace

ExceptionWatch::~ExceptionWatch() {
  // The loop looks at stop_ between waits of EVENT_WAIT_MS, so the join follows soon after.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool ExceptionWatch::Attach(DWORD processId) {
  HANDLE attached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread(&ExceptionWatch::Run, this, processId, attached);
  // Run sets attached_ before it signals, so the answer is ready once this wait succeeds.
  WaitForSingleObject(attached, HANG_WAIT_MS);
  CloseHandle(attached);
  return attached_;
}

std::vector<std::string> ExceptionWatch::AccessViolations() {
  std::lock_guard<std::mutex> hold(lock_);
  return violations_;
}

// The debug events go to the thread that attached: this one, to the end.
void ExceptionWatch::Run(DWORD processId, HANDLE attached) {
  bool ok = DebugActiveProcess(processId) != 0;
  // By default the watched process would be killed when the debugging thread exits.
  if (ok) DebugSetProcessKillOnExit(FALSE);
  attached_ = ok;
  SetEvent(attached);
  if (!ok) return;
  bool ended = false, brokeIn = false;
  while (!stop_ && !ended) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, EVENT_WAIT_MS)) continue;
    DWORD answer = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        // The debugger owns the file handles that come with process and DLL events and has to
        // close them.
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        ended = true;
        break;
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
        // The break-in of the attach is the debugger's own; every other
        // exception goes to the program's handlers as it would unwatched.
        if (record.ExceptionCode == EXCEPTION_BREAKPOINT && !brokeIn) {
          brokeIn = true;
          break;
        }
        // A violation that no handler takes comes back as a last chance, so one fault can leave
        // two entries.
        answer = DBG_EXCEPTION_NOT_HANDLED;
        if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
          std::lock_guard<std::mutex> hold(lock_);
          violations_.push_back(Describe(record, event.u.Exception.dwFirstChance != 0));
        }
        break;
      }
      default:
        break;
    }
    // The process stands still from the event until this call, so every event must reach it.
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
  }
  if (!ended) DebugActiveProcessStop(processId);
}
