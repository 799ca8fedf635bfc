// The CPU device type.
//
//   CpuCreate   the line takes no options; one controller, unit 0
//   CpuStart    PROM and EEPROM images into board memory; request thread
//   CpuRequest  bus log, run state, automatic shutdown, bus reset, time
//   CpuDelete   changed PROM and EEPROM images back into their files
#include "core/cpu/cpudevice.h"

#include <windows.h>

#include "core/board/boardmemory.h"
#include "core/bringup/devicepass.h"
#include "core/board/buslogmemory.h"
#include "core/board/memoryfiles.h"
#include "core/board/packets.h"
#include "core/config/options.h"
#include "core/config/settings.h"
#include "core/cpu/cpublock.h"
#include "core/cpu/cputime.h"
#include "core/cpu/debuggerlink.h"
#include "core/cpu/imagefiles.h"
#include "core/cpu/runstate.h"
#include "core/framework/devicetable.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/hooks.h"
#include "core/program/exitstate.h"
#include "core/program/framemessages.h"
#include "core/program/programstate.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"

namespace {

Unit* CpuCreate(DeviceType* type);
void CpuStart(Unit* unit);
uint32_t CpuRequest(Unit* unit, UnitRequest* request);
void CpuDelete(Unit* unit);

// One shared record: priority normal, 512 stack words.
RequestThread gCpuThread = {0, 0, 512, 0, nullptr, nullptr};
constexpr uint32_t CPU_BIND_FLAG = 1;

// The files the images came from: they are written back there.
char* gPromPath;
char* gEepromPath;

FarPointer Field(size_t offset) { return CpuBlockField(gRun.controlBlock, offset); }
uint16_t Word(size_t offset) { return BoardReadWord(Field(offset)); }

Unit* CpuCreate(DeviceType* type) {
  const char* name;
  const char* value;
  while (NextOption(&name, &value)) {
    if (gRun.cpuUnit) ConfigError("CPU already defined");
    InvalidOption();
  }
  if (gRun.cpuUnit) ConfigError("CPU already defined");
  gRun.cpuUnit = CreateUnit(CreateController(type, nullptr), 0, nullptr);
  gCpuUnitDefined = true;
  return gRun.cpuUnit;
}

bool CanOpenForWriting(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// Loads one image; the error text, or null.
char* LoadImage(const char* setting, char** path, size_t sizeAt, size_t writableAt, size_t contentsAt) {
  char found[FILE_PATH_SIZE];
  FindFile(setting ? setting : "", found);
  *path = DuplicateString(found);
  uint32_t limit = static_cast<uint32_t>(Word(sizeAt)) * 1024;
  return LoadBoardMemory(found, BoardReadFarPointer(Field(contentsAt)), limit, true, false, Word(writableAt) != 0);
}

void CpuStart(Unit* unit) {
  gRun.controlBlock = unit->deviceBlock;
  gRun.panelFeatures = Word(offsetof(CpuControlBlock, panelFeatures));
  if (Word(offsetof(CpuControlBlock, promSizeKb))) {
    char* error = LoadImage(gSettings.prmFile, &gPromPath, offsetof(CpuControlBlock, promSizeKb),
                            offsetof(CpuControlBlock, promWritable), offsetof(CpuControlBlock, promContents));
    if (error) FatalExit("/PROM error: %s", error);
  }
  if (Word(offsetof(CpuControlBlock, eepromSizeKb))) {
    char found[FILE_PATH_SIZE];
    FindFile(gSettings.eepFile ? gSettings.eepFile : "", found);
    if (!CanOpenForWriting(found)) BoardWriteWord(Field(offsetof(CpuControlBlock, eepromWritable)), 0);
    char* error = LoadImage(gSettings.eepFile, &gEepromPath, offsetof(CpuControlBlock, eepromSizeKb),
                            offsetof(CpuControlBlock, eepromWritable), offsetof(CpuControlBlock, eepromContents));
    if (error) FatalExit("/EEPROM error: %s", error);
  }
  BindRequestThread(&gCpuThread, unit, CPU_BIND_FLAG);
}

void LogBoardMemory(Unit* unit, FarPointer argument) {
  uint16_t count = BoardReadWord(argument);
  BusLogBoardMemory(BoardReadFarPointer(FarAdd(argument, 2)), count);
  PostEvent(unit, EVENT_CPU_LOG, argument);
}

// The report also ends the wait for it: a halt and a continue in quick
// succession must not leave the first one's countdown running. The frame's
// notice is queued before the flag turns, so whoever sees the J11 halted
// (the exit path) finds the notice already waiting.
void RunStateChanged(uint32_t argument) {
  bool halted = (argument & 0xFFFF) != 0;
  InterlockedExchange(halted ? &gRun.haltCountdown : &gRun.continueCountdown, 0);
  PostMessageA(gProgram.frame, WM_RUNSTATE, halted ? 0 : 1, gRun.tracing);
  gRun.halted = halted;
  if (halted && gDebuggerLink.haltedEvent) SetEvent(gDebuggerLink.haltedEvent);
}

// The shutdown itself halts the J11 and waits for this thread to report the
// halt, so it runs on the GUI thread.
void AutomaticShutdown() {
  gExit.autoShutdown = 1;
  PostMessageA(gProgram.frame, WM_AUTOSHUTDOWN, 0, 0);
}

void SetTime(FarPointer argument) {
  uint8_t bcd[8];
  BoardReadMemory(FarToLinear(FarAdd(argument, CPU_TIME_BYTES_OFFSET)), bcd, sizeof bcd);
  gHostClock->SetLocal(DecodeCpuTime(bcd));
  BoardWriteWord(argument, 0);
}

void GetTime(FarPointer argument) {
  CpuDateTime now;
  gHostClock->GetLocal(&now);
  uint8_t bcd[8];
  EncodeCpuTime(now, bcd);
  BoardWriteMemory(FarToLinear(FarAdd(argument, CPU_TIME_BYTES_OFFSET)), bcd, sizeof bcd);
  BoardWriteWord(argument, 0);
}

uint32_t CpuRequest(Unit* unit, UnitRequest* request) {
  switch (request->code) {
    case REQUEST_CPU_LOG: LogBoardMemory(unit, request->argument); break;
    case REQUEST_CPU_RUNSTATE: RunStateChanged(request->argument); break;
    case REQUEST_CPU_SHUTDOWN: AutomaticShutdown(); break;
    case REQUEST_CPU_BUSRESET: ResetAllControllers(); break;
    case REQUEST_CPU_SETTIME: SetTime(request->argument); break;
    case REQUEST_CPU_GETTIME: GetTime(request->argument); break;
    default: break;
  }
  return 0;
}

// Write failures are not reported: the program is ending.
void SaveImage(const char* path, size_t sizeAt, size_t changedAt, size_t contentsAt) {
  if (!path || !Word(changedAt)) return;
  SaveBoardImage(path, BoardReadFarPointer(Field(contentsAt)), static_cast<uint32_t>(Word(sizeAt)) * 1024);
}

void CpuDelete(Unit* unit) {
  if (!gRun.controlBlock) return;
  SaveImage(gPromPath, offsetof(CpuControlBlock, promSizeKb), offsetof(CpuControlBlock, promChanged),
            offsetof(CpuControlBlock, promContents));
  SaveImage(gEepromPath, offsetof(CpuControlBlock, eepromSizeKb), offsetof(CpuControlBlock, eepromChanged),
            offsetof(CpuControlBlock, eepromContents));
}

}  // namespace

DeviceType gCpuType = {"CPU", DEVICE_KIND_CPU, nullptr, CpuCreate, CpuStart, CpuRequest, nullptr, CpuDelete, nullptr};
