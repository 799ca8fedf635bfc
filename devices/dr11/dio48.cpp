// The DIO48 device type.
//
//   Dio48Create        first line: the two libraries, the card list, the
//                      controller; each line: a unit on one card
//   Dio48Start         the done-word mode; the change thread once
//   Dio48Request       CSR and data-buffer requests on the card's ports
//   Dio48Reset         bus reset of every card
//   Dio48Delete        stops the change thread before the first unit goes;
//                      the records stay
//   Dio48ChangeThread  input changes -> request events and data words
//
// The libraries are loaded afresh with the type's first line, so a later
// configuration meets the service as it is then. They stay loaded after the
// last unit went, as the records stay: a request the exit path stopped
// waiting for may still be using them.
#include "devices/dr11/dio48.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"
#include "core/log/initmsg.h"
#include "core/util/memory.h"
#include "evtlatch/evtlatch.h"

namespace {

constexpr uint32_t DEFAULT_DLL_VERSION = 0x11;
constexpr uint32_t DEFAULT_SYS_VERSION = 0x14;
constexpr SIZE_T CHANGE_THREAD_STACK = 1024;
constexpr DWORD STOP_WAIT_MS = 2000;
constexpr DWORD ABORT_RETRY_MS = 100;  // an abort may come before the thread's request is queued
// After a failed wait for changes (the service gone, or an abort from
// elsewhere), so that a time-critical thread does not spin on a dead device.
constexpr DWORD FAILED_WAIT_PAUSE_MS = 50;

extern "C" {
typedef uint16_t(__cdecl* InPortCall)(uint32_t port);
typedef uint8_t(__cdecl* InPortBCall)(uint32_t port);
typedef void(__cdecl* OutPortCall)(uint32_t port, uint16_t value);
typedef void(__cdecl* OutPortBCall)(uint32_t port, uint8_t value);
}

// The functions of the two libraries, bound on the type's first line.
struct Dio48Library {
  HMODULE evtlatch, acces;
  EvlGetMaxCardsCall getMaxCards;
  EvlGetCardsCall getCards;
  EvlGetDataCall getData;
  EvlGetLastDataCall getLastData;
  EvlAbortRequestCall abortRequest;
  InPortCall inPort;
  InPortBCall inPortB;
  OutPortCall outPort;
  OutPortBCall outPortB;
};

// The controller's private record.
struct Dio48Cards {
  HANDLE exitEvent;  // set by the change thread when it ends; null until it starts
  HANDLE stopEvent;  // set with the stop flag: ends the pause after a failed wait
  HANDLE thread;
  std::atomic<uint32_t> stop;
  uint32_t count;    // cards reported, at most EVL_MAX_CARDS
  CardList list;
};

struct Dio48Unit {
  Controller* controller;
  uint8_t controlShadow;  // last value written to the control port
  std::atomic<uint16_t> lastData;
  std::atomic<uint8_t> lastLines;
  uint8_t doneWordMode;
  uint32_t ioBase;
  std::atomic<bool> deleted;  // a late request leaves the quieted card alone
};

Dio48Library gLib;
// Above normal, as the other DR11 types: the PDP-11 waits on each register access.
RequestThread gDio48RequestThread = {0, 1, 1024, 0, nullptr, nullptr};

template <typename T>
bool Bind(HMODULE module, const char* name, T* out) {
  *out = reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  return *out != nullptr;
}

void Dio48FreeLibraries() {
  if (gLib.evtlatch) FreeLibrary(gLib.evtlatch);
  if (gLib.acces) FreeLibrary(gLib.acces);
  gLib = {};
}

void Dio48LoadLibraries() {
  Dio48FreeLibraries();
  gLib.evtlatch = LoadLibraryA("EVTLATCH.DLL");
  if (!gLib.evtlatch) ConfigError("Failed to load library EVTLATCH.DLL");
  if (!Bind(gLib.evtlatch, "EVL_GetMaxCards", &gLib.getMaxCards) ||
      !Bind(gLib.evtlatch, "EVL_GetCards", &gLib.getCards) || !Bind(gLib.evtlatch, "EVL_GetData", &gLib.getData) ||
      !Bind(gLib.evtlatch, "EVL_GetLastData", &gLib.getLastData) ||
      !Bind(gLib.evtlatch, "EVL_AbortRequest", &gLib.abortRequest)) {
    ConfigError("Failed to initialize library functions in EVTLATCH.DLL");
  }
  gLib.acces = LoadLibraryA("ACCES32.DLL");
  if (!gLib.acces) ConfigError("Failed to load library ACCES32.DLL");
  if (!Bind(gLib.acces, "InPort", &gLib.inPort) || !Bind(gLib.acces, "InPortB", &gLib.inPortB) ||
      !Bind(gLib.acces, "OutPort", &gLib.outPort) || !Bind(gLib.acces, "OutPortB", &gLib.outPortB)) {
    ConfigError("Failed to initialize library functions in ACCES32.DLL");
  }
}

// The card list, read for the type's first line with the libraries.
std::unique_ptr<Dio48Cards> Dio48ReadCards() {
  Dio48LoadLibraries();
  if (gLib.getMaxCards() == 0) ConfigError("Driver says no boards are installed in the system");
  std::unique_ptr<Dio48Cards> cards(new Dio48Cards());
  if (!gLib.getCards(&cards->list)) ConfigError("Driver won't respond to request for card information");
  if (cards->list.count == 0) ConfigError("Driver returned invalid number of cards: %lu", 0ul);
  // The list holds EVL_MAX_CARDS entries whatever count the driver gives.
  cards->count = cards->list.count < EVL_MAX_CARDS ? cards->list.count : EVL_MAX_CARDS;
  return cards;
}

// The controller is made once the first line's options are good, so that
// a line that stops with an error leaves none without units.
Unit* Dio48Create(DeviceType* type) {
  Controller* controller = type->controllers;
  std::unique_ptr<Dio48Cards> fresh;
  if (!controller) fresh = Dio48ReadCards();
  Dio48Cards* cards = controller ? static_cast<Dio48Cards*>(controller->privateRecord) : fresh.get();
  // The card number is checked whole: cut to 16 bits first, 65538 would
  // pass as card 2.
  uint32_t card = 0;
  uint32_t dllVersion = DEFAULT_DLL_VERSION, sysVersion = DEFAULT_SYS_VERSION;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (GetOptionU32("UNIT", name, value, &card, 10, 0, 0)) {
      if (card > cards->count - 1) {
        if (cards->count == 1) ConfigError("Only /Unit:0 was reported by the driver");
        ConfigError("Unit number must be from 0 to %u", cards->count - 1);
      }
      continue;
    }
    if (GetOptionU32("DLLVERSION", name, value, &dllVersion, 16, 0, 0)) continue;
    if (GetOptionU32("SYSVERSION", name, value, &sysVersion, 16, 0, 0)) continue;
    InvalidOption();
  }
  if (!controller) {
    controller = CreateController(type, nullptr);
    controller->privateRecord = fresh.release();
  }
  Unit* unit = CreateUnit(controller, static_cast<uint16_t>(card), nullptr);
  const EvlCardEntry& entry = cards->list.cards[card];
  Dio48Unit* dio = new Dio48Unit();
  dio->controller = controller;
  dio->ioBase = entry.ioBase;
  unit->privateRecord = dio;
  LogInitMessage("Starting %s %u/%u (Addr:%lX IRQ:%u PCI:%u)\n", type->name, card, cards->count - 1,
                 static_cast<unsigned long>(entry.ioBase), entry.irq, entry.pciLocation);
  if (cards->list.libraryVersion != dllVersion) {
    ConfigError("The DLL version is %x and I expected %x. Use /DLLVersion:%x to override.",
                cards->list.libraryVersion, dllVersion, cards->list.libraryVersion);
  }
  if (cards->list.driverVersion != sysVersion) {
    ConfigError("The SYS version is %x and I expected %x. Use /SYSVersion:%x to override.",
                cards->list.driverVersion, sysVersion, cards->list.driverVersion);
  }
  gLib.outPortB(dio->ioBase + DIO48_PORT_MODE_A, 0x89);
  gLib.outPortB(dio->ioBase + DIO48_PORT_MODE_B, 0x92);
  return unit;
}

