// Random host output (and keys) into a terminal of each dialect: after
// every byte the cursor, the displayed cursor, the region, the width and the
// parser state must be those a screen can have; at the end a mock window fed
// only by the callbacks must show what the screen holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/terminal/termconfig.h"
#include "console/terminal/terminal.h"
#include "console/terminal/tests/mirror.h"

namespace {

void CheckInvariants(const Terminal* t) {
  const TerminalScreen* s = t->screen;
  const TerminalState* st = t->state;
  if (s->columns < 1 || s->columns > s->allocatedColumns) abort();
  if (s->cursorRow >= s->rows || s->cursorColumn >= s->columns) abort();
  if (s->shownRow >= s->rows || s->shownColumn >= s->columns) abort();
  if (s->regionTop > s->regionBottom || s->regionBottom >= s->rows) abort();
  if (st->parserState > PARSE_SWALLOW_AMPERSAND) abort();
  if (st->paramIndex < 0 || st->paramIndex >= TERMINAL_PARAMS) abort();
  for (uint32_t r = 0; r < s->rows; r++) {
    if (s->lineAttrs[r] > LINE_DOUBLE_BOTTOM) abort();
  }
}

TerminalConfig* Config() {
  static TerminalConfig* config = [] {
    auto* c = new TerminalConfig;
    CharMapSet(&c->graphics, 'q', 0x2500);
    CharMapSet(&c->chars, 'A', 0x10041);
    const uint8_t up[] = {0x1b, '[', 'A'};
    KeyMapSet(&c->keys, 0x148, up, 3);
    KeyMapSet(&c->appKeys, 0x24F, up, 3);
    return c;
  }();
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // First byte: dialect, rows and autowrap; second: the initial width.
  TerminalConfig* config = Config();
  config->vt52 = data[0] & 1;
  config->genrad = (data[0] >> 1) & 1;
  uint32_t rows = 2 + (data[0] >> 2) % 30;
  Terminal terminal{};
  TerminalInitWithConfig(&terminal, config, rows);
  TerminalScreen* s = terminal.screen;
  s->autoWrap = data[0] >> 7;
  SetScreenWidth(s, 1 + data[1] % 132);
  MirrorFrontEnd window;
  window.Attach(s);
  terminal.sendToHost = [](Terminal*, uint8_t) { return 1; };
  for (size_t i = 2; i < size; i++) {
    // 0xF5 followed by a byte types a key (keypad and cursor codes included).
    if (data[i] == 0xF5 && i + 1 < size) {
      terminal.putKey(&terminal, static_cast<uint16_t>(0x100 + data[++i] * 2));
    } else {
      terminal.putChar(&terminal, data[i]);
    }
    CheckInvariants(&terminal);
  }
  std::string differences = window.Compare(s);
  if (!differences.empty()) {
    fprintf(stderr, "%s", differences.c_str());
    abort();
  }
  TerminalFree(&terminal);
  return 0;
}
