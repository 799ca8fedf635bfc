// The terminal emulator: host output interpreted as VT100, VT52 or GENRAD
// traffic and drawn on a TerminalScreen, and key codes turned into the bytes
// the terminal sends. Three layers: the parser (parser.h) turns bytes into
// actions, the actions change the TerminalState and the screen, and the
// screen reports to the owner's window through its callbacks.
#pragma once
#include <cstdint>

#include "console/terminal/screen.h"

struct TerminalConfig;

enum ParserState : uint32_t {
  PARSE_GROUND = 0,
  PARSE_ESCAPE = 1,
  PARSE_LINE_SIZE = 2,    // after ESC #
  PARSE_G0_SET = 3,       // after ESC (
  PARSE_G1_SET = 4,       // after ESC )
  PARSE_CSI = 5,          // after ESC [
  PARSE_VT52_ROW = 6,     // after VT52 ESC Y
  PARSE_VT52_COLUMN = 7,
  PARSE_GENRAD = 8,       // after GENRAD ESC :
  PARSE_SWALLOW_PERCENT = 9,    // after ESC %
  PARSE_SWALLOW_AMPERSAND = 10, // after ESC &
};

enum : uint32_t {
  CHARSET_ASCII = 1,
  CHARSET_GRAPHICS = 2,
};

constexpr int TERMINAL_PARAMS = 10;
constexpr uint32_t TERMINAL_TAB_COLUMNS = 136;
constexpr uint32_t TERMINAL_COLUMNS = 132;  // the planes of a terminal's screen
// "?" in a control sequence adds this to the mode numbers.
constexpr uint32_t PRIVATE_OFFSET = 1000;

struct TerminalState {
  uint32_t parserState;
  uint32_t vt52Row;            // row byte of ESC Y minus 0x20
  uint32_t keypadApplication;  // ESC = / ESC >
  uint32_t vt52Mode;           // VT52 dialect
  uint32_t newLineMode;        // LNM: line feed also returns, Return sends CR LF
  uint32_t leds;               // DECLL, kept only
  uint32_t reverseScreen;      // DECSCNM is accepted and ignored
  uint32_t g0Set, g1Set;       // CHARSET_ASCII or CHARSET_GRAPHICS
  uint32_t shiftOut;           // 1 while G1 is active
  uint32_t originMode;         // DECOM
  uint32_t genradMode;         // GENRAD dialect
  uint32_t genradWide;         // GENRAD double-width characters
  uint8_t tabStops[TERMINAL_TAB_COLUMNS / 8 + 1];  // one bit per column
  int32_t paramIndex;
  int32_t params[TERMINAL_PARAMS];
  uint32_t privateOffset;      // PRIVATE_OFFSET after "?"
  uint16_t savedRow, savedColumn;  // DECSC
  uint8_t savedAttribute;
  uint32_t savedCursorVisible;
};

struct Terminal {
  uint32_t kind;  // TERMINAL_KIND
  void* owner;    // the console; the emulator never uses it
  TerminalState* state;
  TerminalScreen* screen;
  void (*putChar)(Terminal* terminal, uint8_t byte);     // TerminalProcessChar
  void (*putKey)(Terminal* terminal, uint16_t keyCode);  // TerminalKey
  // The owner's: queues one byte towards the host; nonzero when it was taken.
  int (*sendToHost)(Terminal* terminal, uint8_t byte);
  // The owner's console bell (BEL); null rings nothing.
  void (*bell)(Terminal* terminal);
  // The VT100.CNF settings in force (the process's own after TerminalInit).
  const TerminalConfig* config;
};

constexpr uint32_t TERMINAL_KIND = 2;

// Sets a terminal up: loads VT100.CNF on the first call of the process (null
// name: "VT100.CNF"; a missing file ends the program), then as
// TerminalInitWithConfig with the process's settings. video must be null.
void TerminalInit(Terminal* terminal, const void* video, const char* configFile, uint32_t rows);
// Sets a terminal up with these settings: its screen with rows rows (132
// columns allocated, 80 shown) and its state. The caller then installs
// sendToHost, bell and the screen callbacks, and attaches the screen.
void TerminalInitWithConfig(Terminal* terminal, const TerminalConfig* config, uint32_t rows);
// Frees the state and the screen.
void TerminalFree(Terminal* terminal);

// One byte from the host.
void TerminalProcessChar(Terminal* terminal, uint8_t byte);
// One key of the keyboard: the bytes of its map entry, else its low 8 bits.
void TerminalKey(Terminal* terminal, uint16_t keyCode);
// The console's Reset command: 80 or (wide) 132 columns, a clear screen.
void TerminalReset(Terminal* terminal, int wide);

uint8_t TerminalLineAttribute(const Terminal* terminal);
int TerminalLineIsWide(const Terminal* terminal);
// Sends each byte of a zero-terminated text.
void TerminalSendString(Terminal* terminal, const char* text);
