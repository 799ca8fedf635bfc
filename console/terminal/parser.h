// The emulator's first layer: host bytes to actions. It keeps the parser
// fields of the TerminalState (state, parameters, the VT52 row) and knows
// which escape bytes open a longer sequence in each dialect; what an action
// does is the next layer's business (actions.cpp), reached through a small
// record of callbacks.
#pragma once
#include <cstdint>

#include "console/terminal/terminal.h"

// Parameters of a control sequence are held below this value.
constexpr int32_t PARAM_MAX = 65535;

struct TerminalActions {
  // A byte of the ground state (0x20 up, DEL and bytes above 0x7F).
  void (*print)(void* context, uint8_t byte);
  // A control character other than ESC, in any state (CAN and SUB have
  // already returned the parser to the ground state).
  void (*control)(void* context, uint8_t byte);
  // ESC and a byte that opens no longer sequence.
  void (*escape)(void* context, uint8_t byte);
  // The final byte of ESC [ ...; the parameters are in the state.
  void (*csi)(void* context, uint8_t final);
  // ESC # and its byte.
  void (*lineSize)(void* context, uint8_t byte);
  // ESC ( or ESC ) (set 0 or 1) and its byte.
  void (*designate)(void* context, int set, uint8_t byte);
  // VT52 ESC Y: row and column bytes minus 0x20.
  void (*cursorAddress)(void* context, uint32_t row, uint32_t column);
  // GENRAD ESC : and its byte.
  void (*genrad)(void* context, uint8_t byte);
};

// Feeds one byte through the parser.
void TerminalParse(TerminalState* state, uint8_t byte, const TerminalActions* actions, void* context);

// Whether the escape bytes of the VT52 table, and of the VT100 table, are
// recognised: VT52 has the first, VT100 the second, GENRAD both (the VT52
// table first).
bool Vt52EscapesApply(const TerminalState* state);
bool Vt100EscapesApply(const TerminalState* state);
