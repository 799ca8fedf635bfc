// Pipe output painted in a TERMLINK console, under Wine: a stream that
// scrolls on every line goes from a pipe server through a pipe console's
// reader thread, the emulator and the batched repaints of its window, as
// the main program's console road (consoleroad_bench, in the same run of
// scripts/bench.sh) goes from the board's ring. Prints figures; nothing
// here passes or fails.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "console/gui/consolewindow.h"
#include "console/gui/tests/consoletestframe.h"
#include "console/terminal/termconfig.h"
#include "core/hooks.h"
#include "core/program/programstate.h"
#include "termlink/pipeconsole.h"

void FatalExit(const char* format, ...) {
  fprintf(stderr, "fatal: %s\n", format ? format : "");
  ExitProcess(3);
}
void ConfigError(const char* format, ...) {
  fprintf(stderr, "configuration error: %s\n", format ? format : "");
  ExitProcess(3);
}
void OutOfMemory() { ExitProcess(3); }
void PasteThread(void*) {}

namespace {

using Clock = std::chrono::steady_clock;

// Lines of 78 characters with CR LF, as the console road's stream.
std::string Stream(size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; i++) {
    char line[96];
    snprintf(line, sizeof line, "%06zu ", i);
    text += line;
    for (int c = 0; c < 71; c++) text += static_cast<char>('A' + (i + c) % 26);
    text += "\r\n";
  }
  return text;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main() {
  gTerminalConfig.loaded = 1;  // no VT100.CNF: the built-in keys
  char name[64];
  snprintf(name, sizeof name, "TlBench%lu", GetCurrentProcessId());
  std::string path = std::string("\\\\.\\pipe\\") + name;
  HANDLE server = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                   nullptr);
  if (server == INVALID_HANDLE_VALUE) {
    printf("cannot create the pipe: %lu\n", GetLastError());
    return 1;
  }
  std::string stream = Stream(5000);
  ConsoleTestFrame frame;
  gProgram.frame = frame.frame();
  uint32_t repaints = 0;
  frame.preTranslate = [&](MSG* m) {
    repaints += m->message == WM_CONSOLEREPAINT;
    return 0;
  };
  PipeConsoleLine(name);
  ConnectNamedPipe(server, nullptr);
  frame.CreateWindows();
  PipeConsole* console = ConsoleByIndex(0);
  frame.SizeClient(WindowOf(&console->display), 644, 484);

  volatile LONG done = 0;
  auto start = Clock::now();
  std::thread peer([&] {
    DWORD written = 0;
    WriteFile(server, stream.data(), static_cast<DWORD>(stream.size()), &written, nullptr);
    InterlockedExchange(&done, 1);
  });
  char last[8];
  snprintf(last, sizeof last, "%06zu", stream.size() / 80 - 1);
  const TerminalScreen* screen = console->display.screen;
  bool shown = frame.PumpUntil(
      [&] {
        if (!done) return false;
        const uint16_t* cells = screen->chars + 22 * screen->columns;
        for (int i = 0; i < 6; i++) {
          if (cells[i] != static_cast<uint8_t>(last[i])) return false;
        }
        return true;
      },
      120000);
  double seconds = Seconds(start);
  peer.join();
  printf("pipe console output: %zu lines of 80 bytes scrolling on every line\n", stream.size() / 80);
  printf("  scrolling      pipe to painted window  %9zu B  %8.3f s  %12.0f B/s  %u repaint messages, %.0f B each%s\n",
         stream.size(), seconds, stream.size() / seconds, repaints, stream.size() / (repaints ? repaints : 1.0),
         shown ? "" : "  (the last line never showed)");
  ExitProcess(0);  // the reader would report the pipe's end
}
