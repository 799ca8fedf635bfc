// Throughput of the emulator against libvterm on the same byte streams, in
// the same run (4 MB each, fed in 4 KB pieces): bytes per second processed into a 24 x 80 screen whose owner
// collects a dirty rectangle from the callbacks, as a console window does.
// Prints figures; fails when the two screens end with different text.
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "console/terminal/termconfig.h"
#include "console/terminal/terminal.h"
#include "core/hooks.h"
#include "testsupport/benchscale.h"

// The program hooks of this tool: a message and the end.
void FatalExit(const char* format, ...) {
  if (format) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
  }
  exit(1);
}
void ConfigError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  exit(1);
}
void OutOfMemory() { FatalExit("Out of memory\n"); }
void PasteThread(void*) {}

namespace {

constexpr int ROWS = 24, COLUMNS = 80;
const size_t STREAM = BenchScaled(size_t{4} << 20, 4096);  // bytes of each stream
const double MEASURE_SECONDS = 2.0 * BenchScale();           // each emulator's least time

struct Dirty {
  int firstRow = ROWS, lastRow = -1, firstColumn = COLUMNS, lastColumn = -1;
  long marks = 0;
  void Mark(int row0, int column0, int row1, int column1) {
    if (row0 < firstRow) firstRow = row0;
    if (row1 > lastRow) lastRow = row1;
    if (column0 < firstColumn) firstColumn = column0;
    if (column1 > lastColumn) lastColumn = column1;
    marks++;
  }
};

std::string PlainText() {
  std::string s;
  for (int line = 0; s.size() < STREAM; line++) {
    for (int i = 0; i < 70; i++) s += static_cast<char>('!' + (line + i) % 90);
    s += "\r\n";
  }
  return s;
}

std::string ScreenUpdates() {
  std::string s;
  char cup[16];
  for (int frame = 0; s.size() < STREAM; frame++) {
    for (int row = 1; row <= ROWS; row++) {
      snprintf(cup, sizeof cup, "\x1b[%d;1H", row);
      s += cup;
      s += row % 3 ? "\x1b[0m" : "\x1b[1;7m";
      for (int i = 0; i < COLUMNS - 1; i++) s += static_cast<char>('A' + (frame + row + i) % 26);
    }
  }
  return s;
}

std::string RegionScrolling() {
  std::string s = "\x1b[5;20r\x1b[20;1H";
  for (int line = 0; s.size() < STREAM; line++) {
    s += "region line ";
    s += std::to_string(line);
    s += " scrolls the rows 5 to 20 and keeps the rest\n\r";
  }
  return s;
}

struct Ours {
  TerminalConfig config;
  Terminal terminal{};
  Dirty dirty;
  Ours() {
    TerminalInitWithConfig(&terminal, &config, ROWS);
    TerminalScreen* s = terminal.screen;
    s->owner = &dirty;
    s->drawRun = [](TerminalScreen* s, uint16_t, uint8_t, uint32_t count) {
      static_cast<Dirty*>(s->owner)->Mark(s->cursorRow, s->cursorColumn, s->cursorRow, s->cursorColumn + count - 1);
    };
    s->cursorMoved = [](TerminalScreen* s) {
      static_cast<Dirty*>(s->owner)->Mark(s->shownRow, s->shownColumn, s->shownRow, s->shownColumn);
    };
    s->scrolledUp = [](TerminalScreen* s) {
      static_cast<Dirty*>(s->owner)->Mark(s->regionTop, 0, s->regionBottom - 1, s->columns - 1);
    };
    terminal.sendToHost = [](Terminal*, uint8_t) { return 1; };
    s->attached = 1;
  }
  ~Ours() { TerminalFree(&terminal); }
  void Write(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; i++) terminal.putChar(&terminal, static_cast<uint8_t>(bytes[i]));
  }
  uint32_t Char(int row, int column) { return terminal.screen->chars[row * COLUMNS + column]; }
};

