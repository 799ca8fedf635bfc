// What the debugger's files share (debugger thread only): the five spaces,
// the display mode, the copies of the memory management registers and the
// page-register cache, and the run request.
#pragma once
#include <cstdint>

#include "console/debugger/debugger.h"
#include "console/debugger/monitor.h"
#include "core/hooks.h"

enum : uint32_t { ERROR_NO_MEMORY = 1, ERROR_INVALID = 2, ERROR_ODD = 3 };

enum DisplayMode : int {
  DISPLAY_OCTAL = 0,
  DISPLAY_INSTRUCTION = 1,
  DISPLAY_BYTES = 2,
  DISPLAY_UNSIGNED = 3,
  DISPLAY_SIGNED = 4,
  DISPLAY_HEX = 5,
};

constexpr uint32_t IO_PAGE = 017760000;
constexpr uint32_t PSW_ADDRESS = 017777776;
constexpr uint32_t MMR0_ADDRESS = 017777572;
constexpr uint32_t MMR3_ADDRESS = 017772516;
constexpr uint32_t PC_REGISTER = 7;
constexpr int PAGE_CACHE_SIZE = 128;

struct Debugger {
  const DebuggerHost* host;
  MemoryMonitor* current;
  int displayMode;
  int wordColumns;  // 0-3 in instruction mode
  uint16_t mmr0, mmr3, psw;
  uint16_t pageCache[PAGE_CACHE_SIZE];
  bool pageValid[PAGE_CACHE_SIZE];
  bool registerNamed;  // the last parse took a register name before '/', '|' or '!'
  bool runRequested, proceed, addressGiven;
  uint32_t startAddress;
};
extern Debugger gDebugger;

// The spaces.
extern MemoryMonitor gISpace, gDSpace, gPhysical, gRawPhysical, gRegisters;
bool IsMemorySpace(const MemoryMonitor* context);

// Text onto the ODT console.
void DebugPrintf(const char* format, ...) CORVAN_PRINTF(1, 2);

// The PAR of a page in the processor mode; for I (d false) or D space.
uint16_t PageRegister(int mode, bool dSpace, int page, bool par);
void EmptyPageCache();
// A typed virtual address as a 22-bit physical one (the I/O page for the
// top 8 KB with the MMU off; 18-bit addresses from 0760000 up there too
// without 22-bit mapping).
uint32_t MapVirtual(uint32_t address, bool dSpace);
// The name of a register index (the first of its names).
const char* RegisterName(uint32_t index);
// One value shown as an instruction, with its word columns.
void ShowInstruction(MemoryMonitor* context, uint32_t address, uint32_t word);

// Breakpoints, watches, origins (breakpoints.cpp, origins.cpp).
void ClearBreakpointsAndWatches();
bool AnyBreakpoint();
uint32_t BreakpointPhysical(int index);
void PlantBreakpoints();
int RemoveBreakpoints();  // the breakpoint hit, or -1
void ShowWatches();
bool FindOrigin(const char* name, uint32_t* value);

// Key-table handlers of the commands beyond examine and deposit.
void SetOrListBreakpoints(MemoryMonitor* context);
void ClearBreakpoints(MemoryMonitor* context);
void SetOrListWatches(MemoryMonitor* context);
void ClearWatches(MemoryMonitor* context);
void MemoryManagementDisplay(MemoryMonitor* context);
void OriginCommand(MemoryMonitor* context);
void DownloadCommand(MemoryMonitor* context);
void ReloadCommand(MemoryMonitor* context);
void ConsoleCommand(MemoryMonitor* context);
void HelpCommand(MemoryMonitor* context);
