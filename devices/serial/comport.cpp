// The COM device type: a serial line of the PDP-11 on a host serial port.
// Bytes move between the line's channels and the port with overlapped I/O
// on two threads that every COM line shares: the transmit thread, and the
// receive thread, which also polls the modem status. The request thread
// only queues work to them and applies the PDP-11's settings, so each
// line's transmit side and receive side are each touched by one thread.
//
//   ComCreate     options, the port opened and set up, the shared threads
//   ComStart      channels, modem controls, speed and framing
//   ComRequest    output and input room to the threads, settings
//   ComReset      a bus reset: unhandled input dropped; the first starts reception
//   ComIoThread, ComStartTransmit, ComTransmitDone         transmission
//   ComModemThread, ComStartReceive, ComReadDone           reception, modem polling
#include <windows.h>
#include <winioctl.h>
// ntddser.h wants the NT base types.
#include <ntdef.h>
#include <ntddser.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/board/boardmemory.h"
#include "core/board/channels.h"
#include "core/board/packets.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "core/log/initmsg.h"
#include "core/log/syserror.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "devices/serial/comreceive.h"
#include "devices/serial/lineparams.h"
#include "devices/serial/serialtypes.h"

namespace {

struct ComLine {
  HANDLE port;
  uint16_t portNumber;  // also the unit number and the bus log's tag
  char* path;           // "\\.\COMn"
  uint32_t flow;        // FLOW: 2 CTS, 1 XON
  Unit* unit;
  CharChannel* input;
  CharChannel* output;
  uint32_t logging;
  uint32_t timeout;     // TIMEOUT: the read interval in ms
  // Receive side (receive thread).
  ComReceiver rx;
  uint32_t reading;     // a read is in flight
  uint32_t readRetry;   // a read failed: started again at the next tick
  uint32_t readFailing;  // reported; cleared by the next read that works
  uint8_t* rxBuffer;
  uint32_t rxSize;
  OVERLAPPED rxOverlapped;
  // Transmit side (transmit thread).
  uint32_t transmitting;  // a write is in flight, or waits for its retry
  uint32_t writeRetry;    // the write failed: the rest goes out at the next tick
  uint32_t writeFailing;  // reported; cleared by the next write that works
  uint8_t* txBuffer;
  uint32_t txSize;
  uint32_t txDone, txCount;  // of the piece in txBuffer, the bytes gone out
  OVERLAPPED txOverlapped;
};

struct ComController {
  Controller* controller;
  uint32_t resetDone;
  HANDLE receiveThread, receiveEvent;
  HANDLE transmitThread, transmitEvent;
};

Unit* ComCreate(DeviceType* type);
void ComStart(Unit* unit);
uint32_t ComRequest(Unit* unit, UnitRequest* request);
void ComReset(Controller* controller);

constexpr uint32_t FLOW_XON = 1, FLOW_CTS = 2;
constexpr DWORD THREAD_STACK = 1024;
constexpr DWORD POLL_MS = 500;   // the modem status, and failed reads
constexpr DWORD RETRY_MS = 500;  // failed writes
constexpr int32_t REQUEST_PRIORITY = 15;
constexpr uint32_t REQUEST_STACK_WORDS = 512;

// Bus-log tags.
constexpr uint16_t LOG_SPEED = 0xC042, LOG_LINE_CONTROL = 0xC043, LOG_FLOW = 0xC046, LOG_BREAK = 0xC04B,
                   LOG_MODEM = 0xC04D, LOG_RECEIVED = 0xC052, LOG_TRANSMITTED = 0xC054;

ComController* gCom;
RequestThread gComRequestThread = {0, REQUEST_PRIORITY, REQUEST_STACK_WORDS, 0, nullptr, nullptr};

ComLine* LineOf(Unit* unit) { return static_cast<ComLine*>(unit->privateRecord); }

FarPointer HeaderField(const CharChannel* channel, size_t offset) {
  return FarAdd(channel->header, static_cast<uint16_t>(offset));
}

// One bus-log record: tag, port number, payload; written whole.
void LogRecord(const ComLine* line, uint16_t tag, const void* payload, size_t size) {
  if (!line->logging || !BusLogIsOpen()) return;
  uint8_t record[4 + 2 + 1024];
  memcpy(record, &tag, 2);
  memcpy(record + 2, &line->portNumber, 2);
  memcpy(record + 4, payload, size);
  BusLogWrite(record, 4 + size);
}

void LogText(const ComLine* line, uint16_t tag, const char* text) { LogRecord(line, tag, text, strlen(text)); }

// A count and the bytes.
void LogData(const ComLine* line, uint16_t tag, const uint8_t* data, uint32_t count) {
  uint8_t payload[2 + 1024];
  uint16_t n = static_cast<uint16_t>(count);
  memcpy(payload, &n, 2);
  memcpy(payload + 2, data, count);
  LogRecord(line, tag, payload, 2 + count);
}

// A serial driver call. The port is opened for overlapped I/O, so each call
// waits for its own completion; the error code, or 0.
DWORD PortControl(HANDLE port, DWORD code, const void* in, DWORD inSize, void* out = nullptr, DWORD outSize = 0) {
  thread_local HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = done;
  DWORD count = 0;
  BOOL ok = DeviceIoControl(port, code, const_cast<void*>(in), inSize, out, outSize, &count, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(port, &overlapped, &count, TRUE);
  return ok ? 0 : GetLastError();
}

// Logs the first failure of a kind on a line until it works again.
void ReportFailure(ComLine* line, uint32_t* reported, const char* what, DWORD error) {
  if (*reported) return;
  *reported = 1;
  char text[256];
  LogInitMessage("COM%u: %s failed (error %lu): %s\n", line->portNumber, what, error,
                 SystemErrorReason(error, text, sizeof text));
}

void SetModemControls(ComLine* line, uint16_t modem) {
  char log[3] = {modem & MODEM_RTS ? 'Y' : 'N', '-', 0};
  if (!(line->flow & FLOW_CTS)) {
    // With the CTS handshake DTR is the driver's.
    log[1] = modem & MODEM_DTR ? 'Y' : 'N';
    PortControl(line->port, modem & MODEM_DTR ? IOCTL_SERIAL_SET_DTR : IOCTL_SERIAL_CLR_DTR, nullptr, 0);
  }
  PortControl(line->port, modem & MODEM_RTS ? IOCTL_SERIAL_SET_RTS : IOCTL_SERIAL_CLR_RTS, nullptr, 0);
  LogText(line, LOG_MODEM, log);
}

void SetSpeed(ComLine* line) {
  SERIAL_BAUD_RATE rate = {BoardReadLong(HeaderField(line->output, offsetof(ChannelHeader, lineSpeed)))};
  LogRecord(line, LOG_SPEED, &rate.BaudRate, 4);
  PortControl(line->port, IOCTL_SERIAL_SET_BAUD_RATE, &rate, sizeof rate);
}

bool ComSetLineControl(ComLine* line, uint16_t word) {
  LineParameters p = DecodeLineParameters(word);
  SerialLineControl c = SerialLineControlOf(p);
  char log[3];
  LineControlLogText(p, log);
  LogRecord(line, LOG_LINE_CONTROL, log, 3);
  SERIAL_LINE_CONTROL control = {c.stopBits, c.parity, c.wordLength};
  return PortControl(line->port, IOCTL_SERIAL_SET_LINE_CONTROL, &control, sizeof control) == 0;
}

void SetBreak(ComLine* line, bool on) {
  LogText(line, LOG_BREAK, on ? "Y" : "N");
  PortControl(line->port, on ? IOCTL_SERIAL_SET_BREAK_ON : IOCTL_SERIAL_SET_BREAK_OFF, nullptr, 0);
}

// The port's modem status as the channel's; false when the driver could not say.
bool QueryModemStatus(ComLine* line, uint16_t* status) {
  ULONG msr = 0;
  if (PortControl(line->port, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, &msr, sizeof msr) != 0) return false;
  *status = ModemStatusOfMsr(static_cast<uint8_t>(msr));
  return true;
}

void ReportModemStatus(ComLine* line, uint16_t status) {
  BoardWriteWord(HeaderField(line->input, offsetof(ChannelHeader, modem)), status);
  PostEvent(line->unit, EVENT_LINE_STATUS, status);
}

// ---- Transmission (transmit thread) ----

void CALLBACK ComTransmitDone(DWORD error, DWORD count, OVERLAPPED* overlapped);

void StartWrite(ComLine* line) {
  line->transmitting = 1;
  if (!WriteFileEx(line->port, line->txBuffer + line->txDone, line->txCount - line->txDone, &line->txOverlapped,
                   ComTransmitDone)) {
    ReportFailure(line, &line->writeFailing, "write", GetLastError());
    line->writeRetry = 1;
  }
}

// The next piece of output, or the line goes idle.
void TransmitNext(ComLine* line) {
  uint32_t n = ChannelRead(line->output, line->txBuffer, line->txSize);
  // An empty record too: the log shows where the line went idle.
  LogData(line, LOG_TRANSMITTED, line->txBuffer, n);
  if (n == 0) {
    line->transmitting = 0;
    return;
  }
  line->txDone = 0;
  line->txCount = n;
  StartWrite(line);
}

void CALLBACK ComStartTransmit(ULONG_PTR parameter) {
  ComLine* line = reinterpret_cast<ComLine*>(parameter);
  if (!line->transmitting) TransmitNext(line);  // else the write in flight goes on by itself
}

void CALLBACK ComTransmitDone(DWORD error, DWORD count, OVERLAPPED* overlapped) {
  ComLine* line = CONTAINING_RECORD(overlapped, ComLine, txOverlapped);
  line->txDone += count;
  if (error == 0 && line->txDone >= line->txCount) {
    line->writeFailing = 0;
    TransmitNext(line);
    return;
  }
  // Nothing is dropped: the rest goes out again after a pause.
  ReportFailure(line, &line->writeFailing, "write", error ? error : ERROR_WRITE_FAULT);
  line->writeRetry = 1;
}

template <typename F>
void ForEachLine(F f) {
  for (Unit* unit = gCom->controller->units; unit; unit = unit->next) f(LineOf(unit));
}

DWORD WINAPI ComIoThread(void*) {
  for (;;) {
    bool retry = false;
    ForEachLine([&](ComLine* line) { retry = retry || line->writeRetry; });
    if (WaitForSingleObjectEx(gCom->transmitEvent, retry ? RETRY_MS : INFINITE, TRUE) != WAIT_TIMEOUT) continue;
    ForEachLine([](ComLine* line) {
      if (!line->writeRetry) return;
      line->writeRetry = 0;
      StartWrite(line);
    });
  }
}

// ---- Reception (receive thread) ----

const ComInput kComInput = {
    nullptr,
    [](void* c) { return ChannelFreeSpace(static_cast<ComLine*>(c)->input); },
    [](void* c, const uint8_t* data, uint32_t count, uint32_t* taken) {
      return ChannelWrite(static_cast<ComLine*>(c)->input, data, count, taken);
    },
    [](void* c, uint8_t character, uint8_t status, uint32_t* taken) {
      return ChannelPutChar(static_cast<ComLine*>(c)->input, character, status, taken);
    },
    [](void* c, uint16_t status) { ReportModemStatus(static_cast<ComLine*>(c), status); },
    [](void* c, const uint8_t* data, uint32_t count, bool escapeLiteral) {
      ComLine* line = static_cast<ComLine*>(c);
      if (escapeLiteral) LogRecord(line, LOG_RECEIVED, &COM_ESCAPE, 1);
      else LogData(line, LOG_RECEIVED, data, count);
    },
};

ComInput InputOf(ComLine* line) {
  ComInput input = kComInput;
  input.context = line;
  return input;
}

void CALLBACK ComReadDone(DWORD error, DWORD count, OVERLAPPED* overlapped);

void StartRead(ComLine* line) {
  line->reading = 1;
  if (!ReadFileEx(line->port, line->rxBuffer, line->rxSize, &line->rxOverlapped, ComReadDone)) {
    // Tried again at the next tick: reception never stops for good.
    line->reading = 0;
    line->readRetry = 1;
    ReportFailure(line, &line->readFailing, "read", GetLastError());
  }
}

void ComProcessReceive(ComLine* line) {
  ComInput input = InputOf(line);
  if (ComReceiveProcess(&line->rx, &input)) StartRead(line);
  // Otherwise the input channel is full: reception waits for LINE_INPUT.
}

void CALLBACK ComReadDone(DWORD error, DWORD count, OVERLAPPED* overlapped) {
  ComLine* line = CONTAINING_RECORD(overlapped, ComLine, rxOverlapped);
  line->reading = 0;
  line->rx.bytesRead = count;
  line->rx.processed = 0;
  if (error != 0 && count == 0) {
    ReportFailure(line, &line->readFailing, "read", error);
    line->readRetry = 1;
    return;
  }
  line->readFailing = 0;
  ComProcessReceive(line);
}

void CALLBACK ComStartReceive(ULONG_PTR parameter) {
  ComLine* line = reinterpret_cast<ComLine*>(parameter);
  ComInput input = InputOf(line);
  ComReceiveRelease(&line->rx, &input);
  if (!line->reading && !line->readRetry) ComProcessReceive(line);
}

void CALLBACK ComResetReceive(ULONG_PTR parameter) { ComReceiveReset(&reinterpret_cast<ComLine*>(parameter)->rx); }

void CALLBACK ComResetAndStartReceive(ULONG_PTR parameter) {
  ComResetReceive(parameter);
  ComStartReceive(parameter);
}

void RetryRead(ComLine* line) {
  if (!line->readRetry) return;
  line->readRetry = 0;
  StartRead(line);
}

void PollModem(ComLine* line) {
  uint16_t status;
  // A failed query keeps the last status.
  if (!line->rx.modemPolling || !QueryModemStatus(line, &status) || status == line->rx.lastModem) return;
  ReportModemStatus(line, status);
  line->rx.lastModem = status;
}

DWORD WINAPI ComModemThread(void*) {
  // Polling begins with the first receive start, queued by the first reset.
  // Every wake polls the modem status, not only the time-out: while reads
  // complete more often than that the wait never times out. Failed reads
  // are tried again on the time-out only, so that a read failing at once
  // cannot keep the thread spinning.
  DWORD wait = INFINITE;
  for (;;) {
    DWORD result = WaitForSingleObjectEx(gCom->receiveEvent, wait, TRUE);
    if (result != WAIT_IO_COMPLETION && result != WAIT_TIMEOUT) return 0;
    wait = POLL_MS;
    if (result == WAIT_TIMEOUT) ForEachLine(RetryRead);
    ForEachLine(PollModem);
  }
}

// ---- The device type ----

void StartComThreads(Controller* controller) {
  gCom = AllocateRecord<ComController>();
  gCom->controller = controller;
  controller->privateRecord = gCom;
  gCom->receiveEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  gCom->transmitEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DWORD id;
  if (gCom->receiveEvent && gCom->transmitEvent) {
    gCom->receiveThread = CreateThread(nullptr, THREAD_STACK, ComModemThread, nullptr, 0, &id);
    gCom->transmitThread = CreateThread(nullptr, THREAD_STACK, ComIoThread, nullptr, 0, &id);
  }
  if (!gCom->receiveThread || !gCom->transmitThread) FatalExit("Task creation error: %lu", GetLastError());
  SetThreadPriority(gCom->receiveThread, THREAD_PRIORITY_TIME_CRITICAL);
  SetThreadPriority(gCom->transmitThread, THREAD_PRIORITY_TIME_CRITICAL);
}

[[noreturn]] void PortError(const char* format, const ComLine* line, DWORD error) {
  char text[512];
  ConfigError(format, SkipDevicePrefix(line->path), error, SystemErrorReason(error, text, sizeof text));
}

Unit* ComCreate(DeviceType* type) {
  ComLine* line = AllocateRecord<ComLine>();
  line->port = INVALID_HANDLE_VALUE;
  line->rxSize = 64;
  line->txSize = 62;
  line->rx.modemPolling = 1;
  line->rx.statuses = 1;
  const char* portPosition = nullptr;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (GetOptionU16("PORT", name, value, &line->portNumber, 10, 1, 256)) {
      portPosition = CurrentOptionPosition();
      continue;
    }
    if (GetOptionU32("TIMEOUT", name, value, &line->timeout, 10, 0, 1000)) continue;
    if (GetFlowOption(name, value, &line->flow)) continue;
    if (GetBoolOption("LOGGING", name, value, &line->logging)) continue;
    if (GetBoolOption("STATUSES", name, value, &line->rx.statuses)) continue;
    if (GetBoolOption("OVERRUN", name, value, &line->rx.overrun)) continue;
    if (GetBoolOption("RIPOLLING", name, value, &line->rx.modemPolling)) continue;
    if (GetOptionU32("TXBUFF", name, value, &line->txSize, 10, 1, 1024)) continue;
    if (GetOptionU32("RXBUFF", name, value, &line->rxSize, 10, 1, 1024)) continue;
    InvalidOption();
  }
  if (!portPosition) ConfigError("Device requires port number (/Port:n)");
  SetErrorPosition(portPosition);
  char device[8];
  snprintf(device, sizeof device, "COM%u", line->portNumber);
  line->path = MakeDevicePath(device);

  if (!type->controllers) StartComThreads(CreateController(type, nullptr));
  Unit* unit = CreateUnit(type->controllers, line->portNumber, nullptr);
  unit->privateRecord = line;
  line->unit = unit;

  line->port = CreateFileA(line->path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
  if (line->port == INVALID_HANDLE_VALUE) PortError("Unable to open %s (error %lu): %s", line, GetLastError());
  if (line->rx.statuses) {
    UCHAR escape = COM_ESCAPE;
    DWORD error = PortControl(line->port, IOCTL_SERIAL_LSRMST_INSERT, &escape, sizeof escape);
    if (error) PortError("/Statuses:On failed on %s (error %lu): %s", line, error);
  }

  SERIAL_HANDFLOW flow = {};
  PortControl(line->port, IOCTL_SERIAL_GET_HANDFLOW, nullptr, 0, &flow, sizeof flow);
  flow.ControlHandShake = line->flow & FLOW_CTS ? SERIAL_CTS_HANDSHAKE | SERIAL_DTR_HANDSHAKE : 0;
  flow.FlowReplace = line->flow & FLOW_XON ? SERIAL_AUTO_TRANSMIT | SERIAL_AUTO_RECEIVE : 0;
  const char flowLog[2] = {line->flow & FLOW_XON ? 'Y' : 'N', line->flow & FLOW_CTS ? 'Y' : 'N'};
  LogRecord(line, LOG_FLOW, flowLog, 2);
  PortControl(line->port, IOCTL_SERIAL_SET_HANDFLOW, &flow, sizeof flow);

  // With a TIMEOUT a read ends when its buffer is full or the line is quiet
  // that long; without, it returns what is there, or the first byte to come.
  SERIAL_TIMEOUTS timeouts = {};
  if (line->timeout) {
    timeouts.ReadIntervalTimeout = line->timeout;
  } else {
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = MAXDWORD - 1;
  }
  PortControl(line->port, IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof timeouts);
  SetBreak(line, false);

  line->rxBuffer = static_cast<uint8_t*>(Allocate(line->rxSize));
  line->txBuffer = static_cast<uint8_t*>(Allocate(line->txSize));
  line->rx.buffer = line->rxBuffer;
  SetErrorPosition(nullptr);
  return unit;
}

void ComStart(Unit* unit) {
  ComLine* line = LineOf(unit);
  line->input = OpenCharChannel(unit, BoardReadLong(FarAdd(unit->deviceBlock, DEVICE_BLOCK_INPUT_CHANNEL)));
  line->output = OpenCharChannel(unit, BoardReadLong(FarAdd(unit->deviceBlock, DEVICE_BLOCK_OUTPUT_CHANNEL)));
  ChannelSetPaired(line->output, line->input);
  SetModemControls(line, BoardReadWord(HeaderField(line->output, offsetof(ChannelHeader, modem))));
  SetSpeed(line);
  ComSetLineControl(line, BoardReadWord(HeaderField(line->output, offsetof(ChannelHeader, lineParameters))));
  uint16_t status;
  if (QueryModemStatus(line, &status)) BoardWriteWord(HeaderField(line->input, offsetof(ChannelHeader, modem)), status);
  BindRequestThread(&gComRequestThread, unit, 1);
}

uint32_t ComRequest(Unit* unit, UnitRequest* request) {
  ComLine* line = LineOf(unit);
  ULONG_PTR parameter = reinterpret_cast<ULONG_PTR>(line);
  switch (request->code) {
    case REQUEST_LINE_OUTPUT:
      QueueUserAPC(ComStartTransmit, gCom->transmitThread, parameter);
      break;
    case REQUEST_LINE_INPUT:
      QueueUserAPC(ComStartReceive, gCom->receiveThread, parameter);
      break;
    case REQUEST_LINE_MODEM:
      SetModemControls(line, static_cast<uint16_t>(request->argument));
      break;
    case REQUEST_LINE_BREAK:
      SetBreak(line, request->argument != 0);
      break;
    case REQUEST_LINE_MODE:
      ChannelSetMode(line->output, request->argument);
      if (request->argument == 0) QueueUserAPC(ComStartReceive, gCom->receiveThread, parameter);
      break;
    case REQUEST_LINE_PARAMS:
      SetSpeed(line);
      ComSetLineControl(line, BoardReadWord(HeaderField(line->output, offsetof(ChannelHeader, lineParameters))));
      break;
    default:
      break;
  }
  return 0;
}

void ComReset(Controller* controller) {
  // The receive thread drops the unhandled input itself, between its reads.
  PAPCFUNC reset = gCom->resetDone ? ComResetReceive : ComResetAndStartReceive;
  for (Unit* unit = controller->units; unit; unit = unit->next) {
    QueueUserAPC(reset, gCom->receiveThread, reinterpret_cast<ULONG_PTR>(LineOf(unit)));
  }
  gCom->resetDone = 1;
}

}  // namespace

DeviceType gComType = {"COM", DEVICE_KIND_CHARACTER, nullptr, ComCreate, ComStart, ComRequest,
                       ComReset, nullptr, nullptr};
