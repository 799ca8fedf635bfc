// The debugger's host: the ODT console's keys and screen, J11 memory in
// board memory, the CPU control block, the CPU unit's events and the
// halted event.
#include "console/units/odtdebugger.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "console/debugger/debugger.h"
#include "console/units/odt.h"
#include "core/board/boardaddress.h"
#include "core/board/boardmemory.h"
#include "core/board/memoryfiles.h"
#include "core/board/packets.h"
#include "core/board/x86records.h"
#include "core/bringup/identity.h"
#include "core/config/settings.h"
#include "core/cpu/cpublock.h"
#include "core/cpu/debuggerlink.h"
#include "core/cpu/haltrelease.h"
#include "core/cpu/runstate.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"

namespace {

// Adapts the program's calls to the table of functions and values that the debugger works with.
// The debugger thread fills the table once, from the ODT screen and the board's identity, and
// hands it to ConsoleDebuggerMain, which calls back through it.
constexpr int PRINT_PIECE = 127;  // what one OdtPrintf shows

uint16_t ControlResult() {
  return BoardReadWord(CpuBlockField(gRun.controlBlock, offsetof(CpuControlBlock, debugResult)));
}
// The text goes in as an argument, so a percent sign in it is not read as a format.
void OdtSend(const char* text) { OdtSendCommand("%s", text); }
// Drops a halt signalled earlier, which would otherwise let the next WaitHalted return at once.
void ResetHalted() { ResetEvent(gDebuggerLink.haltedEvent); }
void WaitHalted() { WaitForSingleObject(gDebuggerLink.haltedEvent, INFINITE); }

void Print(const char* text) {
  // OdtPrintf would cut longer text, so it goes out in pieces: 300 characters become 127, 127 and
  // 46.
  for (size_t length = strlen(text); length > 0;) {
    int piece = length > PRINT_PIECE ? PRINT_PIECE : static_cast<int>(length);
    OdtPrintf("%.*s", piece, text);
    text += piece;
    length -= static_cast<size_t>(piece);
  }
}

bool ReadJ11(uint32_t address, void* buffer, uint32_t count) {
  // The OR acts as an addition only while the address shares no set bit with the base.
  return BoardReadMemory(J11_MEMORY_BASE | address, buffer, count);
}
bool WriteJ11(uint32_t address, const void* data, uint32_t count) {
  return BoardWriteMemory(J11_MEMORY_BASE | address, data, count);
}

void PostCpuHalt(uint32_t value) {
  if (value) RequestHalt();
  else ReleaseHalt();
}
void PostCpuBoot() { PostEvent(gRun.cpuUnit, EVENT_CPU_BOOT, 0); }
void SetTracing(bool on) { InterlockedExchange(&gRun.tracing, on ? 1 : 0); }

char* ReloadImage() {
  char* path = FindFileAlloc(gSettings.j11File ? gSettings.j11File : "");
  char* error = LoadBoardMemory(path, J11_MEMORY_BASE, 0, false, false, false);
  FreeMemory(path);
  return error;
}

DebuggerHost gHost;

}  // namespace

void ConsoleDebuggerThread() {
  // Needs the ODT unit to exist; OdtStart runs this thread after creation has set gOdtConsole.
  TerminalScreen* screen = gOdtConsole->display.screen;
  // The entries are matched by position, so their order must follow the fields of DebuggerHost.
  // Rows and columns are copied here and not read again.
  gHost = DebuggerHost{
      {CpuDebugCommand, ControlResult, OdtSend, OdtReadByte, ResetHalted, WaitHalted},
      gBoardIdentity.kind,
      OdtGetKey,
      OdtKeyAvailable,
      Print,
      OdtReadLine,
      screen->rows,
      screen->columns,
      OdtSelectConsole,
      ReadJ11,
      WriteJ11,
      static_cast<uint32_t>(gBoardIdentity.j11MemoryKb) * 1024,
      PostCpuHalt,
      PostCpuBoot,
      SetTracing,
      gOdtBootsProm != 0,
      ReloadImage,
  };
  ConsoleDebuggerMain(&gHost);
}
