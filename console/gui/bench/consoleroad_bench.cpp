// Console output from the output ring to a painted window, under Wine: a
// stream that scrolls continuously goes through the simulated board's ring,
// the CON unit's request thread, the emulator and the batched repaints of
// its window; beside it the emulator alone on the same stream, and the
// floor of the repaint handshake: one hand-off to the window's thread and
// back per line, with nothing painted. Scrolling output is measured against
// that floor. Prints figures; fails when a stream does not reach the window.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "console/gui/bench/consolebench.h"
#include "console/gui/consolehost.h"
#include "console/gui/consolewindow.h"
#include "console/gui/tests/consoletestframe.h"
#include "console/terminal/terminal.h"
#include "console/units/console.h"
#include "core/board/boarddriver.h"
#include "core/config/options.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/framework/requestthread.h"
#include "core/framework/requests.h"
#include "core/util/memory.h"
#include "sim/board/simtesting.h"
#include "testsupport/benchboard.h"
#include "testsupport/benchscale.h"

namespace {

constexpr uint16_t RING_SIZE = 1024;

// Whole screens rewritten in place, row by row: no scrolling,
// so the repaints are batched by the count of changed cells.
std::string Screens(size_t screens) {
  std::string text;
  for (size_t i = 0; i < screens; i++) {
    for (int row = 0; row < 24; row++) {
      text += "\x1b[" + std::to_string(row + 1) + "H";
      for (int c = 0; c < 80; c++) text += static_cast<char>('a' + (i + row + c) % 26);
    }
  }
  return text;
}

void EmulatorAlone(const char* what, const std::string& stream) {
  TerminalConfig config{};
  Terminal terminal{};
  TerminalInitWithConfig(&terminal, &config, 24);
  terminal.screen->attached = 1;  // no callbacks: nothing to tell a window
  auto start = BenchClock::now();
  for (char c : stream) TerminalProcessChar(&terminal, static_cast<uint8_t>(c));
  double seconds = SecondsSince(start);
  printf("  %-14s emulator alone          %9zu B  %8.3f s  %12.0f B/s\n", what, stream.size(), seconds,
         stream.size() / seconds);
  TerminalFree(&terminal);
}

Unit* CreateCon(const std::string& folder, int number) {
  std::string path = folder + "\\bench.cnf";
  FILE* f = fopen(path.c_str(), "w");
  fprintf(f, "CON /UNIT:%d = DL 177560 60\n", number);
  fclose(f);
  ConfigReader* reader;
  ConfigReaderAlloc(&reader);
  reader->isTokenBreak = IsOptionBreak;
  ConfigOpen(reader, path.c_str());
  ConfigSetRunningReader(reader);
  ConfigReadLine(reader);
  ConfigNextToken(reader);
  Unit* unit = gConDeviceType.Create(&gConDeviceType);
  ConfigSetRunningReader(nullptr);
  ConfigReaderFree(&reader);
  return unit;
}

// A window that answers a repaint message at once, painting nothing.
LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CONSOLEREPAINT) {
    SetEvent(reinterpret_cast<ConsoleDisplay*>(GetWindowLongPtrA(window, GWLP_USERDATA))->repaintEvent);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The handshake alone, once per line of 80 bytes: bytes per second.
double HandOffFloor(size_t lines) {
  ConsoleTestFrame frame;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = FloorProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "ConsoleBenchFloor";
  RegisterClassA(&wc);
  ConsoleDisplay display = {};
  display.repaintEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HWND window = CreateWindowA("ConsoleBenchFloor", "", WS_CHILD, 0, 0, 10, 10, frame.frame(), nullptr, wc.hInstance,
                              nullptr);
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&display));
  SetDisplayWindow(&display, window);
  auto start = BenchClock::now();
  frame.RunWriter([&] {
    for (size_t i = 0; i < lines; i++) {
      ConsoleMarkCells(&display, 0, 0, 79, 23);
      ConsoleFlush(&display, REPAINT_SCROLLED);
    }
  });
  double seconds = SecondsSince(start);
  DestroyWindow(window);
  CloseHandle(display.repaintEvent);
  double rate = lines * 80 / seconds;
  printf("  %-14s hand-off per line       %9zu B  %8.3f s  %12.0f B/s\n", "floor", lines * 80, seconds, rate);
  return rate;
}

