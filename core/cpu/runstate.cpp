/*
 * Defines the one shared run state, zero-initialized: not halted, no countdown running, no CPU
 * unit.
 */
#include "core/cpu/runstate.h"

RunState gRun;
