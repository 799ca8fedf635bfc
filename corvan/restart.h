// A new instance of the program, started at the end of an exit that asked
// for a restart.
#pragma once

// Starts the command line the program was started with, followed by
// " /W:" and an inheritable handle of this process in 8 upper-case hex
// digits, so that the new instance waits for this one to end before it
// takes the board. The process-creation result.
bool LaunchRestartInstance();
