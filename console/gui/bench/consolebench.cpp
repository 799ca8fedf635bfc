/*
 * Supplies the fatal error hooks, which end a bench with exit code 3, and the pieces of a timed
 * console run. A stream of numbered 80-byte lines is built, its last number is worked out from its
 * length alone, and the message pump then waits for that number on the screen.
 */
#include "console/gui/bench/consolebench.h"

#include <cstdio>

#include "core/hooks.h"

// A bench ends on the first fatal error, saying what it was.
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

double SecondsSince(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

std::string ScrollingStream(size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; i++) {
    char line[96];
    snprintf(line, sizeof line, "%06zu ", i);
    text += line;
    // Seven characters of number and space plus 71 letters make 78; CR LF brings the line to the
    // 80 bytes that LastLineNumber divides by.
    for (int c = 0; c < 71; c++) text += static_cast<char>('A' + (i + c) % 26);
    text += "\r\n";
  }
  return text;
}

std::string LastLineNumber(const std::string& stream) {
  char last[8];
  // A stream of 400000 bytes has 5000 lines, so this gives "004999". The stream must hold at least
  // one line, or the subtraction wraps.
  snprintf(last, sizeof last, "%06zu", stream.size() / 80 - 1);
  return last;
}

void CountRepaints(ConsoleTestFrame* frame, uint32_t* repaints) {
  frame->preTranslate = [repaints](MSG* m) {
    *repaints += m->message == WM_CONSOLEREPAINT;
    return 0;
  };
}

bool PumpUntilRowShows(ConsoleTestFrame* frame, const volatile LONG* done, const TerminalScreen* screen, uint32_t row,
                       const std::string& text) {
  return frame->PumpUntil(
      [&] {
        if (!*done) return false;
        const uint16_t* cells = screen->chars + row * screen->columns;
        for (size_t i = 0; i < text.size(); i++) {
          // The cast keeps characters from 0x80 up from being sign-extended before the comparison
          // with a 16-bit cell.
          if (cells[i] != static_cast<uint8_t>(text[i])) return false;
        }
        return true;
      },
      120000);
}
