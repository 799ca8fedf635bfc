// The CHARPIPE device type: a serial line of the PDP-11 on a named pipe that
// the program serves to one client at a time (a pipe terminal, or a bridge
// to a real serial port when the line's settings travel as escape records).
//
//   CharPipeCreate     options, the record, the unit
//   CharPipeStart      channels, the line's settings, the pipe, request thread
//   CharPipeRequest    output to the client, input room, line settings
//   CharPipeDelete     stops the threads' work, closes the pipe; the record stays
//   CharPipeOnConnect  a new client: plain data, and the line's settings
//   CharPipeOnReceive  the client's bytes into the line's input
#include <cstddef>
#include <cstdio>

#include "core/board/boardmemory.h"
#include "core/board/channels.h"
#include "core/board/packets.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"
#include "core/log/syserror.h"
#include "core/pipes/pipeserver.h"
#include "core/util/memory.h"
#include "core/util/numbers.h"
#include "core/util/strings.h"
#include "devices/serial/lineparams.h"
#include "devices/serial/pipestream.h"
#include "devices/serial/serialtypes.h"
#include "devices/serial/unitguard.h"

namespace {

struct PipeLine {
  Unit* unit;
  NamedPipeServer* server;
  char* pipeName;
  uint8_t* outputBuffer;  // one output ring's worth
  uint32_t outputSize;
  uint8_t* pieceBuffer;   // escaped output, one pipe write's worth
  uint32_t pieceSize;
  CharChannel* inputChannel;   // host to PDP-11
  CharChannel* outputChannel;  // PDP-11 to host
  uint32_t writeTime;  // ms a pipe write waits for the previous one
  uint32_t readTime;   // ms the client's input waits for room
  uint16_t modemBits;  // reported to the PDP-11 at start
  HANDLE inputEvent;   // set by LINE_INPUT: the PDP-11 took input
  PipeDecoder decoder;  // the client's bytes; escaped with LSRMST
  // The line's settings as the client last heard them (LSRMST), under
  // settingsLock, which also keeps each set of records together.
  CRITICAL_SECTION settingsLock;
  uint8_t lineControl;  // bit 0x40: break
  uint16_t lineParams;
  uint32_t baud;
  uint16_t modemControl;
  UnitGuard guard;
  RequestThread requestThread;
};

Unit* CharPipeCreate(DeviceType* type);
void CharPipeStart(Unit* unit);
uint32_t CharPipeRequest(Unit* unit, UnitRequest* request);
void CharPipeReset(Controller*) {}
void CharPipeDelete(Unit* unit);

constexpr uint32_t DEFAULT_WRITE_TIME = 1000;
constexpr uint32_t DEFAULT_READ_TIME = 100;
constexpr int32_t REQUEST_PRIORITY = 0;
constexpr uint32_t REQUEST_STACK_WORDS = 512;
// How long Delete waits for the threads to leave the line.
constexpr DWORD STOP_WAIT_MS = 2000;

uint16_t gPipeUnitCounter;

PipeLine* LineOf(Unit* unit) { return static_cast<PipeLine*>(unit->privateRecord); }

FarPointer HeaderField(const CharChannel* channel, size_t offset) {
  return FarAdd(channel->header, static_cast<uint16_t>(offset));
}

// WRITETIME and READTIME: INFINITE or decimal milliseconds.
bool GetTimeOption(const char* keyword, const char* name, const char* value, uint32_t* out) {
  if (CompareNoCase(keyword, name) != 0) return false;
  *out = CompareNoCase(value, "INFINITE") == 0 ? INFINITE : ParseOptionValue(name, value, 10, 0, 0);
  return true;
}

Unit* CharPipeCreate(DeviceType* type) {
  PipeLine* line = AllocateRecord<PipeLine>();
  line->writeTime = DEFAULT_WRITE_TIME;
  line->readTime = DEFAULT_READ_TIME;
  uint32_t escape = 0;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (CompareNoCase(name, "NAME") == 0) {
      FreeMemory(line->pipeName);
      line->pipeName = DuplicateString(value);
      continue;
    }
    if (GetOptionU32("LSRMST", name, value, &escape, 16, 0, 0xFF)) {
      line->decoder.escaped = true;
      line->decoder.escape = static_cast<uint8_t>(escape);
      continue;
    }
    if (GetTimeOption("WRITETIME", name, value, &line->writeTime)) continue;
    if (GetTimeOption("READTIME", name, value, &line->readTime)) continue;
    if (GetModemLineOption(name, value, &line->modemBits)) continue;
    InvalidOption();
  }
  if (!line->pipeName || !*line->pipeName) ConfigError("Must give /Name:<Pipe name>");
  PipeDecoderReset(&line->decoder);
  Controller* controller = type->controllers ? type->controllers : CreateController(type, nullptr);
  Unit* unit = CreateUnit(controller, gPipeUnitCounter++, nullptr);
  unit->privateRecord = line;
  line->unit = unit;
  line->inputEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!line->inputEvent || !UnitGuardInit(&line->guard)) {
    char text[256];
    FatalExit("Event creation error: %s", SystemErrorReason(GetLastError(), text, sizeof text));
  }
  InitializeCriticalSection(&line->settingsLock);
  line->requestThread.priority = REQUEST_PRIORITY;
  line->requestThread.stackWords = REQUEST_STACK_WORDS;
  return unit;
}