DWORD WINAPI Dio48ChangeThread(void* argument) {
  Controller* controller = static_cast<Controller*>(argument);
  Dio48Cards* cards = static_cast<Dio48Cards*>(controller->privateRecord);
  InterruptData data;
  while (!cards->stop.load()) {
    if (!gLib.getData(&data)) {
      WaitForSingleObject(cards->stopEvent, FAILED_WAIT_PAUSE_MS);
      continue;
    }
    for (Unit* unit = controller->units; unit; unit = unit->next) {
      if (unit->number >= EVL_MAX_CARDS || !(data.mask & (1u << unit->number))) continue;
      Dio48Unit* dio = static_cast<Dio48Unit*>(unit->privateRecord);
      const EvlDataEntry& entry = data.cards[unit->number];
      uint8_t lines = entry.status & 3;
      if (lines != dio->lastLines.load()) {
        PostEvent(unit, EVENT_DR11C_REQUEST, static_cast<uint32_t>(lines) << 16);
        dio->lastLines = lines;
      }
      if (dio->doneWordMode == 0) {
        uint16_t word = static_cast<uint16_t>(entry.dataLow | entry.dataHigh << 8);
        if (word != dio->lastData.load()) {
          BoardWriteWord(FarAdd(unit->deviceBlock, DIO48_BLOCK_DATA), word);
          dio->lastData = word;
        }
      }
    }
  }
  SetEvent(cards->exitEvent);
  return 0;
}

