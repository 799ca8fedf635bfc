// Pipe output painted in a TERMLINK console, under Wine: a stream that
// scrolls on every line goes from a pipe server through a pipe console's
// reader thread, the emulator and the batched repaints of its window, as
// the main program's console road (consoleroad_bench, in the same run of
// scripts/bench.sh) goes from the board's ring. Prints figures; fails when
// the stream's end never shows.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

#include "console/gui/bench/consolebench.h"
#include "console/gui/consolewindow.h"
#include "console/gui/tests/consoletestframe.h"
#include "console/terminal/termconfig.h"
#include "core/program/programstate.h"
#include "termlink/pipeconsole.h"
#include "testsupport/benchscale.h"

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
  std::string stream = ScrollingStream(BenchScaled(size_t{5000}, 100));  // past a screenful
  ConsoleTestFrame frame;
  gProgram.frame = frame.frame();
  uint32_t repaints = 0;
  CountRepaints(&frame, &repaints);
  PipeConsoleLine(name);
  ConnectNamedPipe(server, nullptr);
  frame.CreateWindows();
  PipeConsole* console = ConsoleByIndex(0);
  frame.SizeClient(WindowOf(&console->display), 644, 484);

  volatile LONG done = 0;
  auto start = BenchClock::now();
  std::thread peer([&] {
    DWORD written = 0;
    WriteFile(server, stream.data(), static_cast<DWORD>(stream.size()), &written, nullptr);
    InterlockedExchange(&done, 1);
  });
  bool shown = PumpUntilRowShows(&frame, &done, console->display.screen, 22, LastLineNumber(stream));
  double seconds = SecondsSince(start);
  peer.join();
  printf("pipe console output: %zu lines of 80 bytes scrolling on every line\n", stream.size() / 80);
  if (!shown) {
    fprintf(stderr, "the stream's last line never showed\n");
    ExitProcess(1);
  }
  printf("  scrolling      pipe to painted window  %9zu B  %8.3f s  %12.0f B/s  %u repaint messages, %.0f B each\n",
         stream.size(), seconds, stream.size() / seconds, repaints, stream.size() / (repaints ? repaints : 1.0));
  ExitProcess(0);  // the reader would report the pipe's end
}
