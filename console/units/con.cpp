// The CON device type: a serial console line of the PDP-11 in a terminal
// window.
//
//   ConCreate   options, the console record, its terminal and request thread
//   ConStart    channels, modem bits, the window queued
//   ConRequest  LINE_OUTPUT into the terminal, LINE_INPUT, LINE_MODE
#include <cctype>
#include <cstdio>

#include "console/gui/consolehost.h"
#include "console/gui/consoleoptions.h"
#include "console/units/consolecommon.h"
#include "core/files/openmode.h"
#include "console/terminal/terminal.h"
#include "core/board/boardmemory.h"
#include "core/board/channels.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "core/log/syserror.h"
#include "core/program/ownmessages.h"
#include "core/util/memory.h"

namespace {

// Carries bytes between a unit's two board channels and its terminal. ConCreate builds the
// console, terminal and display from the options, and ConStart then opens the channels and
// announces the console to the frame. Output requests lead to DrainOutput, which feeds the
// terminal, the bus log and the capture file. In the other direction ConsoleSendToHost writes to
// the input channel and, when it is full, waits on inputEvent, which an input request sets.
Unit* ConCreate(DeviceType* type);
void ConStart(Unit* unit);
uint32_t ConRequest(Unit* unit, UnitRequest* request);

const UnitStatusOps kConsoleStatus = {{.character = ConsoleQueryStatus}, {.character = ConsoleChangeStatus}};

constexpr uint16_t NARROW = 80, WIDE = 132;
constexpr uint16_t DEFAULT_ROWS = 24;
constexpr uint32_t OUTPUT_PIECE = 134;  // bytes taken from the output channel at a time
constexpr DWORD INPUT_WAIT_MS = 500;
constexpr uint8_t ETX = 3, ACK = 6;
constexpr uint16_t DEVICE_BLOCK_FLAGS = 12;  // firmware flag word (bits 0 and 1 used)
constexpr uint16_t MODEM_WORD = 16;          // of the input channel's header
constexpr int32_t REQUEST_PRIORITY = 0;
constexpr uint32_t REQUEST_STACK_WORDS = 2048;

// One counter per thread, so ConsoleBytesDropped reports the losses of the calling thread, not a
// total.
thread_local uint32_t tBytesDropped;

// Relies on ConCreate having stored the console in owner.
Console* ConsoleOfTerminal(Terminal* terminal) { return static_cast<Console*>(terminal->owner); }

// Writes the low byte first: 0x4041 goes to the log as 41, 40.
void LogWord(uint16_t word) {
  if (!BusLogIsOpen()) return;
  const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  BusLogWrite(bytes, sizeof bytes);
}

void TerminalBell(Terminal*) { ConsoleBell(); }

// The hex form of an output byte: two digits, the character or '.', a blank.
void PutHex(Terminal* terminal, uint8_t byte) {
  // Four characters and the terminating null: 0x41 gives "41A " and 0x07 gives "07. ".
  char text[5];
  snprintf(text, sizeof text, "%02X%c ", byte, isalnum(byte) || ispunct(byte) || byte == ' ' ? byte : '.');
  for (int i = 0; i < 4; i++) terminal->putChar(terminal, static_cast<uint8_t>(text[i]));
}

// Reads until the channel is empty, so one request handles whatever has queued up. The capture
// file receives the bytes themselves, even when the screen shows their hex form.
void DrainOutput(Console* console) {
  Terminal* terminal = console->display.terminal;
  uint8_t piece[OUTPUT_PIECE];
  uint32_t count;
  while ((count = ChannelRead(console->outputChannel, piece, sizeof piece)) != 0) {
    for (uint32_t i = 0; i < count; i++) {
      // Masked in place, so the log and the capture file get the 7-bit value too: 0xC1 becomes
      // 0x41.
      if (!console->eightBit) piece[i] &= 0x7F;
      uint8_t byte = piece[i];
      // These bytes are answered with ACK instead of being displayed, but are still logged and
      // captured.
      if (console->vt30Reply && (byte == ETX || byte == '~')) {
        ConsoleSendToHost(terminal, ACK);
      } else if (console->hexOutput) {
        PutHex(terminal, byte);
      } else {
        terminal->putChar(terminal, byte);
      }
      if (console->logging) LogWord(byte);
      ConsoleFlushBatch(&console->display);
    }
    CaptureWrite(console, piece, count);
  }
  ConsoleFlush(&console->display, REPAINT_OUTPUT);
}

Unit* ConCreate(DeviceType* type) {
  Console* console = AllocateConsole();
  Terminal* terminal = AllocateRecord<Terminal>();
  console->display.terminal = terminal;
  uint16_t number = 0;
  char* unitName = nullptr;
  uint32_t autoWrap = 0, cursorOn = 1;
  // The -1 is captureGiven, meaning that CAPTURE has not been seen.
  ConsoleLineOptions options = {DEFAULT_ROWS, false, nullptr, -1, nullptr};

  const char *name, *value;
  // A helper returns true once it has taken the option, so one that none of them claims falls
  // through to InvalidOption.
  while (NextOption(&name, &value)) {
    if (GetUnitOption(name, value, &number, 99)) continue;
    if (GetUnitNameOption(name, value, &unitName)) continue;
    if (GetBoolOption("8BIT", name, value, &console->eightBit)) continue;
    if (GetBoolOption("LOGGING", name, value, &console->logging)) continue;
    if (GetOptionU16("WIDTH", name, value, &console->display.width, 10, 0, 0)) {
      if (console->display.width != NARROW && console->display.width != WIDE) {
        ConfigError("Width must be %d or %d columns", NARROW, WIDE);
      }
      continue;
    }
    if (GetOptionU16("HEIGHT", name, value, &options.rows, 10, 2, 254)) continue;
    if (GetBoolOption("HEXOUTPUT", name, value, &console->hexOutput)) {
      // Options apply in the order they are read: an AUTOWRAP after this one still decides, one
      // before it is overridden.
      autoWrap = 1;
      continue;
    }
    if (GetBoolOption("VT30REPLY", name, value, &console->vt30Reply)) continue;
    if (GetBoolOption("AUTOWRAP", name, value, &autoWrap)) continue;
    if (GetBoolOption("CURSOR", name, value, &cursorOn)) continue;
    if (TakeCaptureOption(console, &options, name, value)) continue;
    if (GetModemLineOption(name, value, &console->modemBits)) continue;
    InvalidOption();
  }
  console->display.cursorHidden = !cursorOn;
  // Waits until the options are all read, so NAME, MODE and CAPTURE may come in any order.
  StartCaptureFromLine(console, &options);

  char defaultName[16];
  if (!unitName) {
    snprintf(defaultName, sizeof defaultName, "Con#%u", number);
    // Copied to the heap so that the FreeMemory below suits both a given and a default name.
    unitName = DuplicateString(defaultName);
  }
  Controller* controller = type->controllers ? type->controllers : CreateController(type, nullptr);
  Unit* unit = CreateUnit(controller, number, unitName);
  FreeMemory(unitName);
  unit->privateRecord = console;
  console->unit = unit;
  // Borrows the unit's own string, since unitName has just been freed.
  console->display.name = unit->name;

  terminal->owner = console;
  terminal->sendToHost = ConsoleSendToHost;
  terminal->bell = TerminalBell;
  TerminalInit(terminal, nullptr, nullptr, options.rows);
  TerminalScreen* screen = terminal->screen;
  screen->autoWrap = static_cast<uint8_t>(autoWrap);

  // Manual reset: once set, the event stays set until ConsoleSendToHost resets it, so a signal
  // that comes before the wait is not lost.
  console->inputEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!console->inputEvent || !ConsoleDisplayInit(&console->display, screen)) {
    char text[256];
    FatalExit("Event creation error: %s", SystemErrorReason(GetLastError(), text, sizeof text));
  }
  SetScreenWidth(screen, console->display.width);
  screen->attached = 1;
  console->requestThread.priority = REQUEST_PRIORITY;
  console->requestThread.stackWords = REQUEST_STACK_WORDS;
  BindRequestThread(&console->requestThread, unit, 1);
  RedrawScreen(screen);
  return unit;
}

