/*
 * Defines the program-wide window and exit state that other modules share.
 */
#include "core/program/exitstate.h"
#include "core/program/programstate.h"

ProgramWindows gProgram;

ExitState gExit = {0, -1, 0, 0, {0}};

bool ExitBegun() { return gExit.exiting != 0; }
