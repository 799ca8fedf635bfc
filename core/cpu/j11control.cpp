/*
 * Halts, continues and reboots the J11 and gives access to its panel registers. A halt or continue
 * sent from here starts a countdown in gRun, which the CPU unit's run-state report or the board
 * monitor ends. Continue and reboot are first offered to the debugger and go no further when it
 * takes them. Panel access is gated by the feature bits in gRun, so the control block is not
 * touched for a register it lacks.
 */
#include "core/cpu/j11control.h"

#include "core/board/boardaddress.h"
#include "core/board/boardmemory.h"
#include "core/board/memoryfiles.h"
#include "core/board/packets.h"
#include "core/board/x86records.h"
#include "core/config/settings.h"
#include "core/cpu/cpublock.h"
#include "core/cpu/debuggerlink.h"
#include "core/cpu/haltrelease.h"
#include "core/cpu/runstate.h"
#include "core/util/filesearch.h"

namespace {

// Monitor ticks (10 ms each) within which the J11 must confirm a halt or a
// continue.
constexpr LONG CONFIRM_TICKS = 101;

uint16_t PanelRegister(uint16_t feature, size_t offset) {
  if (!(gRun.panelFeatures & feature)) return 0;
  return BoardReadWord(CpuBlockField(gRun.controlBlock, offset));
}

// With a debugger on the ODT console, the debugger holds the halted J11
// and Continue and Reboot go through it.
bool QueueDebuggerKeys(char command) { return gDebuggerLink.passCommand && gDebuggerLink.passCommand(command); }

}  // namespace

bool IsJ11Halted() { return !gRun.cpuUnit || gRun.halted; }

void HaltJ11() {
  if (IsJ11Halted()) return;
  // Set before the request goes out: set afterwards, it could overwrite the zero of a report that
  // had already come in.
  gRun.haltCountdown = CONFIRM_TICKS;
  RequestHalt();
}

void ContinueJ11() {
  if (!gRun.cpuUnit || !gRun.halted) return;
  if (QueueDebuggerKeys('P')) return;
  gRun.continueCountdown = CONFIRM_TICKS;
  ReleaseHaltAndSyncOdt();
}

void RebootJ11() {
  if (!gRun.cpuUnit) return;
  if (QueueDebuggerKeys('E')) return;
  char path[FILE_PATH_SIZE];
  FindFile(gSettings.j11File ? gSettings.j11File : "", path);
  // The image must be in place before the halt is released and the J11 boots from it.
  LoadBoardMemory(path, J11_MEMORY_BASE, 0, false, true, false);
  ReleaseHalt();
  PostEvent(gRun.cpuUnit, EVENT_CPU_BOOT, 0);
}

uint16_t ReadLeds() { return PanelRegister(PANEL_LEDS, offsetof(CpuControlBlock, leds)); }
uint16_t ReadLights() { return PanelRegister(PANEL_SWITCHES_LIGHTS, offsetof(CpuControlBlock, lights)); }
uint16_t ReadSwitches() { return PanelRegister(PANEL_SWITCHES_LIGHTS, offsetof(CpuControlBlock, switches)); }

void WriteSwitches(uint16_t value) {
  if (!(gRun.panelFeatures & PANEL_SWITCHES_LIGHTS)) return;
  BoardWriteWord(CpuBlockField(gRun.controlBlock, offsetof(CpuControlBlock, switches)), value);
}
