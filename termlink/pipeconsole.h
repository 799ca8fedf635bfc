// Pipe consoles: a terminal on one named pipe of a CHARPIPE line. Bytes
// read from the pipe are the terminal's host output; what the terminal
// sends (keys, pastes, its answers) is written to the pipe a byte at a
// time. A reader thread per console polls the pipe; the program ends when a
// pipe breaks.
#pragma once
#include <windows.h>

#include <cstdint>

#include "console/gui/consoledisplay.h"
#include "console/terminal/terminal.h"
#include "termlink/pipeconsoleline.h"

// The frame's message for a new console (wParam the console, lParam rows
// << 16 | columns), as the main program's.
constexpr UINT WM_CREATECONSOLE = WM_USER + 0;

// A write that the server does not take within this time is given up: the
// key is dropped with a beep, and the window never freezes.
constexpr DWORD PIPE_WRITE_TIMEOUT_MS = 1000;

struct PipeConsole {
  ConsoleDisplay display;  // first: the screen's owner is the console
  uint16_t unitNumber;
  uint32_t eightBit;
  HANDLE pipe;             // INVALID_HANDLE_VALUE when none
  char* path;
  HANDLE readerThread;
  DWORD readerThreadId;
  char* errorText;         // system text of the last pipe error
  uint32_t lastError;
  // Writers (the GUI thread, a paste, the reader's terminal answers) take
  // turns on the one overlapped write.
  CRITICAL_SECTION writeLock;
  OVERLAPPED write;
  OVERLAPPED read;
};

// Creates a console: in configuration mode from the rest of the running
// reader's CON line (argument null), in pipe-name mode from the argument
// with the default options. Opens the pipe, enters the console, starts its
// reader and sends WM_CREATECONSOLE to the frame. Failures end the program
// (ConfigError in configuration mode, FatalExit otherwise).
void PipeConsoleLine(const char* argument);

// The terminal's send-to-host operation: 1 when the byte was written, 0
// when the console has no pipe or the server did not take it in time
// (with a beep when Beep on Error is set). A broken pipe ends the program.
int PipeWriteByte(Terminal* terminal, uint8_t byte);

DWORD WINAPI PipeReaderThread(void* console);

// What the program's PasteThread hook runs for a paste into a console
// window: the bytes 0x20-0x7E and CR, each followed by the PasteDelays
// pause; a byte the pipe does not take ends the paste. Pasting does not
// depend on anything but the pipe.
struct ConsolePaste;
void RunPipePaste(ConsolePaste* paste);

inline PipeConsole* PipeConsoleOfDisplay(ConsoleDisplay* display) { return reinterpret_cast<PipeConsole*>(display); }
