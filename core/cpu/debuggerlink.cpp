/*
 * Defines the one shared link, zero-initialized so both members start null.
 */
#include "core/cpu/debuggerlink.h"

DebuggerLink gDebuggerLink;
