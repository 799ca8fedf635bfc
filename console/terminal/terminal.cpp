/*
 * Sets up, feeds, resets and frees one terminal. Host bytes go through TerminalProcessChar to the
 * parser, whose actions change the state and the screen. Typed keys go through TerminalKey, which
 * looks them up in the settings' maps and sends the resulting bytes out through the owner's
 * callback. The terminal keeps only a pointer to its settings, so they must outlive it, while
 * TerminalFree releases its state and screen.
 */
#include "console/terminal/terminal.h"

#include "console/terminal/actions.h"
#include "console/terminal/parser.h"
#include "console/terminal/termconfig.h"
#include "console/terminal/vt100cnf.h"
#include "core/hooks.h"
#include "core/util/memory.h"

namespace {

constexpr uint8_t CR = 0x0D, LF = 0x0A;
constexpr uint32_t NARROW_COLUMNS = 80, WIDE_COLUMNS = 132;

void Send(Terminal* t, uint8_t byte) {
  if (t->sendToHost) t->sendToHost(t, byte);
}

}  // namespace

void TerminalInit(Terminal* t, const void* video, const char* configFile, uint32_t rows) {
  if (video) FatalExit("32 bit compiled code does not support VT100 onvideo=TRUE");
  LoadTerminalConfig(configFile ? configFile : "VT100.CNF");
  TerminalInitWithConfig(t, &gTerminalConfig, rows);
}

void TerminalInitWithConfig(Terminal* t, const TerminalConfig* config, uint32_t rows) {
  t->kind = TERMINAL_KIND;
  t->putChar = TerminalProcessChar;
  t->putKey = TerminalKey;
  t->config = config;
  t->state = AllocateRecord<TerminalState>();
  t->state->g0Set = t->state->g1Set = CHARSET_ASCII;
  if (!ScreenCreate(&t->screen, rows, TERMINAL_COLUMNS, 0)) OutOfMemory();
  TerminalScreen* s = t->screen;
  SetScreenWidth(s, NARROW_COLUMNS);
  s->beforeRedraw = ReassertScreenWidth;
  s->lfReturns = s->upWraps = s->downWraps = s->downScrolls = 0;
  s->leftWraps = s->rightWraps = s->autoWrap = s->eraseWithCurrent = 0;
  ResetTabStops(t->state);
  ApplyColorTranslation(config, s);
  t->state->vt52Mode = config->vt52;
  t->state->genradMode = config->genrad;
}

void TerminalFree(Terminal* t) {
  FreeMemory(t->state);
  t->state = nullptr;
  ScreenFree(&t->screen);
}

void TerminalProcessChar(Terminal* t, uint8_t byte) {
  // On a double-width row the cursor column is logical while the byte is
  // handled, and goes back to the even screen column afterwards.
  TerminalScreen* s = t->screen;
  bool wideBefore = TerminalLineIsWide(t);
  // Screen column 10 becomes logical column 5 while the parser runs.
  if (wideBefore) s->cursorColumn /= 2;
  TerminalParse(t->state, byte, &kTerminalActions, t);
  // Asked again because the byte may have moved the cursor to another row or changed this row's
  // attribute.
  bool wideAfter = TerminalLineIsWide(t);
  if (wideAfter) s->cursorColumn = WideScreenColumn(s, s->cursorColumn);
  // The owner may have been told a logical column meanwhile.
  if (wideBefore || wideAfter) UpdateCursor(s);
}

void TerminalKey(Terminal* t, uint16_t keyCode) {
  const TerminalConfig* config = t->config;
  const TerminalState* st = t->state;
  const KeyMap* map = nullptr;
  if (st->vt52Mode) {
    map = st->keypadApplication ? &config->vt52AppKeys : &config->vt52Keys;
  } else if (st->keypadApplication) {
    map = &config->appKeys;
  }
  const KeyRow* row = map ? KeyMapFind(map, keyCode) : nullptr;
  // A key absent from the mode's map falls back to the general one, so a mode map need only hold
  // the keys that differ.
  if (!row) row = KeyMapFind(&config->keys, keyCode);
  if (row) {
    const uint8_t* bytes = KeyRowBytes(row);
    // An entry with no bytes sends nothing and still returns, which silences the key.
    for (uint32_t i = 0; i < row->length; i++) Send(t, bytes[i]);
    return;
  }
  // An unmapped 0x13B goes out as 0x3B. A mapped key has returned above, so the LF below is never
  // added to its bytes.
  uint8_t byte = static_cast<uint8_t>(keyCode);
  Send(t, byte);
  if (byte == CR && st->newLineMode) Send(t, LF);
}

void TerminalReset(Terminal* t, int wide) {
  TerminalScreen* s = t->screen;
  TerminalState* st = t->state;
  st->vt52Mode = t->config->vt52;
  st->genradWide = 0;
  SetScreenWidth(s, wide ? WIDE_COLUMNS : NARROW_COLUMNS);
  s->attribute = 0;
  ClearLineAttributes(s);
  ResetTabStops(st);
  s->regionTop = 0;
  // Rows count from zero and the bottom row is included: 24 rows give a region of 0 to 23.
  s->regionBottom = static_cast<uint16_t>(s->rows - 1);
  ShowCursor(s);
  ClearScreen(s);
}

uint8_t TerminalLineAttribute(const Terminal* t) { return t->screen->lineAttrs[t->screen->cursorRow]; }

int TerminalLineIsWide(const Terminal* t) { return TerminalLineAttribute(t) != LINE_SINGLE; }

void TerminalSendString(Terminal* t, const char* text) {
  for (; *text; text++) Send(t, static_cast<uint8_t>(*text));
}
