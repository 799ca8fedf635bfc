// The DCI1100 family: four keywords, one implementation.
//
//   Dci11xxCreate        options, the card's four handles, its DMA buffer
//   Dci11xxStart         the three threads, the configuration, the status
//   Dci11xxRequest       requests 40-47: function bits, cycle, DMA, reset,
//                        output and input registers, status refresh
//   Dci11xxReset         bus reset: configuration, card reset, status
//   Dci11xxDelete        ends the threads, closes the card; the records stay
//   Dci11xxAttnThread    attention -> DR11W_ATTN
//   Dci11xxWriteThread,  a finished transfer -> DR11W_DONE (a read's bytes
//   Dci11xxReadThread    first copied into PDP-11 memory)
//
// The three named steps of the card's messages: dci_open (load the
// configuration), dci_reset (reset the card, load it again) and dci_updt
// (the device status into the device block).
//
// The status image and the state word are shared by the request thread
// and the three unit threads, so every change of them is one atomic
// read-modify-write. The PDP-11 side of a transfer (address and length) is
// checked against J11 memory before anything is copied in either
// direction; a transfer outside it ends at once as failed.
#include "devices/dr11/dci1100.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "core/board/boardaddress.h"
#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/bringup/identity.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "core/log/syserror.h"
#include "devices/dr11/dci11codes.h"

static_assert(sizeof(Dci11Config) == 8 && sizeof(Dci11Register) == 16 && sizeof(Dci11Buffer) == 8,
              "the card drivers' records");

