/*
 * Holds the shared window and exit state and tells whether exit began.
 */
#include "core/main/exitstate.h"
#include "core/main/programstate.h"

ProgramWindows gProgram;

ExitState gExit = {0, -1, 0, 0, {0}};

bool ExitBegun() { return gExit.exiting != 0; }
