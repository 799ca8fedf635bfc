/*
 * Runs a state machine over host bytes, one byte per call, with its whole progress kept in the
 * TerminalState, so a sequence may be split anywhere between calls. Control characters are dealt
 * with before the state is looked at; other bytes go to the handler of the current state. A
 * finished sequence puts the state back to ground before its action is called, so the action finds
 * the parser ready for the next byte.
 */
#include "console/terminal/parser.h"

namespace {

constexpr uint8_t CAN = 0x18, SUB = 0x1A, ESC = 0x1B;

void StartControlSequence(TerminalState* st) {
  st->parserState = PARSE_CSI;
  st->paramIndex = 0;
  st->privateOffset = 0;
  // Cleared parameters make an omitted one read as 0.
  for (int32_t& p : st->params) p = 0;
}

void Escape(TerminalState* st, uint8_t byte, const TerminalActions* actions, void* context) {
  st->parserState = PARSE_GROUND;
  // In GENRAD mode both tables are tried. A byte whose table does not apply, such as 'Y' in pure
  // VT100 mode, falls through to the escape action.
  if (Vt52EscapesApply(st)) {
    switch (byte) {
      case '%': st->parserState = PARSE_SWALLOW_PERCENT; return;
      case '&': st->parserState = PARSE_SWALLOW_AMPERSAND; return;
      case ':': st->parserState = PARSE_GENRAD; return;
      case 'Y': st->parserState = PARSE_VT52_ROW; return;
      default: break;
    }
  }
  if (Vt100EscapesApply(st)) {
    switch (byte) {
      case '#': st->parserState = PARSE_LINE_SIZE; return;
      case '(': st->parserState = PARSE_G0_SET; return;
      case ')': st->parserState = PARSE_G1_SET; return;
      case '[': StartControlSequence(st); return;
      default: break;
    }
  }
  actions->escape(context, byte);
}

void ControlSequence(TerminalState* st, uint8_t byte, const TerminalActions* actions, void* context) {
  if (byte == ';') {
    // After the tenth parameter the last one starts over.
    if (st->paramIndex < TERMINAL_PARAMS - 1) st->paramIndex++;
    st->params[st->paramIndex] = 0;
  } else if (byte == '?') {
    // Accepted anywhere before the final byte, not just first.
    st->privateOffset = PRIVATE_OFFSET;
  } else if (byte >= '0' && byte <= '9') {
    int32_t& p = st->params[st->paramIndex];
    p = p * 10 + (byte - '0');
    // Clamping after each digit keeps the next product small (at most 655359), so a long run of
    // digits cannot overflow.
    if (p > PARAM_MAX) p = PARAM_MAX;
  } else {
    st->parserState = PARSE_GROUND;
    actions->csi(context, byte);
  }
}

}  // namespace

bool Vt52EscapesApply(const TerminalState* st) { return st->vt52Mode || st->genradMode; }

bool Vt100EscapesApply(const TerminalState* st) { return !st->vt52Mode || st->genradMode; }

void TerminalParse(TerminalState* st, uint8_t byte, const TerminalActions* actions, void* context) {
  if (byte < 0x20) {
    if (byte == ESC) {
      // An unfinished sequence is dropped without an action.
      st->parserState = PARSE_ESCAPE;
      return;
    }
    if (byte == CAN || byte == SUB) st->parserState = PARSE_GROUND;
    // Other control characters leave the state alone: a line feed inside ESC [ 5 A is acted on,
    // and the sequence then goes on with its 5.
    actions->control(context, byte);
    return;
  }
  switch (st->parserState) {
    case PARSE_GROUND:
      actions->print(context, byte);
      return;
    case PARSE_ESCAPE:
      Escape(st, byte, actions, context);
      return;
    case PARSE_LINE_SIZE:
      st->parserState = PARSE_GROUND;
      actions->lineSize(context, byte);
      return;
    case PARSE_G0_SET:
    case PARSE_G1_SET: {
      // Read before the state is overwritten on the next line.
      int set = st->parserState == PARSE_G1_SET;
      st->parserState = PARSE_GROUND;
      actions->designate(context, set, byte);
      return;
    }
    case PARSE_CSI:
      ControlSequence(st, byte, actions, context);
      return;
    case PARSE_VT52_ROW:
      // Bytes below 0x20 were handled above, so this cannot wrap. ESC Y ! " addresses row 1,
      // column 2; the range is not checked here.
      st->vt52Row = byte - 0x20u;
      st->parserState = PARSE_VT52_COLUMN;
      return;
    case PARSE_VT52_COLUMN:
      st->parserState = PARSE_GROUND;
      actions->cursorAddress(context, st->vt52Row, byte - 0x20u);
      return;
    case PARSE_GENRAD:
      st->parserState = PARSE_GROUND;
      actions->genrad(context, byte);
      return;
    case PARSE_SWALLOW_PERCENT:
    case PARSE_SWALLOW_AMPERSAND:
      st->parserState = PARSE_GROUND;
      return;
    default:
      st->parserState = PARSE_GROUND;
      actions->print(context, byte);
      return;
  }
}