// The channels come first because the modem word lies in the input channel's header. The console
// is announced last, when its flags are settled.
void ConStart(Unit* unit) {
  Console* console = ConsoleOf(unit);
  OpenConsoleChannels(console);
  BoardWriteWord(FarAdd(console->inputChannel->header, MODEM_WORD), console->modemBits);
  // This flag forces eight-bit output even if the 8BIT option said no.
  if (ConsoleFlagBit1(console)) {
    console->eightBit = 1;
    console->display.screen->trackCursor = 0;
  }
  AnnounceConsole(console);
}

uint32_t ConRequest(Unit* unit, UnitRequest* request) {
  Console* console = ConsoleOf(unit);
  switch (request->code) {
    case REQUEST_LINE_OUTPUT:
      DrainOutput(console);
      return 0;
    case REQUEST_LINE_INPUT:
      // Wakes a ConsoleSendToHost that is waiting for room, so that it tries its write again.
      SetEvent(console->inputEvent);
      return 0;
    case REQUEST_LINE_MODE:
      ChannelSetMode(console->outputChannel, request->argument);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

DeviceType gConDeviceType = {"CON", DEVICE_KIND_CHARACTER, nullptr, ConCreate, ConStart, ConRequest,
                             nullptr, nullptr, &kConsoleStatus};

// Returns 1 when the byte was written and 0 when it was dropped. Before ConStart has opened the
// channels there is nowhere to write, so the byte is counted as dropped at once.
int ConsoleSendToHost(Terminal* terminal, uint8_t byte) {
  Console* console = ConsoleOfTerminal(terminal);
  if (!console->inputChannel) {
    tBytesDropped++;
    ConsoleErrorBeep();
    return 0;
  }
  bool written = false;
  // One sender at a time: a second one could reset the event and erase the signal the first is
  // waiting for.
  EnterCriticalSection(&console->inputLock);
  for (bool lastTry = false;;) {
    // Reset before the write, not after it: a signal that arrives once the write has failed then
    // stays set and ends the wait immediately.
    ResetEvent(console->inputEvent);
    uint32_t count = 0;
    ChannelWrite(console->inputChannel, &byte, 1, &count);
    if (count == 1) {
      written = true;
      break;
    }
    if (lastTry) break;
    // A timeout allows one more write before giving up, while a signal keeps the loop going.
    lastTry = WaitForSingleObject(console->inputEvent, INPUT_WAIT_MS) == WAIT_TIMEOUT;
  }
  LeaveCriticalSection(&console->inputLock);
  // 0x4000 tells input from output in the log: an "A" sent is 0x4041, an "A" received is 0x0041.
  // Dropped bytes are logged here as well.
  if (console->logging) LogWord(static_cast<uint16_t>(0x4000 + byte));
  if (!written) {
    tBytesDropped++;
    ConsoleErrorBeep();
  }
  return written ? 1 : 0;
}

uint32_t ConsoleBytesDropped() { return tBytesDropped; }

bool ConsoleFlagBit0(const Console* console) {
  return BoardReadWord(FarAdd(console->unit->deviceBlock, DEVICE_BLOCK_FLAGS)) & 1;
}

bool ConsoleFlagBit1(const Console* console) {
  return BoardReadWord(FarAdd(console->unit->deviceBlock, DEVICE_BLOCK_FLAGS)) & 2;
}

// Returns null when no unit has the number; among duplicates the first one in list order wins.
Console* FindConsole(uint16_t unitNumber) {
  for (Controller* c = gConDeviceType.controllers; c; c = c->next) {
    for (Unit* u = c->units; u; u = u->next) {
      if (u->number == unitNumber) return ConsoleOf(u);
    }
  }
  return nullptr;
}

// Needs console->unit and its deviceBlock, which holds both channel addresses. Pairing comes last
// because it takes both opened channels.
void OpenConsoleChannels(Console* console) {
  Unit* unit = console->unit;
  console->inputChannel = OpenCharChannel(unit, BoardReadLong(FarAdd(unit->deviceBlock, DEVICE_BLOCK_INPUT_CHANNEL)));
  console->outputChannel =
      OpenCharChannel(unit, BoardReadLong(FarAdd(unit->deviceBlock, DEVICE_BLOCK_OUTPUT_CHANNEL)));
  ChannelSetPaired(console->outputChannel, console->inputChannel);
}

void AnnounceConsole(Console* console) {
  if (!gConsoleHost.frame) return;
  const TerminalScreen* screen = console->display.screen;
  // Rows go in the high word and columns in the low one: 24 by 80 is 0x00180050.
  SendOwnMessage(gConsoleHost.frame, WM_CREATECONSOLE, reinterpret_cast<WPARAM>(console),
                 static_cast<LPARAM>(screen->rows << 16 | screen->columns));
}
