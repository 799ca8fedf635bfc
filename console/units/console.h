// Console units. The CON device type joins a serial console line of the
// PDP-11 to a terminal window: the firmware hands the line's output to the
// host through the line's output channel (LINE_OUTPUT requests), the host
// runs it through the terminal emulator, optionally into a capture file and
// the bus log, and sends the keys typed into the window back through the
// input channel. The ODT device type (PellixODT) is the console of the
// debugger: a screen without an emulator, written by the debugger thread,
// whose keys wait in a key ring (odt.h).
//
// Every console record is created in the device pass and lives until the
// process ends. CON output runs on the console's own request thread; keys
// arrive from the GUI thread and the paste thread, serialised by inputLock;
// the capture fields are shared with the unit dialogs under captureLock.
#pragma once
#include <windows.h>

#include <cstdint>

#include "console/gui/consoledisplay.h"
#include "console/units/consoletypes.h"
#include "core/board/x86records.h"
#include "core/framework/device.h"
#include "core/framework/requestthread.h"

// Messages to the frame window, which reads the objects they name only from
// a message the program noted (SendOwnMessage, PostOwnMessage).
constexpr UINT WM_CREATECONSOLE = WM_USER + 0;  // wParam the Console, lParam rows << 16 | columns
constexpr UINT WM_CAPTUREERROR = WM_USER + 8;   // lParam the Unit whose capture failed

constexpr uint16_t ODT_UNIT_NUMBER = 65535;

struct Console {
  ConsoleDisplay display;  // first: the console, its display and its screen's owner share one address
  Unit* unit;
  CharChannel* inputChannel;   // host to PDP-11 (device block offset 4)
  CharChannel* outputChannel;  // PDP-11 to host (device block offset 0)
  uint32_t eightBit;           // output bytes keep bit 7
  uint32_t logging;            // output and keys go to the bus log
  uint32_t hexOutput;          // output shown as hex digits and character
  uint32_t vt30Reply;          // ETX and '~' are answered with ACK, not shown
  uint16_t modemBits;          // CTS 1, DSR 2, CD 4, RI 8, reported in the input header
  RequestThread requestThread; // CON: priority 0, 2048 stack words
  CRITICAL_SECTION inputLock;  // writers of the input channel and of the ODT key ring
  HANDLE inputEvent;           // manual reset. CON: input space may be free; ODT: a key was taken
  char* captureName;           // after expansion (heap); null: none
  HANDLE captureHandle;        // INVALID_HANDLE_VALUE while not capturing
  uint32_t captureMode;        // index in kOpenModes
  CRITICAL_SECTION captureLock;  // the four capture fields and lastError
  char* lastError;             // the last capture error (local heap), handed to the caller once
};
static_assert(offsetof(Console, display) == 0);


// The capture file name from a pattern whose '*' fields are dated with the
// program's start time; null or "" leaves no name. 0 with lastError set when
// the pattern cannot be expanded.
bool SetCaptureFileName(Console* console, const char* pattern);

// The status pair of both types (UnitStatusOps, character form).
// QueryStatus answers UNIT_STATUS_CONSOLE | UNIT_STATUS_CHANGEABLE.
uint32_t ConsoleQueryStatus(Unit* unit, uint32_t* capturing, const char** fileName, uint32_t* openMode);
// Starts capturing (when *capturing and no file is open: mode and name are
// taken first) or stops it (when a file is open and !*capturing: mode and
// name are taken after). *capturing tells whether a file is open afterwards;
// the result is the error text for the caller to free (LocalFree), or null.
char* ConsoleChangeStatus(Unit* unit, uint32_t* capturing, const char* fileName, uint32_t openMode);

// The terminal's sendToHost for CON: the byte into the input channel; a full
// channel is waited for (500 ms at a time, while the PDP-11 side reports
// taking input), then the byte is dropped with an error beep. 1 when written.
int ConsoleSendToHost(Terminal* terminal, uint8_t byte);

// The bytes ConsoleSendToHost dropped on the calling thread so far (a paste
// ends at the first one).
uint32_t ConsoleBytesDropped();

// Bits 0 and 1 of the firmware's word at offset 12 of the device block.
// Bit 0: the console takes input while the processor is halted; bit 1: the
// line is 8-bit and the displayed cursor stays where it is.
bool ConsoleFlagBit0(const Console* console);
bool ConsoleFlagBit1(const Console* console);

// The CON unit with that number, or null.
Console* FindConsole(uint16_t unitNumber);

inline Console* ConsoleOf(Unit* unit) { return static_cast<Console*>(unit->privateRecord); }
inline Console* ConsoleOfDisplay(ConsoleDisplay* display) { return reinterpret_cast<Console*>(display); }

