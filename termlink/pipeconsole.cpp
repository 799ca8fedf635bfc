/*
 * Opens a named pipe as a terminal console and carries bytes both ways. PipeConsoleLine builds the
 * console and starts its reader thread last, once the screen, lock and events exist. On that
 * thread RunPipeReader works through the small callbacks here, while PipeWriteByte, reached
 * through the terminal's sendToHost and from RunPipePaste, sends single bytes to the server. Reads
 * and writes have separate OVERLAPPED records and events in the console, so one can be pending
 * while the other runs.
 */
#include "termlink/pipeconsole.h"

#include <cstdio>
#include <cstring>

#include "console/gui/consoleoptions.h"
#include "console/gui/consolewindow.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/hooks.h"
#include "core/log/syserror.h"
#include "core/program/ownmessages.h"
#include "core/program/programstate.h"
#include "core/util/memory.h"
#include "termlink/pipereader.h"
#include "termlink/tlsettings.h"
#include "termlink/tlstate.h"

namespace {

// Taken as reserved rather than committed stack, because CreateThread is passed
// STACK_SIZE_PARAM_IS_A_RESERVATION.
constexpr SIZE_T READER_STACK_SIZE = 8192;

PipeConsole* ConsoleOfTerminal(Terminal* terminal) { return static_cast<PipeConsole*>(terminal->owner); }

void TerminalBell(Terminal*) { ConsoleBell(); }

// The system's text for an error, or the console's own words when it has
// none; kept in the console.
const char* NoteError(PipeConsole* console, uint32_t error) {
  console->lastError = error;
  char* text = SystemErrorText(error);
  // A console keeps one text, so a pointer returned earlier is dead after the next call.
  FreeMemory(console->errorText);
  if (text) {
    console->errorText = DuplicateString(text);
    FreeSystemErrorText(text);
    // Without its line end, to stand inside a message.
    size_t n = strlen(console->errorText);
    // The n > 0 test stops a text made only of line ends at "".
    while (n > 0 && (console->errorText[n - 1] == '\n' || console->errorText[n - 1] == '\r')) {
      console->errorText[--n] = 0;
    }
  } else {
    char own[64];
    // The code is printed in hexadecimal: error 231 gives 000000e7.
    snprintf(own, sizeof own, "Can't open pipe. System error code %08lx.", static_cast<unsigned long>(error));
    console->errorText = DuplicateString(own);
  }
  return console->errorText;
}

[[noreturn]] void PipeFailed(PipeConsole* console, uint32_t error, bool write) {
  NoteError(console, error);
  // Whatever format PipeFailureFormat picks must take path, code and text in this order.
  FatalExit(PipeFailureFormat(error, write), console->path, static_cast<int>(error), console->errorText);
}

// Identification only: a process that took the pipe's name cannot act as
// the user.
HANDLE OpenPipe(const char* path) {
  // Overlapped, because operations on a synchronous handle are serialized and a waiting read would
  // hold up a write.
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
}

// The reader's operations on the console.
bool PeekPipe(void* context, uint32_t* waiting) {
  PipeConsole* console = static_cast<PipeConsole*>(context);
  DWORD available = 0;
  // With no buffer given, the peek takes nothing out of the pipe and only reports how much waits.
  if (!PeekNamedPipe(console->pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
  *waiting = available;
  return true;
}

bool ReadPipe(void* context, uint8_t* buffer, uint32_t size, uint32_t* got) {
  PipeConsole* console = static_cast<PipeConsole*>(context);
  DWORD read = 0;
  if (!ReadFile(console->pipe, buffer, size, &read, &console->read)) {
    if (GetLastError() != ERROR_IO_PENDING) return false;
    // The bytes are there: the read completes at once.
    if (!GetOverlappedResult(console->pipe, &console->read, &read, TRUE)) return false;
  }
  *got = read;
  return true;
}

void PutByte(void* context, uint8_t byte) {
  PipeConsole* console = static_cast<PipeConsole*>(context);
  TerminalProcessChar(console->display.terminal, byte);
}

uint32_t MarkedChanges(void* context) { return static_cast<PipeConsole*>(context)->display.dirtyCount; }

void FlushChanges(void* context) { ConsoleFlush(&static_cast<PipeConsole*>(context)->display, REPAINT_OUTPUT); }

void IdlePause(void*) { Sleep(PIPE_IDLE_MS); }

[[noreturn]] void LineError(bool configMode, const char* format, const char* text, const char* path) {
  // The text comes before the path, to match the "%s[%s]" format of the caller.
  if (configMode) ConfigError(format, text, path);
  FatalExit(format, text, path);
}

}  // namespace

// A null argument means that the options come from the configuration line being read; otherwise
// the argument is the pipe's name and the other options keep their defaults.
void PipeConsoleLine(const char* argument) {
  bool configMode = argument == nullptr;
  PipeConsoleOptions options = DefaultPipeConsoleOptions();
  if (configMode) {
    ParsePipeConsoleLine(&options);
  } else {
    options.pipeName = DuplicateString(argument);
  }
  PipeConsole* console = AllocateRecord<PipeConsole>();
  Terminal* terminal = AllocateRecord<Terminal>();
  console->display.terminal = terminal;
  console->display.width = options.width;
  console->display.cursorHidden = options.cursor ? 0 : 1;
  console->eightBit = options.eightBit;
  console->unitNumber = NO_UNIT_NUMBER;
  // A zero handle would pass PipeWriteByte's test for an open pipe, so the unopened state is set
  // explicitly.
  console->pipe = INVALID_HANDLE_VALUE;
  const char* prefix = gTermlink.pipePrefix ? gTermlink.pipePrefix : LOCAL_PIPE_PREFIX;
  console->path = MakePipePath(prefix, options.pipeName);

  console->pipe = OpenPipe(console->path);
  if (console->pipe == INVALID_HANDLE_VALUE) {
    LineError(configMode, "%s[%s]", NoteError(console, GetLastError()), console->path);
  }

  uint16_t number = options.unitNumber;
  // NO_UNIT_NUMBER in the options asks for the lowest free number; getting it back again means
  // that none is left.
  if (number == NO_UNIT_NUMBER) number = LowestFreeUnitNumber();
  if (number == NO_UNIT_NUMBER) {
    if (configMode) ConfigError("Too many CONs: only %d consoles may be configured", MAX_PIPE_CONSOLES);
    FatalExit("Too many CONs: only %d consoles may be configured", MAX_PIPE_CONSOLES);
  }
  console->unitNumber = number;
  EnterPipeConsole(number, console);
  console->display.name = options.unitName ? DuplicateString(options.unitName) : DuplicateString(console->path);

  // ConsoleOfTerminal follows this pointer back when the emulator calls with only its Terminal.
  terminal->owner = console;
  terminal->sendToHost = PipeWriteByte;
  terminal->bell = TerminalBell;
  TerminalInit(terminal, nullptr, nullptr, options.height);
  TerminalScreen* screen = terminal->screen;
  screen->autoWrap = static_cast<uint8_t>(options.autoWrap);
  InitializeCriticalSection(&console->writeLock);
  // Manual-reset, so the event is still signaled for GetOverlappedResult after WaitForSingleObject
  // has seen it.
  console->write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  console->read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!console->write.hEvent || !console->read.hEvent || !ConsoleDisplayInit(&console->display, screen)) {
    char text[256];
    FatalExit("Event creation error: %s", SystemErrorReason(GetLastError(), text, sizeof text));
  }
  SetScreenWidth(screen, console->display.width);
  screen->attached = 1;
  RedrawScreen(screen);
  FreePipeConsoleOptions(&options);

  console->readerThread = CreateThread(nullptr, READER_STACK_SIZE, PipeReaderThread, console,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, &console->readerThreadId);
  if (!console->readerThread) {
    char text[256];
    FatalExit("Thread creation error: %s", SystemErrorReason(GetLastError(), text, sizeof text));
  }
  if (gProgram.frame) {
    // Rows go in the high word and columns in the low: 24 by 80 gives 24 * 65536 + 80 = 1572944.
    SendOwnMessage(gProgram.frame, WM_CREATECONSOLE, reinterpret_cast<WPARAM>(console),
                   static_cast<LPARAM>(screen->rows << 16 | screen->columns));
  }
}

// Returns 1 when the byte was written, and 0 after a beep when the pipe is not open or the byte
// was given up. Other errors end in PipeFailed, which does not return.
int PipeWriteByte(Terminal* terminal, uint8_t byte) {
  PipeConsole* console = ConsoleOfTerminal(terminal);
  if (console->pipe == INVALID_HANDLE_VALUE) {
    ConsoleErrorBeep();
    return 0;
  }
  // The console has one OVERLAPPED for writes, so a second write must not start before the first
  // has finished.
  EnterCriticalSection(&console->writeLock);
  DWORD written = 0;
  DWORD error = 0;
  if (!WriteFile(console->pipe, &byte, 1, &written, &console->write)) {
    error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      // A pending write is no failure; the outcome comes from GetOverlappedResult below.
      error = 0;
      if (WaitForSingleObject(console->write.hEvent, PIPE_WRITE_TIMEOUT_MS) == WAIT_TIMEOUT) {
        // The server takes nothing: the byte is given up, not the window.
        CancelIo(console->pipe);
      }
      // Waits even after CancelIo, since the system may use byte and the OVERLAPPED until the
      // write ends. A write that completed before the cancel still counts, with written at 1.
      if (!GetOverlappedResult(console->pipe, &console->write, &written, TRUE)) {
        error = GetLastError();
        // A cancelled write leaves error and written both 0, so it falls through to the beep
        // instead of PipeFailed.
        if (error == ERROR_OPERATION_ABORTED) error = 0;
      }
    }
  }
  // Released before PipeFailed, which never comes back to do it.
  LeaveCriticalSection(&console->writeLock);
  if (error) PipeFailed(console, error, true);
  if (written != 1) {
    ConsoleErrorBeep();
    return 0;
  }
  return 1;
}

DWORD WINAPI PipeReaderThread(void* context) {
  PipeConsole* console = static_cast<PipeConsole*>(context);
  PipeReaderOps ops{console, PeekPipe, ReadPipe, PutByte, MarkedChanges, FlushChanges, IdlePause};
  RunPipeReader(ops, console->eightBit != 0);
  // GetLastError must directly follow RunPipeReader, as another system call could replace the code
  // to be reported.
  PipeFailed(console, GetLastError(), false);
}

void RunPipePaste(ConsolePaste* paste) {
  ConsoleWindow* w = ConsoleWindowOf(paste->window);
  // Without a console window the loop is skipped, but EndConsolePaste still runs.
  Terminal* terminal = w ? w->console->terminal : nullptr;
  for (const char* p = paste->text; terminal && *p; p++) {
    uint8_t byte = static_cast<uint8_t>(*p);
    if (!PastedPipeByte(byte)) continue;
    // The first byte that cannot be sent ends the paste, so later text does not arrive with a gap
    // in it.
    if (!PipeWriteByte(terminal, byte)) break;
    Sleep(PasteDelayAfter(byte, gSettings.pasteDelays));
  }
  EndConsolePaste(paste);
}
