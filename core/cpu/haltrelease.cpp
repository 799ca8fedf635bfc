/*
 * Turns halt, release and debugger requests into events for the CPU unit, and carries out a
 * debugger command by filling the control block, posting the event and polling until the done bit
 * appears. gRun.cpuUnit must be set first, and for a debugger command gRun.controlBlock too.
 */
#include "core/cpu/haltrelease.h"

#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/board/x86records.h"
#include "core/clock/clock.h"
#include "core/cpu/cpublock.h"
#include "core/cpu/runstate.h"
#include "core/hooks.h"
#include "core/util/timing.h"

namespace {

constexpr uint32_t DEBUG_COMMAND_LIMIT_MS = 100;

FarPointer Field(size_t offset) { return CpuBlockField(gRun.controlBlock, offset); }

}  // namespace

void RequestHalt() { PostEvent(gRun.cpuUnit, EVENT_CPU_HALT, 1); }

void ReleaseHalt() { PostEvent(gRun.cpuUnit, EVENT_CPU_HALT, 0); }

void ReleaseHaltAndSyncOdt() {
  ReleaseHalt();
  if (gClock.boardKind == 1) {
    PostEvent(gRun.cpuUnit, EVENT_CPU_DEBUG, 0);
  } else {
    CpuDebugCommand(DEBUG_CONTINUE, 0, 0);
  }
}

uint16_t CpuDebugCommand(uint16_t command, uint16_t argument, uint16_t result) {
  BoardWriteWord(Field(offsetof(CpuControlBlock, debugArgument)), argument);
  BoardWriteWord(Field(offsetof(CpuControlBlock, debugResult)), result);
  // Overwrites the previous command's done bit, on which the loop below would otherwise stop at
  // once.
  BoardWriteWord(Field(offsetof(CpuControlBlock, debugCommand)), command);
  PostEvent(gRun.cpuUnit, EVENT_CPU_DEBUG, 1);
  uint32_t start = ElapsedMs();
  unsigned long polls = 0;
  for (;;) {
    uint16_t word = BoardReadWord(Field(offsetof(CpuControlBlock, debugCommand)));
    polls++;
    if (word & DEBUG_DONE) return word;
    // Checked after the done bit, so an answer found by a late poll still counts.
    if (HasElapsed(start, DEBUG_COMMAND_LIMIT_MS)) {
      FatalExit("Timeout waiting for ODT output: %lu cycles in %lu msec", polls,
                static_cast<unsigned long>(ElapsedMs() - start));
    }
  }
}
