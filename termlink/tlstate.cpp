/*
 * Holds the run's shared state; a reset frees its strings before clearing it.
 */
#include "termlink/tlstate.h"

#include "core/util/memory.h"
#include "termlink/tlsettings.h"

TermlinkState gTermlink;

void ResetTermlinkState() {
  FreeMemory(gTermlink.pipePrefix);
  FreeMemory(gTermlink.user);
  WipePassword();
  gTermlink = TermlinkState{};
}
