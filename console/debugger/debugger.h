// The console debugger: whenever the J11 halts it takes the ODT console,
// shows the registers and the instruction at the PC, and reads commands in
// an ODT-like notation until the operator starts or resumes the processor.
// Five address spaces (virtual I- and D-space through the memory management
// unit, physical memory with and without the I/O page, the registers), six
// display modes, assembler notation wherever a value is typed, start,
// proceed, tracing, breakpoints and data watches, the memory-management
// display, origins, download and reload, and a paged help text.
//
// The line handling is the memory monitor engine's (monitor.h); the J11 is
// reached through DebugAccess (debugaccess.h) and J11 memory directly; the
// rest of the host through the DebuggerHost table below.
#pragma once
#include <cstddef>
#include <cstdint>

#include "console/debugger/debugaccess.h"

struct MemoryMonitor;

struct DebuggerHost {
  DebugAccessHost access;
  uint16_t boardKind;
  // The ODT console: keys from its ring, text onto its screen.
  uint16_t (*getKey)();
  bool (*keyAvailable)();
  void (*print)(const char* text);
  size_t (*readLine)(char* buffer, size_t size);  // echoed; CR ends it, Ctrl+C empties it
  uint32_t consoleRows, consoleColumns;
  void (*selectConsole)(uint16_t unitNumber);     // says so on the ODT console when there is none
  // J11 memory by 22-bit physical address (in board memory).
  bool (*readJ11)(uint32_t address, void* buffer, uint32_t count);
  bool (*writeJ11)(uint32_t address, const void* data, uint32_t count);
  uint32_t j11MemoryBytes;
  // The CPU unit.
  void (*postCpuHalt)(uint32_t value);
  void (*postCpuBoot)();
  void (*setTracing)(bool on);
  bool bootsProm;  // ODTBOOTSPROM: every halt restarts the J11 in its PROM
  // Loads the J11 image of the configuration at address 0: null, or the
  // error text (freed with FreeMemory).
  char* (*reloadImage)();
};

// The thread body: shows the start text, waits for the first halt, then
// serves halts for ever. The host table lives as long as the thread.
[[noreturn]] void ConsoleDebuggerMain(const DebuggerHost* host);

// The pieces of the debugger that tests drive one by one: set-up without
// the start text and the first wait, one command line (one engine run and
// what the loop does with it, a run it asks for included).
void DebuggerInit(const DebuggerHost* host);
void DebuggerAfterHalt();  // re-reads MMR0, MMR3, PSW; empties the page-register cache
void DebuggerServeLine();

// The engine's callbacks and the debugger's displays.
uint32_t ParseValue(MemoryMonitor* context, char* text, uint32_t* values);
void ShowValue(MemoryMonitor* context, uint32_t value);
void NextLocation(MemoryMonitor* context);
void ShowRegisters();
void ShowStop(int breakpoint);
// The word at an I/O-page address: odd sets the context's error to 3,
// a location that does not answer error 1; 0 then.
uint16_t ReadIoWord(MemoryMonitor* context, uint32_t address);
// The help pager: the file (found along the program's search), a console
// height at a time.
void ShowTextFile(const char* name);