// One pipe write; a client that is absent or slow loses it.
void Send(PipeLine* line, const uint8_t* bytes, uint32_t count) { PipeServerWrite(line->server, bytes, count); }

void SendPiece(void* context, const uint8_t* piece, uint32_t count) {
  Send(static_cast<PipeLine*>(context), piece, count);
}

void SendRecord(PipeLine* line, uint8_t kind, uint16_t value) {
  uint8_t record[PIPE_RECORD_MAX];
  Send(line, record, PipeControlRecord(line->decoder.escape, kind, value, record));
}

// The line's settings from the output channel's header (LSRMST).
void TakeLineParams(PipeLine* line) {
  line->lineParams = BoardReadWord(HeaderField(line->outputChannel, offsetof(ChannelHeader, lineParameters)));
  line->lineControl = LineControlRegister(DecodeLineParameters(line->lineParams), line->lineControl);
}

// Runs on the server thread after a client came or went.
void CharPipeOnConnect(NamedPipeServer* server) {
  PipeLine* line = static_cast<PipeLine*>(server->context);
  UnitGuardScope scope(&line->guard);
  if (!scope.entered || !server->connected) return;
  // A new client's stream begins with data, whatever the last one left.
  PipeDecoderReset(&line->decoder);
  if (!line->decoder.escaped) return;
  EnterCriticalSection(&line->settingsLock);
  if (line->baud) SendRecord(line, PIPE_RECORD_DIVISOR, BaudDivisor(line->baud));
  SendRecord(line, PIPE_RECORD_LCR, line->lineControl);
  SendRecord(line, PIPE_RECORD_MCR, ModemControlRegister(line->modemControl));
  LeaveCriticalSection(&line->settingsLock);
}

// The line's input as the decoder offers the client's bytes to it.
const PipeInput kPipeInput = {
    nullptr,
    [](void* context) { ResetEvent(static_cast<PipeLine*>(context)->inputEvent); },
    [](void* context, const uint8_t* data, uint32_t count) {
      uint32_t written = 0;
      ChannelWrite(static_cast<PipeLine*>(context)->inputChannel, data, count, &written);
      return written;
    },
    [](void* context, uint8_t character, uint8_t status) {
      uint32_t written = 0;
      ChannelPutChar(static_cast<PipeLine*>(context)->inputChannel, character, status, &written);
      return written;
    },
    [](void* context, uint16_t status) {
      PipeLine* line = static_cast<PipeLine*>(context);
      BoardWriteWord(HeaderField(line->inputChannel, offsetof(ChannelHeader, modem)), status);
      PostEvent(line->unit, EVENT_LINE_STATUS, status);
    },
    [](void* context) {
      PipeLine* line = static_cast<PipeLine*>(context);
      return UnitGuardWait(&line->guard, line->inputEvent, line->readTime);
    },
};

void CharPipeOnReceive(NamedPipeServer* server, const uint8_t* data, uint32_t count) {
  PipeLine* line = static_cast<PipeLine*>(server->context);
  UnitGuardScope scope(&line->guard);
  if (!scope.entered) return;
  PipeInput input = kPipeInput;
  input.context = line;
  PipeReceive(&line->decoder, &input, data, count);
}