// The console road for one stream; done when the screen's row holds text
// at its start. Bytes per second.
double ThroughTheWindow(const char* what, const std::string& stream, SimBoard* board, uint32_t row,
                      const std::string& text) {
  ConsoleTestFrame frame;
  uint32_t repaints = 0;
  CountRepaints(&frame, &repaints);
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  static int number = 0;
  Unit* unit = CreateCon(folder, number);
  // Each console's block and rings in a 4 KB area of their own.
  uint16_t segment = static_cast<uint16_t>(0x3000 + 0x100 * number++);
  const FarPointer BLOCK = MakeFarPointer(segment, 0);
  const FarPointer OUTPUT_HEADER = MakeFarPointer(segment, 0x20), INPUT_HEADER = MakeFarPointer(segment, 0x40);
  SimWriteChannelHeader(board, OUTPUT_HEADER, MakeFarPointer(segment, 0x100), RING_SIZE, 0);
  SimWriteChannelHeader(board, INPUT_HEADER, MakeFarPointer(segment, 0x100 + RING_SIZE), RING_SIZE, 0);
  uint8_t block[14] = {};
  memcpy(block, &OUTPUT_HEADER, 4);
  memcpy(block + 4, &INPUT_HEADER, 4);
  SimWriteMemory(board, FarToLinear(BLOCK), block, sizeof block);
  unit->deviceBlock = BLOCK;
  gConDeviceType.Start(unit);
  frame.CreateWindows();
  Console* console = ConsoleOf(unit);
  HWND window = WindowOf(&console->display);
  frame.SizeClient(window, 644, 484);

  volatile LONG done = 0;
  auto start = BenchClock::now();
  std::thread pdp11([&] {
    size_t sent = 0;
    while (sent < stream.size()) {
      uint32_t put = SimRingPut(board, OUTPUT_HEADER, stream.data() + sent, static_cast<uint32_t>(stream.size() - sent));
      if (put) {
        sent += put;
        SimRaiseRequest(board, {unit->physicalIndex, REQUEST_LINE_OUTPUT, 0});
      } else {
        Sleep(0);
      }
    }
    InterlockedExchange(&done, 1);
  });
  bool shown = PumpUntilRowShows(&frame, &done, console->display.screen, row, text);
  double seconds = SecondsSince(start);
  pdp11.join();
  if (!shown) FatalExit("the stream's end never showed in the window");
  printf("  %-14s ring to painted window  %9zu B  %8.3f s  %12.0f B/s  %u repaint messages, %.0f B each\n", what,
         stream.size(), seconds, stream.size() / seconds, repaints, stream.size() / (repaints ? repaints : 1.0));
  return stream.size() / seconds;
}

}  // namespace

int main() {
  SimScenario scenario = SimDefaultScenario(2);
  scenario.logCalls = false;
  SimTestBoard sim(scenario, "ConBench");
  if (OpenBoard(sim.name().c_str()) == INVALID_HANDLE_VALUE) {
    printf("cannot open the simulated board\n");
    return 1;
  }
  gSettings.boardName = DuplicateString(sim.name().c_str());
  gTerminalConfig.loaded = 1;  // no VT100.CNF: the built-in keys
  // Enough lines to scroll past a screenful.
  std::string scrolling = ScrollingStream(BenchScaled(size_t{5000}, 100));
  const size_t screenCount = BenchScaled(size_t{200}, 1);
  std::string screens = Screens(screenCount);
  printf("console output: %zu lines of 80 bytes scrolling on every line; %zu screens rewritten in place\n",
         scrolling.size() / 80, screenCount);
  EmulatorAlone("scrolling", scrolling);
  EmulatorAlone("in place", screens);
  double floor = HandOffFloor(scrolling.size() / 80);
  double scrolled = ThroughTheWindow("scrolling", scrolling, sim.board(), 22, LastLineNumber(scrolling));
  printf("  scrolling output at %.2f of the hand-off floor (goal: 0.5 or more)\n", scrolled / floor);
  std::string lastRow = screens.substr(screens.size() - 80);  // the last row's characters
  ThroughTheWindow("in place", screens, sim.board(), 23, lastRow);
  BenchCloseBoardAndEndThreads();
  return 0;
}