namespace {

constexpr uint16_t STATE_CONFIGURED = 0x8000;
constexpr uint16_t STATE_RUNNING = 0x4000;
constexpr uint32_t DEFAULT_MINSIZE = 32768;  // words
constexpr uint32_t DEFAULT_TIMEOUT_MS = 500;
constexpr uint8_t DEFAULT_DIRECTION_MASK = 2, DEFAULT_DIRECTION_VALUE = 0;
constexpr uint32_t REGISTER_CYCLE_STATUS = 0x14;  // bit 14: the card takes a cycle
constexpr uint32_t REGISTER_CYCLE = 0x18;
constexpr SIZE_T THREAD_STACK = 1024;
constexpr DWORD EXIT_WAIT_MS = 5000;
constexpr DWORD ABORTED_PAUSE_MS = 10;
// Delete repeats its reset of attention this often: an attention wait that
// began after the first reset is ended by the next.
constexpr DWORD ATTN_RETRY_MS = 100;
constexpr char DEVICE_PREFIX[] = "\\\\.\\";

enum { EXIT_ATTENTION, EXIT_WRITE, EXIT_READ, EXIT_COUNT };

// The controller's private record.
struct Dci11Threads {
  Controller* controller;
  HANDLE attention, write, read;  // the threads
  HANDLE writeEvent, readEvent;   // manual reset: the transfer's completion
  HANDLE exits[EXIT_COUNT];       // automatic reset, set by each thread as it ends
};

struct Dci11Unit {
  HANDLE control;    // no sharing: register and status calls
  HANDLE attention;  // shared: the attention wait and its reset
  HANDLE read, write;  // shared, overlapped: the transfers
  OVERLAPPED writeTransfer, readTransfer;
  uint8_t* dmaBuffer;  // the card's common buffer, mapped below 4 GB
  Unit* unit;
  char deviceName[16];  // "\\.\div15"
  uint32_t bufferWords;
  uint32_t transferAddress, transferWords;
  uint32_t timeout;
  std::atomic<uint16_t> state;
  uint16_t port;
  std::atomic<uint16_t> image;
  uint16_t configuration;
  uint8_t directionMask, directionValue;
  bool configurationGiven, logging;
  std::atomic<bool> stop;
  // A transfer that the driver refused at its start: its error, for the
  // transfer thread, whose event the request thread then sets.
  std::atomic<DWORD> writeStartError, readStartError;
  // A transfer handed to the driver whose end its thread has not taken yet:
  // a reset ends the running state at once, but the transfer's OVERLAPPED
  // and the DMA buffer stay the driver's until then.
  std::atomic<bool> outstanding;
};

// One request thread for the units of all four keywords, above normal.
RequestThread gDci11xxThread = {0, 1, 512, 0, nullptr, nullptr};
constexpr uint32_t BIND_FLAG = 1;

// The keywords and the device each opens.
struct Dci11Keyword {
  DeviceType* type;
  const char* device;
};
const Dci11Keyword KEYWORDS[] = {
    {&gDci1100Type, "div"},
    {&gDci1110Type, "div"},
    {&gDci1109Type, "drv"},
    {&gDci1111Type, "drv"},
};

const Dci11Keyword& KeywordOf(const DeviceType* type) {
  for (const Dci11Keyword& keyword : KEYWORDS) {
    if (keyword.type == type) return keyword;
  }
  return KEYWORDS[0];
}

Dci11Unit* UnitRecord(Unit* unit) { return static_cast<Dci11Unit*>(unit->privateRecord); }
Dci11Threads* ThreadRecord(Unit* unit) { return static_cast<Dci11Threads*>(unit->controller->privateRecord); }

// image = (image AND keep) OR set, as one atomic step; the new image.
uint16_t ChangeImage(Dci11Unit* dci, uint16_t keep, uint16_t set) {
  uint16_t old = dci->image.load();
  uint16_t next;
  do {
    next = static_cast<uint16_t>((old & keep) | set);
  } while (!dci->image.compare_exchange_weak(old, next));
  return next;
}

bool Call(HANDLE handle, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
  DWORD bytes = 0;
  return DeviceIoControl(handle, code, const_cast<void*>(in), inSize, out, outSize, &bytes, nullptr) &&
         bytes >= outSize;
}

bool CallValue(HANDLE handle, DWORD code, uint32_t value) { return Call(handle, code, &value, sizeof value, nullptr, 0); }

bool ReadValue(HANDLE handle, DWORD code, uint32_t* value) { return Call(handle, code, nullptr, 0, value, sizeof *value); }

bool ReadCardRegister(Dci11Unit* dci, uint32_t offset, uint32_t* value) {
  const uint32_t in[3] = {0, offset, 4};
  return Call(dci->control, IOCTL_DCI11_READ_REGISTER, in, sizeof in, value, sizeof *value);
}

bool WriteCardRegister(Dci11Unit* dci, uint32_t offset, uint32_t value) {
  const Dci11Register in = {0, offset, 4, value};
  return Call(dci->control, IOCTL_DCI11_WRITE_REGISTER, &in, sizeof in, nullptr, 0);
}

// A call on an overlapped transfer handle, waited for; its result is not
// examined.
void SideCall(HANDLE handle, DWORD code, uint32_t value) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD bytes = 0;
  if (DeviceIoControl(handle, code, &value, sizeof value, nullptr, 0, &bytes, &overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    GetOverlappedResult(handle, &overlapped, &bytes, TRUE);
  }
  if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
}

[[noreturn]] void FatalWithError(const char* format, const char* subject, DWORD error) {
  char text[256];
  if (subject) FatalExit(format, subject, error, SystemErrorReason(error, text, sizeof text));
  FatalExit(format, error, SystemErrorReason(error, text, sizeof text));
}

// True when bytes at the PDP-11 address lie in J11 memory, which the
// window's 4 MB also bound.
bool InJ11Memory(uint32_t address, uint32_t bytes) {
  uint64_t size = gBoardIdentity.j11MemoryKb * 1024ull;
  if (size > BOARD_SPACE_SIZE) size = BOARD_SPACE_SIZE;
  return static_cast<uint64_t>(address) + bytes <= size;
}

void Dci11Open(Dci11Unit* dci) {
  const Dci11Config config = {dci->configuration, DCI11_CONFIG_KEY};
  if (!Call(dci->control, IOCTL_DCI11_LOAD_CONFIG, &config, sizeof config, nullptr, 0)) {
    FatalExit("DCI11xx - Failed to load configuration in dci_open");
  }
  dci->state.fetch_or(STATE_CONFIGURED);
}

// A unit thread sets its exit event before it ends the program: the exit
// path, which may run on that very thread, waits for the event in Delete.
[[noreturn]] void ThreadFatal(HANDLE exitEvent, const char* message) {
  if (exitEvent) SetEvent(exitEvent);
  FatalExit("%s", message);
}

// exitEvent: the calling unit thread's, or null on the request thread.
void Dci11Reset(Dci11Unit* dci, HANDLE exitEvent = nullptr) {
  if (!Call(dci->control, IOCTL_DCI11_RESET, nullptr, 0, nullptr, 0)) {
    ThreadFatal(exitEvent, "DCI11xx - Failed to reset device in dci_reset");
  }
  dci->state.fetch_and(static_cast<uint16_t>(~STATE_RUNNING));
  ChangeImage(dci, 0xFFFF, DCI11_IMAGE_READY);
  const Dci11Config config = {dci->configuration, DCI11_CONFIG_KEY};
  if (!Call(dci->control, IOCTL_DCI11_LOAD_CONFIG, &config, sizeof config, nullptr, 0)) {
    ThreadFatal(exitEvent, "DCI11xx - Failed to load configuration in dci_reset");
  }
}

void Dci11Update(Dci11Unit* dci) {
  uint32_t status = 0;
  if (!ReadValue(dci->control, IOCTL_DCI11_STATUS, &status)) {
    FatalExit("DCI11xx - Failed to read device status in dci_updt");
  }
  uint16_t image = ChangeImage(dci, 0xD1FF, static_cast<uint16_t>((status >> 7) & DCI11_IMAGE_STATUS));
  const FarPointer block = dci->unit->deviceBlock;
  BoardWriteWord(FarAdd(block, DCI11_BLOCK_STATUS13), static_cast<uint16_t>((status >> 13) & 1));
  BoardWriteWord(FarAdd(block, DCI11_BLOCK_STATUS), image);
  BoardWriteWord(FarAdd(block, DCI11_BLOCK_DONE), 1);
}

// The end of a transfer, on its thread (or on the request thread for one
// that never started): the error bit and a card reset when it failed, then
// ready again and DR11W_DONE with the words moved.
void Dci11EndTransfer(Dci11Unit* dci, bool read, bool ok, DWORD error, uint32_t bytesMoved) {
  Dci11Threads* threads = ThreadRecord(dci->unit);
  if (!ok) {
    ChangeImage(dci, 0xFFFF, DCI11_IMAGE_ERROR);
    if (dci->logging) {
      char text[256];
      BusLogPrintf(read ? "DCI11xx Read Error %d %s" : "DCI11xx Write Error %d %s", static_cast<int>(error),
                   SystemErrorReason(error, text, sizeof text));
    }
    Dci11Reset(dci, threads->exits[read ? EXIT_READ : EXIT_WRITE]);
  }
  ResetEvent(read ? threads->readEvent : threads->writeEvent);
  dci->state.fetch_and(static_cast<uint16_t>(~STATE_RUNNING));
  dci->outstanding = false;
  uint16_t image = ChangeImage(dci, 0xFFFF, DCI11_IMAGE_READY);
  PostEvent(dci->unit, EVENT_DR11W_DONE, image | (bytesMoved / 2) << 16);
}

// A transfer the PDP-11 cannot have: nothing moves, the card is not
// touched; it ends failed at once.
void Dci11RefuseTransfer(Dci11Unit* dci) {
  dci->state.fetch_and(static_cast<uint16_t>(~STATE_RUNNING));
  uint16_t image = ChangeImage(dci, 0xFFFF, DCI11_IMAGE_ERROR | DCI11_IMAGE_READY);
  PostEvent(dci->unit, EVENT_DR11W_DONE, image);
}

void Dci11StartTransfer(Dci11Unit* dci, uint32_t argument) {
  const FarPointer block = dci->unit->deviceBlock;
  ChangeImage(dci, static_cast<uint16_t>(~DCI11_IMAGE_ERROR), 0);
  const uint32_t words = 0x10000u - BoardReadWord(FarAdd(block, DCI11_BLOCK_WORD_COUNT));
  if (words > dci->bufferWords) FatalExit("DCI11xx - Transfer size greater than buffer size");
  dci->transferAddress = BoardReadLong(FarAdd(block, DCI11_BLOCK_ADDRESS));
  dci->transferWords = words;
  dci->state.fetch_or(STATE_RUNNING);
  ChangeImage(dci, static_cast<uint16_t>(~DCI11_IMAGE_READY), 0);
  const uint32_t bytes = words * 2;
  const bool toCard = ((argument & 0xFFFF) & dci->directionMask) == dci->directionValue;
  if (!InJ11Memory(dci->transferAddress, bytes)) {
    Dci11RefuseTransfer(dci);
    return;
  }
  Dci11Threads* threads = ThreadRecord(dci->unit);
  if (toCard) {
    if (!BoardReadMemory(J11_MEMORY_BASE | dci->transferAddress, dci->dmaBuffer, bytes)) {
      Dci11RefuseTransfer(dci);
      return;
    }
    dci->outstanding = true;
    if (!WriteFile(dci->write, dci->dmaBuffer, bytes, nullptr, &dci->writeTransfer) &&
        GetLastError() != ERROR_IO_PENDING) {
      dci->writeStartError = GetLastError();
      SetEvent(threads->writeEvent);
    }
    return;
  }
  dci->outstanding = true;
  if (!ReadFile(dci->read, dci->dmaBuffer, bytes, nullptr, &dci->readTransfer) &&
      GetLastError() != ERROR_IO_PENDING) {
    dci->readStartError = GetLastError();
    SetEvent(threads->readEvent);
  }
}

void Dci11Cycle(Dci11Unit* dci) {
  // The card takes the cycle once register 0x14 shows bit 14; a failed read
  // counts as not yet.
  while (dci->state.load() & STATE_RUNNING) {
    uint32_t value = 0;
    if (ReadCardRegister(dci, REGISTER_CYCLE_STATUS, &value) && (value & 0x4000)) break;
  }
  if (!WriteCardRegister(dci, REGISTER_CYCLE, ((dci->image.load() & DCI11_IMAGE_FUNCTION) | 0x40) >> 1)) {
    FatalExit("DCI11xx - Failed to set Cycle bit\n");
  }
}

uint32_t Dci11xxRequest(Unit* unit, UnitRequest* request) {
  Dci11Unit* dci = UnitRecord(unit);
  if (dci->stop.load()) return 0;  // a late request on a unit being deleted
  const uint32_t argument = request->argument;
  switch (request->code) {
    case REQUEST_DR11W_FUNCTION: {
      const uint16_t function = static_cast<uint16_t>((argument >> 16) & DCI11_IMAGE_FUNCTION);
      if (!CallValue(dci->control, IOCTL_DCI11_FUNCTION, static_cast<uint32_t>(function) << 7)) {
        FatalExit("DCI11xx - Failed to write function bits\n");
      }
      ChangeImage(dci, 0xEFF1, function);
      Dci11Update(dci);
      break;
    }
    case REQUEST_DR11W_CYCLE:
      if (dci->state.load() & STATE_RUNNING) Dci11Cycle(dci);
      break;
    case REQUEST_DR11W_DMA:
      // Also while the driver still holds a transfer that a reset ended.
      if ((dci->state.load() & STATE_RUNNING) || dci->outstanding.load()) break;
      Dci11StartTransfer(dci, argument);
      Dci11Update(dci);
      break;
    case REQUEST_DR11W_RESET:
      Dci11Reset(dci);
      Dci11Update(dci);
      break;
    case REQUEST_DR11W_RESET_NOSTATUS:
      Dci11Reset(dci);
      break;
    case REQUEST_DR11W_WRITE_OUT:
      if (!CallValue(dci->control, IOCTL_DCI11_WRITE_OUT, argument)) {
        FatalExit("DCI11xx - Failed to write output register");
      }
      break;
    case REQUEST_DR11W_READ_IN: {
      uint32_t value = 0;
      if (!ReadValue(dci->control, IOCTL_DCI11_READ_IN, &value)) FatalExit("DCI11xx - Failed to read input register");
      BoardWriteWord(FarAdd(unit->deviceBlock, DCI11_BLOCK_INPUT), static_cast<uint16_t>(value));
      BoardWriteWord(FarAdd(unit->deviceBlock, DCI11_BLOCK_DONE), 1);
      break;
    }
    case REQUEST_DR11W_UPDATE:
      Dci11Update(dci);
      break;
    default:
      break;
  }
  return 0;
}

DWORD WINAPI Dci11xxAttnThread(void* argument) {
  Unit* unit = static_cast<Unit*>(argument);
  Dci11Unit* dci = UnitRecord(unit);
  Dci11Threads* threads = ThreadRecord(unit);
  HANDLE exitEvent = threads->exits[EXIT_ATTENTION];
  if (!Call(dci->attention, IOCTL_DCI11_RESET_ATTN, nullptr, 0, nullptr, 0)) {
    ThreadFatal(exitEvent, "DCI11xx - Failed to reset ATTN");
  }
  while (!dci->stop.load()) {
    const uint32_t zero = 0;
    if (!Call(dci->attention, IOCTL_DCI11_WAIT_ATTN, &zero, sizeof zero, nullptr, 0)) {
      const DWORD error = GetLastError();
      if (dci->stop.load()) break;
      if (error == ERROR_OPERATION_ABORTED) {
        Sleep(ABORTED_PAUSE_MS);
        continue;
      }
      SetEvent(exitEvent);
      FatalWithError("DCI11xx - wait for Attn call failed (error %lu): %s", nullptr, error);
    }
    if (dci->stop.load()) break;
    uint32_t status = 0;
    if (!ReadValue(dci->control, IOCTL_DCI11_STATUS, &status)) {
      ThreadFatal(exitEvent, "DCI11xx - Failed to read device status in Attn thread");
    }
    uint16_t image = ChangeImage(dci, 0xF1FF,
                                 static_cast<uint16_t>(((status >> 7) & DCI11_IMAGE_STATUS) | DCI11_IMAGE_ATTENTION));
    PostEvent(unit, EVENT_DR11W_ATTN, image);
    if (!Call(dci->attention, IOCTL_DCI11_RESET_ATTN, nullptr, 0, nullptr, 0)) {
      ThreadFatal(exitEvent, "DCI11xx - Failed to reset ATTN");
    }
  }
  CloseHandle(dci->attention);
  dci->attention = INVALID_HANDLE_VALUE;
  SetEvent(exitEvent);
  return 0;
}

// A transfer still out when its thread stops is cancelled and waited for,
// and what it brought is dropped: the unit is going, and nothing may reach
// PDP-11 memory or the board any more. Then the handle closes.
void Dci11DropTransfer(HANDLE handle, OVERLAPPED* overlapped, HANDLE event) {
  ResetEvent(event);
  if (!HasOverlappedIoCompleted(overlapped)) {
    CancelIoEx(handle, overlapped);
    WaitForSingleObject(event, EXIT_WAIT_MS);
  }
  CloseHandle(handle);
}

void Dci11TransferLoop(Unit* unit, bool read) {
  Dci11Unit* dci = UnitRecord(unit);
  Dci11Threads* threads = ThreadRecord(unit);
  HANDLE handle = read ? dci->read : dci->write;
  OVERLAPPED* overlapped = read ? &dci->readTransfer : &dci->writeTransfer;
  HANDLE event = read ? threads->readEvent : threads->writeEvent;
  std::atomic<DWORD>& startError = read ? dci->readStartError : dci->writeStartError;
  SideCall(handle, IOCTL_DCI11_TIMEOUT, dci->timeout);
  if (read) {
    SideCall(handle, IOCTL_DCI11_READ_SIDE, 0);
  } else {
    SideCall(handle, IOCTL_DCI11_WRITE_SIDE, BoardReadByte(FarAdd(unit->deviceBlock, DCI11_BLOCK_WRITE_SIDE)) ? 2 : 0);
  }
  while (!dci->stop.load()) {
    WaitForSingleObject(event, INFINITE);
    if (dci->stop.load()) break;
    DWORD moved = 0, error = startError.exchange(0);
    bool ok = false;
    if (!error) {
      ok = GetOverlappedResult(handle, overlapped, &moved, TRUE) != 0;
      if (!ok) error = GetLastError();
    }
    if (ok && read) {
      // The bytes the card delivered, no more; the range was checked when
      // the transfer started and the card gives at most what was asked.
      if (moved > dci->transferWords * 2) moved = dci->transferWords * 2;
      if (!InJ11Memory(dci->transferAddress, moved) ||
          !BoardWriteMemory(J11_MEMORY_BASE | dci->transferAddress, dci->dmaBuffer, moved)) {
        ok = false;
        error = ERROR_INVALID_ADDRESS;
        moved = 0;
      }
    }
    Dci11EndTransfer(dci, read, ok, error, ok ? moved : 0);
  }
  Dci11DropTransfer(handle, overlapped, event);
  if (read) {
    dci->read = INVALID_HANDLE_VALUE;
  } else {
    dci->write = INVALID_HANDLE_VALUE;
  }
  SetEvent(threads->exits[read ? EXIT_READ : EXIT_WRITE]);
}

DWORD WINAPI Dci11xxWriteThread(void* argument) {
  Dci11TransferLoop(static_cast<Unit*>(argument), false);
  return 0;
}

DWORD WINAPI Dci11xxReadThread(void* argument) {
  Dci11TransferLoop(static_cast<Unit*>(argument), true);
  return 0;
}

HANDLE OpenCard(Dci11Unit* dci, DWORD share, DWORD flags) {
  return CreateFileA(dci->deviceName, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

Unit* Dci11xxCreate(DeviceType* type) {
  uint16_t port = 65535, configuration = 0, direction = DEFAULT_DIRECTION_MASK << 8 | DEFAULT_DIRECTION_VALUE;
  uint32_t minSize = DEFAULT_MINSIZE, timeout = DEFAULT_TIMEOUT_MS, logging = 0;
  bool configurationGiven = false;
  const char* minSizePosition = nullptr;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (GetOptionU16("PORT", name, value, &port, 10, 0, 15)) continue;
    const char* position = CurrentOptionPosition();
    if (GetOptionU32("MINSIZE", name, value, &minSize, 10, 256, 65536)) {
      minSizePosition = position;
      continue;
    }
    if (GetOptionU32("TIMEOUT", name, value, &timeout, 10, 0, 0)) continue;
    if (GetOptionU16("CFG", name, value, &configuration, 16, 0, 0xFFFF)) {
      configurationGiven = true;
      continue;
    }
    if (GetOptionU16("DIRCMD", name, value, &direction, 16, 0, 0xFFFF)) continue;
    if (GetBoolOption("LOGGING", name, value, &logging)) continue;
    InvalidOption();
  }
  if (port == 65535) ConfigError("Device requires port number (/Port:n)");

  Dci11Unit* dci = new Dci11Unit();
  dci->control = dci->attention = dci->read = dci->write = INVALID_HANDLE_VALUE;
  snprintf(dci->deviceName, sizeof dci->deviceName, "%s%s%u", DEVICE_PREFIX, KeywordOf(type).device, port);
  dci->bufferWords = minSize;
  dci->timeout = timeout;
  dci->port = port;
  dci->configuration = configuration;
  dci->configurationGiven = configurationGiven;
  dci->directionMask = static_cast<uint8_t>(direction >> 8);
  dci->directionValue = static_cast<uint8_t>(direction);
  dci->logging = logging != 0;
  Controller* controller = CreateController(type, nullptr);
  Dci11Threads* threads = new Dci11Threads();
  threads->controller = controller;
  controller->privateRecord = threads;
  Unit* unit = CreateUnit(controller, port, nullptr);
  unit->privateRecord = dci;
  dci->unit = unit;

  const char* shortName = dci->deviceName + sizeof DEVICE_PREFIX - 1;
  char text[256];
  dci->control = OpenCard(dci, 0, 0);
  if (dci->control == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    ConfigError("Unable to open %s (error %lu): %s", shortName, error, SystemErrorReason(error, text, sizeof text));
  }
  dci->attention = OpenCard(dci, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  if (dci->attention == INVALID_HANDLE_VALUE) {
    FatalWithError("DCI11xx - Unable to open Attn handle %s (error %lu): %s", shortName, GetLastError());
  }
  dci->write = OpenCard(dci, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_OVERLAPPED);
  if (dci->write == INVALID_HANDLE_VALUE) {
    FatalWithError("DCI11xx - Unable to open %s Write Handle (error %lu): %s", shortName, GetLastError());
  }
  dci->read = OpenCard(dci, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_OVERLAPPED);
  if (dci->read == INVALID_HANDLE_VALUE) {
    FatalWithError("DCI11xx - Unable to open %s Read Handle (error %lu): %s", shortName, GetLastError());
  }

  Dci11Buffer buffer = {};
  if (!Call(dci->control, IOCTL_DCI11_MAP_BUFFER, nullptr, 0, &buffer, sizeof buffer) || buffer.address == 0) {
    FatalExit("DCI11xx - Error attempting to map common DMA buffer");
  }
  dci->dmaBuffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(buffer.address));
  const uint32_t words = buffer.size / 2;
  if (words < minSize) {
    if (minSizePosition) SetErrorPosition(minSizePosition);
    ConfigError("DMA buffer size too small, NT driver size = %lu User size = %lu", static_cast<unsigned long>(words),
                static_cast<unsigned long>(minSize));
  }
  dci->bufferWords = words;
  return unit;
}

HANDLE StartThread(LPTHREAD_START_ROUTINE body, Unit* unit, const char* failure) {
  HANDLE thread = CreateThread(nullptr, THREAD_STACK, body, unit, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) FatalExit("%s", failure);
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  return thread;
}

HANDLE NewEvent(bool manualReset, const char* failure) {
  HANDLE event = CreateEventA(nullptr, manualReset, FALSE, nullptr);
  if (!event) FatalExit("%s", failure);
  return event;
}

void Dci11xxStart(Unit* unit) {
  Dci11Unit* dci = UnitRecord(unit);
  Dci11Threads* threads = ThreadRecord(unit);
  static const char ATTN_FAILURE[] = "DCI11xx - Failed to create ATTN Thread correctly\n";
  static const char WRITE_FAILURE[] = "DCI11xx - Failed to create Write Thread correctly\n";
  static const char READ_FAILURE[] = "DCI11xx - Failed to create Read Thread correctly\n";
  threads->exits[EXIT_ATTENTION] = NewEvent(false, ATTN_FAILURE);
  threads->attention = StartThread(Dci11xxAttnThread, unit, ATTN_FAILURE);
  threads->writeEvent = NewEvent(true, WRITE_FAILURE);
  dci->writeTransfer.hEvent = threads->writeEvent;
  threads->exits[EXIT_WRITE] = NewEvent(false, WRITE_FAILURE);
  threads->write = StartThread(Dci11xxWriteThread, unit, WRITE_FAILURE);
  threads->readEvent = NewEvent(true, READ_FAILURE);
  dci->readTransfer.hEvent = threads->readEvent;
  threads->exits[EXIT_READ] = NewEvent(false, READ_FAILURE);
  threads->read = StartThread(Dci11xxReadThread, unit, READ_FAILURE);

  if ((BoardReadByte(FarAdd(unit->deviceBlock, DCI11_BLOCK_OPTIONS)) & 1) && !dci->configurationGiven) {
    dci->configuration = 0x4000;
  }
  if (!(dci->state.load() & STATE_CONFIGURED)) Dci11Open(dci);
  Dci11Update(dci);
  BindRequestThread(&gDci11xxThread, unit, BIND_FLAG);
}

void Dci11xxReset(Controller* controller) {
  for (Unit* unit = controller->units; unit; unit = unit->next) {
    Dci11Unit* dci = UnitRecord(unit);
    if (!(dci->state.load() & STATE_CONFIGURED)) Dci11Open(dci);
    Dci11Reset(dci);
    Dci11Update(dci);
  }
}

void CloseIfOpen(HANDLE* handle) {
  if (*handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = INVALID_HANDLE_VALUE;
}

void CloseEvent(HANDLE* handle) {
  if (*handle) CloseHandle(*handle);
  *handle = nullptr;
}

// Ends the three threads: true when all have ended (or never started).
// Each sets its exit event as it ends, also before a fatal exit of its own,
// which may run this very walk. The control handle stays open until they
// have ended, since a transfer's end and an attention use it.
bool Dci11StopThreads(Dci11Unit* dci, Dci11Threads* threads) {
  dci->stop = true;
  if (dci->control == INVALID_HANDLE_VALUE) return true;
  if (!Call(dci->control, IOCTL_DCI11_RESET_ATTN, nullptr, 0, nullptr, 0)) {
    FatalExit("DCI11xx - Failed to reset ATTN in DCI11xx delete");
  }
  if (!threads->attention) return true;
  HANDLE waiting[EXIT_COUNT];
  DWORD count = 0;
  bool attentionEnded = false;
  for (DWORD waited = 0; !attentionEnded && waited < EXIT_WAIT_MS; waited += ATTN_RETRY_MS) {
    attentionEnded = WaitForSingleObject(threads->exits[EXIT_ATTENTION], ATTN_RETRY_MS) == WAIT_OBJECT_0;
    if (!attentionEnded) Call(dci->control, IOCTL_DCI11_RESET_ATTN, nullptr, 0, nullptr, 0);
  }
  if (!attentionEnded) waiting[count++] = threads->exits[EXIT_ATTENTION];
  waiting[count++] = threads->exits[EXIT_WRITE];
  waiting[count++] = threads->exits[EXIT_READ];
  SetEvent(threads->writeEvent);
  SetEvent(threads->readEvent);
  return WaitForMultipleObjects(count, waiting, TRUE, EXIT_WAIT_MS) == WAIT_OBJECT_0;
}

// The records stay until the process ends, as every deleted unit's do: a
// request the exit path stopped waiting for may still come, and leaves the
// card alone.
void Dci11xxDelete(Unit* unit) {
  Dci11Unit* dci = UnitRecord(unit);
  Dci11Threads* threads = ThreadRecord(unit);
  // Threads that would not end may still use the handles: they stay open.
  if (!Dci11StopThreads(dci, threads)) return;
  CloseIfOpen(&dci->control);
  CloseIfOpen(&dci->attention);
  CloseIfOpen(&dci->write);
  CloseIfOpen(&dci->read);
  for (HANDLE* handle : {&threads->attention, &threads->write, &threads->read, &threads->writeEvent,
                         &threads->readEvent, &threads->exits[0], &threads->exits[1], &threads->exits[2]}) {
    CloseEvent(handle);
  }
  dci->state = 0;
  Controller* controller = unit->controller;
  if (DeleteUnit(unit)) DeleteController(controller);
}

}  // namespace

DeviceType gDci1100Type = {"DCI1100", DEVICE_KIND_DR11W, nullptr, Dci11xxCreate, Dci11xxStart, Dci11xxRequest,
                           Dci11xxReset, Dci11xxDelete, nullptr};
DeviceType gDci1110Type = {"DCI1110", DEVICE_KIND_DR11W, nullptr, Dci11xxCreate, Dci11xxStart, Dci11xxRequest,
                           Dci11xxReset, Dci11xxDelete, nullptr};
DeviceType gDci1109Type = {"DCI1109", DEVICE_KIND_DR11W, nullptr, Dci11xxCreate, Dci11xxStart, Dci11xxRequest,
                           Dci11xxReset, Dci11xxDelete, nullptr};
DeviceType gDci1111Type = {"DCI1111", DEVICE_KIND_DR11W, nullptr, Dci11xxCreate, Dci11xxStart, Dci11xxRequest,
                           Dci11xxReset, Dci11xxDelete, nullptr};