void CharPipeStart(Unit* unit) {
  PipeLine* line = LineOf(unit);
  line->inputChannel = OpenCharChannel(unit, BoardReadLong(FarAdd(unit->deviceBlock, DEVICE_BLOCK_INPUT_CHANNEL)));
  line->outputChannel = OpenCharChannel(unit, BoardReadLong(FarAdd(unit->deviceBlock, DEVICE_BLOCK_OUTPUT_CHANNEL)));
  ChannelSetPaired(line->outputChannel, line->inputChannel);
  if (line->decoder.escaped) {
    // No record can go out yet: the pipe does not exist.
    line->modemControl = BoardReadWord(HeaderField(line->outputChannel, offsetof(ChannelHeader, modem)));
    line->baud = BoardReadLong(HeaderField(line->outputChannel, offsetof(ChannelHeader, lineSpeed)));
    TakeLineParams(line);
  }
  BoardWriteWord(HeaderField(line->inputChannel, offsetof(ChannelHeader, modem)), line->modemBits);

  // One ring's worth per read; a pipe write holds that, or a record.
  line->outputSize = line->outputChannel->size;
  line->pieceSize = line->outputSize > PIPE_RECORD_MAX ? line->outputSize : PIPE_RECORD_MAX;
  line->outputBuffer = static_cast<uint8_t*>(Allocate(line->outputSize ? line->outputSize : 1));
  line->pieceBuffer = static_cast<uint8_t*>(Allocate(line->pieceSize));
  uint32_t error = 0;
  line->server = PipeServerCreate(line->pipeName, line, &error, 0, line->writeTime, line->inputChannel->size,
                                  line->pieceSize, CharPipeOnConnect, CharPipeOnReceive, PIPE_CLIENTS_ANY);
  if (!line->server) {
    char text[512];
    ConfigError("Unable to create pipe %s: %s", line->pipeName, SystemErrorReason(error, text, sizeof text));
  }
  BindRequestThread(&line->requestThread, unit, 1);
}

void DrainOutput(PipeLine* line) {
  uint32_t count;
  while ((count = ChannelRead(line->outputChannel, line->outputBuffer, line->outputSize)) != 0) {
    if (line->decoder.escaped) {
      PipeEscapeOutput(line->decoder.escape, line->outputBuffer, count, line->pieceBuffer, line->pieceSize,
                       SendPiece, line);
    } else {
      Send(line, line->outputBuffer, count);
    }
  }
}

uint32_t CharPipeRequest(Unit* unit, UnitRequest* request) {
  PipeLine* line = LineOf(unit);
  UnitGuardScope scope(&line->guard);
  if (!scope.entered) return 0;
  switch (request->code) {
    case REQUEST_LINE_OUTPUT:
      DrainOutput(line);
      return 0;
    case REQUEST_LINE_INPUT:
      SetEvent(line->inputEvent);
      return 0;
    case REQUEST_LINE_MODE:
      ChannelSetMode(line->outputChannel, request->argument);
      return 0;
    default:
      break;
  }
  if (!line->decoder.escaped) return 0;
  EnterCriticalSection(&line->settingsLock);
  switch (request->code) {
    case REQUEST_LINE_MODEM:
      line->modemControl = static_cast<uint16_t>(request->argument);
      SendRecord(line, PIPE_RECORD_MCR, ModemControlRegister(line->modemControl));
      break;
    case REQUEST_LINE_BREAK:
      line->lineControl = static_cast<uint8_t>(request->argument ? line->lineControl | LCR_BREAK
                                                                 : line->lineControl & ~LCR_BREAK);
      SendRecord(line, PIPE_RECORD_LCR, line->lineControl);
      break;
    case REQUEST_LINE_PARAMS: {
      uint32_t baud = BoardReadLong(HeaderField(line->outputChannel, offsetof(ChannelHeader, lineSpeed)));
      if (baud) {
        line->baud = baud;
        SendRecord(line, PIPE_RECORD_DIVISOR, BaudDivisor(baud));
      }
      TakeLineParams(line);
      SendRecord(line, PIPE_RECORD_LCR, line->lineControl);
      break;
    }
    default:
      break;
  }
  LeaveCriticalSection(&line->settingsLock);
  return 0;
}

// The record stays allocated until the process ends: it holds the request
// thread's record, which the thread reads until it ends, and a request the
// exit path stopped waiting for finds the guard stopped and turns back.
void CharPipeDelete(Unit* unit) {
  PipeLine* line = LineOf(unit);
  // The threads leave the line first: a client's input may wait for room,
  // the request thread may be writing to the pipe. One that stays may still
  // write, so the pipe then stays open with the record.
  bool idle = UnitGuardStop(&line->guard, STOP_WAIT_MS);
  if (idle && line->server) PipeServerClose(line->server);
  Controller* controller = unit->controller;
  if (DeleteUnit(unit)) DeleteController(controller);
}

}  // namespace

DeviceType gCharPipeType = {"CHARPIPE", DEVICE_KIND_CHARACTER, nullptr,        CharPipeCreate, CharPipeStart,
                            CharPipeRequest, CharPipeReset,  CharPipeDelete, nullptr};