void Dio48Start(Unit* unit) {
  Dio48Unit* dio = static_cast<Dio48Unit*>(unit->privateRecord);
  Dio48Cards* cards = static_cast<Dio48Cards*>(dio->controller->privateRecord);
  dio->doneWordMode = BoardReadByte(FarAdd(unit->deviceBlock, DIO48_BLOCK_MODE));
  BoardWriteByte(FarAdd(unit->deviceBlock, DIO48_BLOCK_RESERVED), 0);
  if (!cards->thread) {
    // The exit event first: the thread sets it when it ends.
    cards->exitEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!cards->exitEvent) FatalExit("Can't create PCIDIO48 exit event: %08lX", GetLastError());
    cards->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!cards->stopEvent) FatalExit("Can't create PCIDIO48 exit event: %08lX", GetLastError());
    cards->thread = CreateThread(nullptr, CHANGE_THREAD_STACK, Dio48ChangeThread, dio->controller,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!cards->thread) FatalExit("Can't create PCIDIO48 thread: %08lX", GetLastError());
    SetThreadPriority(cards->thread, THREAD_PRIORITY_TIME_CRITICAL);
  }
  BindRequestThread(&gDio48RequestThread, unit, 1);
}

void Dio48Pulse(Dio48Unit* dio, uint8_t bits) {
  gLib.outPortB(dio->ioBase + DIO48_PORT_CONTROL, dio->controlShadow | bits);
  gLib.outPortB(dio->ioBase + DIO48_PORT_CONTROL, dio->controlShadow);
}

uint32_t Dio48Request(Unit* unit, UnitRequest* request) {
  Dio48Unit* dio = static_cast<Dio48Unit*>(unit->privateRecord);
  if (dio->deleted.load()) return 0;
  const uint32_t argument = request->argument;
  switch (request->code) {
    case REQUEST_DR11C_WRITE_CSR:
      dio->controlShadow = static_cast<uint8_t>((dio->controlShadow & 0xCF) | ((argument & 0x0F) << 4));
      gLib.outPortB(dio->ioBase + DIO48_PORT_CONTROL, dio->controlShadow);
      break;
    case REQUEST_DR11C_WRITE_DBR: {
      static const uint8_t PULSES[4] = {0, 0x8C, 0x84, 0x88};
      gLib.outPort(dio->ioBase + DIO48_PORT_OUTPUT, static_cast<uint16_t>(argument));
      uint8_t pulse = static_cast<uint8_t>(argument >> 16);
      if (pulse >= 1 && pulse <= 3) Dio48Pulse(dio, PULSES[pulse]);
      if (dio->doneWordMode) BoardWriteWord(FarAdd(unit->deviceBlock, DIO48_BLOCK_DONE), 1);
      break;
    }
    case REQUEST_DR11C_READ_DBR:
      gLib.outPortB(dio->ioBase + DIO48_PORT_CONTROL, dio->controlShadow | 0x40);
      if (dio->doneWordMode) {
        uint16_t word = gLib.inPort(dio->ioBase + DIO48_PORT_INPUT);
        gLib.outPortB(dio->ioBase + DIO48_PORT_CONTROL, dio->controlShadow);
        BoardWriteWord(FarAdd(unit->deviceBlock, DIO48_BLOCK_DATA), word);
        dio->lastData = word;
        BoardWriteWord(FarAdd(unit->deviceBlock, DIO48_BLOCK_DONE), 1);
      } else {
        gLib.outPortB(dio->ioBase + DIO48_PORT_CONTROL, dio->controlShadow);
      }
      break;
    default:  // READ_CSR among them: the board answers it itself
      break;
  }
  return 0;
}

