/*
 * Starts the program with both output streams on one pipe, which a second thread drains while the
 * caller waits for the process. The result is complete only when the process has ended and that
 * thread has read the pipe to its end.
 */
#include "testsupport/consolerun.h"

#include <vector>

ConsoleResult RunConsoleProgram(const std::string& program, const std::string& arguments, uint32_t waitMs) {
  ConsoleResult result = {false, 0, ""};
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  // The child inherits every inheritable handle, so the read end is taken out; it stays with this
  // process alone.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  std::string line = "\"" + program + "\" " + arguments;
  // CreateProcessA wants a command line it may write to, hence the copy with its own terminator.
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION info = {};
  BOOL started = CreateProcessA(program.c_str(), text.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                &info);
  // Only the child holds the write end now: the reads below end with it.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return result;
  }
  // The output is read on a thread of its own, so that a program that
  // never ends is still killed after waitMs.
  struct Reader {
    HANDLE pipe;
    std::string* output;
  } reader = {readEnd, &result.output};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* context) -> DWORD {
        auto* r = static_cast<Reader*>(context);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(r->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) r->output->append(buffer, got);
        return 0;
      },
      &reader, 0, nullptr);
  if (WaitForSingleObject(info.hProcess, waitMs) == WAIT_OBJECT_0) {
    result.ended = true;
    GetExitCodeProcess(info.hProcess, &result.exitCode);
  } else {
    // A killed program keeps ended false and exitCode 0, but the output it wrote until then is
    // still returned.
    TerminateProcess(info.hProcess, 0xDEAD);
    WaitForSingleObject(info.hProcess, INFINITE);
  }
  // The reader uses locals of this function and appends to result.output, so it must be done
  // before either is touched.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(readEnd);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  std::string lines;
  // Drops a '\r' only directly before a '\n': "a\r\r\nb" becomes "a\r\nb", and a lone '\r' stays.
  for (size_t i = 0; i < result.output.size(); i++) {
    if (result.output[i] != '\r' || i + 1 >= result.output.size() || result.output[i + 1] != '\n') {
      lines += result.output[i];
    }
  }
  result.output = lines;
  return result;
}