struct Theirs {
  VTerm* vt;
  VTermScreen* screen;
  Dirty dirty;
  VTermScreenCallbacks callbacks{};
  Theirs() {
    vt = vterm_new(ROWS, COLUMNS);
    vterm_set_utf8(vt, 0);
    screen = vterm_obtain_screen(vt);
    callbacks.damage = [](VTermRect r, void* user) {
      static_cast<Dirty*>(user)->Mark(r.start_row, r.start_col, r.end_row - 1, r.end_col - 1);
      return 1;
    };
    callbacks.moverect = [](VTermRect dest, VTermRect, void* user) {
      static_cast<Dirty*>(user)->Mark(dest.start_row, dest.start_col, dest.end_row - 1, dest.end_col - 1);
      return 1;
    };
    callbacks.movecursor = [](VTermPos pos, VTermPos, int, void* user) {
      static_cast<Dirty*>(user)->Mark(pos.row, pos.col, pos.row, pos.col);
      return 1;
    };
    vterm_screen_set_callbacks(screen, &callbacks, &dirty);
    vterm_screen_reset(screen, 1);
  }
  ~Theirs() { vterm_free(vt); }
  void Write(const char* bytes, size_t count) { vterm_input_write(vt, bytes, count); }
  uint32_t Char(int row, int column) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
    return cell.chars[0] ? cell.chars[0] : ' ';
  }
};

// The stream in pieces, as a console drains its output ring.
template <typename Emulator>
void Feed(Emulator& emulator, const std::string& stream) {
  constexpr size_t PIECE = 4096;
  for (size_t at = 0; at < stream.size(); at += PIECE) {
    emulator.Write(stream.data() + at, stream.size() - at < PIECE ? stream.size() - at : PIECE);
  }
}

// Bytes per second of each, timed in alternating rounds so that a change
// in the machine's load falls on both alike; about two seconds each (at
// scale 1), and at least one round.
void Measure(const std::string& stream, Ours& ours, Theirs& theirs, double* oursRate, double* theirsRate) {
  using Clock = std::chrono::steady_clock;
  Feed(ours, stream);  // warm up
  Feed(theirs, stream);
  double oursSeconds = 0, theirsSeconds = 0;
  long rounds = 0;
  while (rounds == 0 || oursSeconds < MEASURE_SECONDS || theirsSeconds < MEASURE_SECONDS) {
    auto start = Clock::now();
    Feed(ours, stream);
    auto middle = Clock::now();
    Feed(theirs, stream);
    auto end = Clock::now();
    oursSeconds += std::chrono::duration<double>(middle - start).count();
    theirsSeconds += std::chrono::duration<double>(end - middle).count();
    rounds++;
  }
  double bytes = static_cast<double>(stream.size()) * rounds;
  *oursRate = bytes / oursSeconds;
  *theirsRate = bytes / theirsSeconds;
}

}  // namespace

int main() {
  struct Stream {
    const char* name;
    std::string bytes;
  };
  const Stream streams[] = {
      {"plain text with line feeds", PlainText()},
      {"cursor-addressed full-screen updates", ScreenUpdates()},
      {"scrolling inside a region", RegionScrolling()},
  };
  printf("%-38s %14s %14s %8s %s\n", "stream (24 x 80)", "ours MB/s", "libvterm MB/s", "ratio", "screens");
  int differing = 0;
  for (const Stream& stream : streams) {
    Ours ours;
    Theirs theirs;
    double oursRate, theirsRate;
    Measure(stream.bytes, ours, theirs, &oursRate, &theirsRate);
    // Both saw the same bytes the same number of times: compare the text.
    int differences = 0;
    for (int r = 0; r < ROWS; r++) {
      for (int c = 0; c < COLUMNS; c++) differences += ours.Char(r, c) != theirs.Char(r, c);
    }
    printf("%-38s %14.1f %14.1f %7.2fx %s\n", stream.name, oursRate / 1e6, theirsRate / 1e6, oursRate / theirsRate,
           differences ? "differ" : "agree");
    differing += differences != 0;
  }
  // A rate of an emulator that drew something else is no figure of the work.
  if (differing) fprintf(stderr, "%d streams ended with different screens\n", differing);
  return differing ? 1 : 0;
}