void Dio48Reset(Controller* controller) {
  for (Unit* unit = controller->units; unit; unit = unit->next) {
    Dio48Unit* dio = static_cast<Dio48Unit*>(unit->privateRecord);
    const uint32_t base = dio->ioBase;
    gLib.outPort(base + DIO48_PORT_OUTPUT, 0);
    dio->controlShadow = 0;
    gLib.outPortB(base + DIO48_PORT_CONTROL, 0);
    gLib.outPortB(base + DIO48_PORT_MODE_A, 9);
    gLib.outPortB(base + DIO48_PORT_MODE_B, 0x12);
    gLib.outPortB(base + DIO48_PORT_CONTROL, 3);
    gLib.outPortB(base + DIO48_PORT_CONTROL, 0);
    gLib.outPortB(base + DIO48_PORT_INTERRUPT, dio->doneWordMode ? 0x3B : 0x23);
    PostEvent(unit, EVENT_DR11C_REQUEST, static_cast<uint32_t>(gLib.inPortB(base + DIO48_PORT_STATUS)) << 16);
    uint16_t word = gLib.inPort(base + DIO48_PORT_INPUT);
    BoardWriteWord(FarAdd(unit->deviceBlock, DIO48_BLOCK_DATA), word);
    dio->lastData = word;
  }
}

// Ends the change thread before any unit is freed (it walks the units):
// the abort is repeated, since one that comes before the thread's request
// is queued ends nothing. False when the thread did not end in time.
bool Dio48StopThread(Dio48Cards* cards) {
  if (!cards->thread) return true;
  cards->stop = 1;
  SetEvent(cards->stopEvent);
  bool ended = false;
  for (DWORD waited = 0; !ended && waited < STOP_WAIT_MS; waited += ABORT_RETRY_MS) {
    gLib.abortRequest();
    ended = WaitForSingleObject(cards->exitEvent, ABORT_RETRY_MS) == WAIT_OBJECT_0;
  }
  if (!ended) return false;
  WaitForSingleObject(cards->thread, INFINITE);
  CloseHandle(cards->thread);
  CloseHandle(cards->exitEvent);
  CloseHandle(cards->stopEvent);
  cards->thread = nullptr;
  cards->exitEvent = nullptr;
  cards->stopEvent = nullptr;
  return true;
}

// The unit's and the controller's records stay allocated until the process
// ends, and the libraries loaded: a request the exit path stopped waiting
// for may still reach them.
void Dio48Delete(Unit* unit) {
  Dio48Unit* dio = static_cast<Dio48Unit*>(unit->privateRecord);
  Controller* controller = dio->controller;
  Dio48Cards* cards = static_cast<Dio48Cards*>(controller->privateRecord);
  // A thread that would not end may still read the units: they stay linked.
  if (!Dio48StopThread(cards)) return;
  dio->deleted = true;
  gLib.outPortB(dio->ioBase + DIO48_PORT_CONTROL, 3);
  gLib.outPortB(dio->ioBase + DIO48_PORT_CONTROL, 0);
  gLib.outPort(dio->ioBase + DIO48_PORT_OUTPUT, 0);
  if (DeleteUnit(unit)) DeleteController(controller);
}

}  // namespace

DeviceType gDio48Type = {"DIO48", DEVICE_KIND_DR11C, nullptr, Dio48Create, Dio48Start, Dio48Request,
                         Dio48Reset, Dio48Delete, nullptr};
