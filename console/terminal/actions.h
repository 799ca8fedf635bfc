// The emulator's second layer: the parser's actions applied to a Terminal's
// state and screen (the context of every action is the Terminal).
#pragma once
#include "console/terminal/parser.h"

extern const TerminalActions kTerminalActions;

// Tab stops at columns 0, 8, 16 ... 128 only.
void ResetTabStops(TerminalState* state);
// Every line attribute of the screen back to single width.
void ClearLineAttributes(TerminalScreen* screen);
// The screen column of a logical column on a double-width row.
uint32_t WideScreenColumn(const TerminalScreen* screen, uint32_t logical);
