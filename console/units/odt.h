// The debugger's console (the ODT unit, at most one): the debugger thread
// writes it and reads keys from its key ring, which the console window and
// the paste thread fill while the processor is halted. On boards whose
// debugger talks to the J11's own console ODT, the ODT unit's line carries
// that dialogue (OdtReadByte, OdtReadUntil, OdtSendCommand).
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "console/units/console.h"
#include "core/cpu/debuggerlink.h"
#include "core/hooks.h"

constexpr uint32_t ODT_KEY_RING_SIZE = 128;  // holds 127 keys

// The ODT unit's console, or null without an ODT line.
extern Console* gOdtConsole;
// ODTBOOTSPROM: every halt restarts the J11 in its PROM (the debugger reads it).
extern uint32_t gOdtBootsProm;
// The debugger thread that the ODT unit's start runs (2048 stack words,
// normal priority); the program sets it before the device pass. Null: no
// debugger thread.
extern void (*gConsoleDebuggerThread)();

// A key waits in the ring.
bool OdtKeyAvailable();
// Waits without limit for a key and takes it; tells writers waiting for
// room that there is some.
uint16_t OdtGetKey();
// Puts a key into the ring; when it is full, waits up to 500 ms for room
// once. A key that does not fit is dropped with an error beep. False then,
// and without an ODT unit.
bool OdtPutKey(uint16_t key);
// Empties the ring (the writer's side: its put index goes to its get index).
void OdtFlushKeys();
// The debugger link's passCommand: the debugger thread reads the ring, so
// the command comes as keys that end its current line (ETX, ESC), then the
// command's letter. False without a debugger thread.
bool OdtPassDebuggerCommand(char command);

// printf into one 128-byte buffer (cut to 127 characters), shown on the ODT
// screen (BEL beeps, BS, HT, LF and CR move the cursor), then captured,
// repainted and logged. Returns the length shown. Debugger thread only.
int OdtPrintf(const char* format, ...) CORVAN_PRINTF(1, 2);
// A line of keys, echoed: BS, LEFT and DEL rub out, ETX empties the line and
// ends it, CR ends it (echoing CR LF); printable keys are kept while there
// is room. The buffer is zero-terminated (when size is not 0).
size_t OdtReadLine(char* buffer, size_t size);

// The J11's console ODT over the ODT line. OdtReadByte waits at most 100 ms
// for output, then the program ends ("Timeout waiting for ODT output").
uint8_t OdtReadByte();
// Bytes up to (not including) the terminator or the ODT prompt '@', at most
// size - 1, zero-terminated; returns the count.
size_t OdtReadUntil(char* buffer, size_t size, char terminator);
// Discards waiting output, then writes the formatted text to the line's input.
int OdtSendCommand(const char* format, ...) CORVAN_PRINTF(1, 2);

// Activates the window of CON unit n; without one the ODT console says so.
void OdtSelectConsole(uint16_t unitNumber);
