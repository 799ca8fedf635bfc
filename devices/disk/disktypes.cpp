// The disk device types on the request road.
//
//   FileDiskCreate, MemDiskCreate, RawDiskCreate   parse a device line, mount
//   DiskStart                                      DeviceBlock, request thread
//   DiskRequest                                    BLOCK_IO on the medium
//   DiskDelete                                     write back, close, free
//   DiskQueryStatus, DiskChangeStatus              the unit dialogs' pair
#include "devices/disk/disktypes.h"

#include <cstdio>
#include <cstring>

#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/config/options.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/log/buslog.h"
#include "core/log/syserror.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "devices/disk/blockstatus.h"
#include "devices/disk/diskmedium.h"
#include "devices/disk/storageframe.h"

namespace {

// The private record of a disk unit: the medium and the unit's request
// thread. The thread record outlives the unit (the thread table and a
// waiting thread keep pointing at it until the board closes).
struct DiskUnit {
  DiskMedium* medium;
  RequestThread* thread;
};

Unit* FileDiskCreate(DeviceType* type);
Unit* MemDiskCreate(DeviceType* type);
Unit* RawDiskCreate(DeviceType* type);
void DiskStart(Unit* unit);
uint32_t DiskRequest(Unit* unit, UnitRequest* request);
void DiskDelete(Unit* unit);

const UnitStatusOps kDiskStatusOps = {{.storage = DiskQueryStatus}, {.storage = DiskChangeStatus}};

constexpr int32_t DISK_THREAD_PRIORITY = 0;
constexpr uint32_t DISK_THREAD_STACK_WORDS = 2048;
constexpr uint32_t DISK_BIND_FLAG = 0;

constexpr uint32_t FILE_SIZE_MAX = 4294967294u;
constexpr uint32_t MEMORY_SIZE_MAX = 8388607u;

DiskMedium* MediumOf(Unit* unit) { return static_cast<DiskUnit*>(unit->privateRecord)->medium; }

// Under the lock (or before the unit starts), after what may change them.
void ShowStatus(DiskMedium* m) {
  m->shownState.store(m->state);
  m->shownWriteProtect.store(m->writeProtect);
  m->shownRx50.store(m->rx50);
}

// The controller of the type, created on first use.
Controller* TypeController(DeviceType* type) {
  return type->controllers ? type->controllers : CreateController(type, nullptr);
}

// Joins the medium to a new unit of the type's controller.
Unit* MakeUnit(DeviceType* type, DiskMedium* medium, uint16_t number, const char* name) {
  Unit* unit = CreateUnit(TypeController(type), number, name);
  DiskUnit* record = AllocateRecord<DiskUnit>();
  record->medium = medium;
  record->thread = AllocateRecord<RequestThread>();
  record->thread->priority = DISK_THREAD_PRIORITY;
  record->thread->stackWords = DISK_THREAD_STACK_WORDS;
  unit->privateRecord = record;
  medium->unit = unit;
  medium->operatorWriteProtect = medium->writeProtect;
  ShowStatus(medium);
  return unit;
}

// File and memory disks are numbered by the shared counter, "Disk#%u" by
// default.
Unit* MakeCountedUnit(DeviceType* type, DiskMedium* medium, const char* unitName) {
  char defaultName[16];
  snprintf(defaultName, sizeof defaultName, "Disk#%u", gDiskUnitCounter);
  Unit* unit = MakeUnit(type, medium, gDiskUnitCounter, unitName ? unitName : defaultName);
  gDiskUnitCounter++;
  return unit;
}

// A NAME option's value, replacing an earlier one.
void TakeName(DiskMedium* medium, const char* value) {
  FreeMemory(medium->name);
  medium->name = DuplicateString(value);
}

// The RX50 rule: SIZE 0 becomes 800; any other size but 800 is refused.
void CheckRx50(DiskMedium* medium, const char* position) {
  if (!medium->rx50) return;
  if (medium->sizeOption == 0) {
    medium->sizeOption = RX50_BLOCKS;
  } else if (medium->sizeOption != RX50_BLOCKS) {
    SetErrorPosition(position);
    ConfigError("RX50 disk size must be 800 blocks");
  }
}

// Where a line's NAME, SIZE and RX50 options stood, for the error marker.
struct DiskOptionPositions {
  const char* name = nullptr;
  const char* size = nullptr;
  const char* rx50 = nullptr;  // only when RX50 came before any SIZE
};

// The NAME, SIZE (0 to sizeMax blocks) and RX50 options that file and memory
// disks share; false for any other option.
bool TakeSharedDiskOption(DiskMedium* m, const char* name, const char* value, uint32_t sizeMax,
                          DiskOptionPositions* at) {
  const char* position = CurrentOptionPosition();
  if (CompareNoCase(name, "NAME") == 0) {
    TakeName(m, value);
    at->name = position;
    return true;
  }
  if (GetOptionU32("SIZE", name, value, &m->sizeOption, 10, 0, sizeMax)) {
    at->size = position;
    return true;
  }
  if (GetBoolOption("RX50", name, value, &m->rx50)) {
    if (!at->size) at->rx50 = position;
    return true;
  }
  return false;
}

[[noreturn]] void MountError(DiskMedium* medium, const char* position) {
  SetErrorPosition(position);
  ConfigError("%s", medium->errorText ? medium->errorText : "");
}

Unit* FileDiskCreate(DeviceType* type) {
  DiskMedium* m = NewDiskMedium();
  uint32_t mount = 1;
  char* unitName = nullptr;
  DiskOptionPositions at;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (TakeSharedDiskOption(m, name, value, FILE_SIZE_MAX, &at)) continue;
    if (GetBoolOption("MOUNT", name, value, &mount) ||
        GetBoolOption("WRITEPROTECT", name, value, &m->writeProtect) ||
        GetBoolOption("UNSAFEFILESHARING", name, value, &m->unsafeSharing) ||
        GetBoolOption("LOGGING", name, value, &m->logging) ||
        GetBoolOption("FLUSH", name, value, &m->flush) || GetUnitNameOption(name, value, &unitName)) {
      continue;
    }
    InvalidOption();
  }
  CheckRx50(m, at.rx50 ? at.rx50 : at.size);
  if (mount) {
    if (!m->name) ConfigError("Must specify /Name option");
    if (!OpenFileDisk(m)) MountError(m, m->errorKind == DISK_ERROR_SIZE ? at.size : at.name);
  } else {
    m->state = DISK_DISMOUNTED;
  }
  Unit* unit = MakeCountedUnit(type, m, unitName);
  FreeMemory(unitName);
  return unit;
}

Unit* MemDiskCreate(DeviceType* type) {
  DiskMedium* m = NewDiskMedium();
  m->isMemory = 1;
  uint32_t mount = 1;
  char* unitName = nullptr;
  DiskOptionPositions at;
  const char* writeBackPosition = nullptr;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    const char* position = CurrentOptionPosition();
    if (TakeSharedDiskOption(m, name, value, MEMORY_SIZE_MAX, &at)) continue;
    if (GetBoolOption("WRITEBACK", name, value, &m->writeBack)) {
      writeBackPosition = position;
      if (m->writeBack && m->writeProtect) ConfigError("Cannot specify writeback to a write protected file");
      continue;
    }
    if (GetBoolOption("WRITEPROTECT", name, value, &m->writeProtect)) {
      if (m->writeBack && m->writeProtect) ConfigError("Cannot specify writeback to a write protected file");
      continue;
    }
    if (GetBoolOption("MOUNT", name, value, &mount) || GetBoolOption("LOGGING", name, value, &m->logging) ||
        GetUnitNameOption(name, value, &unitName)) {
      continue;
    }
    InvalidOption();
  }
  CheckRx50(m, at.rx50 ? at.rx50 : at.size);
  if (mount) {
    if (!m->name && !m->sizeOption) ConfigError("Must specify either /Name or /Size option");
    if (m->writeBack && !m->name) {
      SetErrorPosition(writeBackPosition);
      ConfigError("Must specify a file name if writeback is specified");
    }
    if (!OpenMemoryDisk(m)) {
      bool atSize = at.size && m->errorKind != DISK_ERROR_NAME;
      MountError(m, atSize ? at.size : at.name);
    }
  } else {
    m->state = DISK_DISMOUNTED;
  }
  Unit* unit = MakeCountedUnit(type, m, unitName);
  FreeMemory(unitName);
  return unit;
}

// A floppy NAME: the letter A or B in either case, alone or with a colon.
int DriveOfName(const char* value) {
  char letter = static_cast<char>(value[0] & ~0x20);
  if ((letter != 'A' && letter != 'B') || (value[1] && (value[1] != ':' || value[2]))) return -1;
  return letter - 'A';
}

Unit* RawDiskCreate(DeviceType* type) {
  DiskMedium* m = NewDiskMedium();
  m->isDrive = 1;
  uint32_t mount = 1;
  uint16_t drive = 0;
  bool driveGiven = false;
  char* unitName = nullptr;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    const bool isName = CompareNoCase(name, "NAME") == 0, isDrive = CompareNoCase(name, "DRIVE") == 0;
    if (isName || isDrive) {
      if (driveGiven) ConfigError("Cannot specify both /Name and /Drive options");
      if (isName) {
        int d = DriveOfName(value);
        if (d < 0) ConfigError("Illegal floppy drive name");
        drive = static_cast<uint16_t>(d);
      } else {
        GetOptionU16("DRIVE", name, value, &drive, 10, 0, 1);
      }
      driveGiven = true;
      continue;
    }
    if (GetBoolOption("MOUNT", name, value, &mount) ||
        GetBoolOption("WRITEPROTECT", name, value, &m->writeProtect) ||
        GetBoolOption("LOGGING", name, value, &m->logging) ||
        GetBoolOption("FORCEONLINE", name, value, &m->forceOnline) || GetUnitNameOption(name, value, &unitName)) {
      continue;
    }
    InvalidOption();
  }
  if (!driveGiven) ConfigError("Must specify either /Name or /Drive option");
  const char driveName[3] = {static_cast<char>('A' + drive), ':', 0};
  m->name = MakeDevicePath(driveName);
  m->state = DISK_DISMOUNTED;
  if (mount) {
    m->buffer = static_cast<uint8_t*>(TryAllocate(DISK_TRANSFER_BUFFER_SIZE));
    if (!m->buffer) ConfigError("Insufficient memory");
    m->bufferSize = DISK_TRANSFER_BUFFER_SIZE;
    bool sizeChanged = false;
    RefreshDriveState(m, &sizeChanged);  // an empty drive only leaves the unit offline
  }
  Unit* unit = MakeUnit(type, m, drive, unitName ? unitName : driveName);
  FreeMemory(unitName);
  return unit;
}

void WriteSizeWord(Unit* unit, const DiskMedium* m) {
  BoardWriteLong(FarAdd(unit->deviceBlock, 4), static_cast<uint32_t>(m->size / DISK_BLOCK_SIZE));
}

void DiskStart(Unit* unit) {
  DiskMedium* m = MediumOf(unit);
  WriteMediaWords(unit, m->state == DISK_ONLINE_STATE, m->writeProtect != 0);
  WriteSizeWord(unit, m);
  BindRequestThread(static_cast<DiskUnit*>(unit->privateRecord)->thread, unit, DISK_BIND_FLAG);
}

// The packet as the host holds it: the 26 bytes and the two after them that
// the bus log records.
struct HostPacket {
  BlockPacket packet;
  uint16_t spare;
};
static_assert(sizeof(HostPacket) == BUS_LOG_PACKET_SIZE);

uint32_t DiskRequest(Unit* unit, UnitRequest* request) {
  if (request->code != REQUEST_BLOCK_IO) return 0;
  DiskMedium* m = MediumOf(unit);
  std::lock_guard<std::mutex> hold(m->lock);
  HostPacket host{};
  BlockPacket& p = host.packet;
  const FarPointer at = request->argument;
  ReadBlockPacket(at, &p);
  if (m->logging) BusLogBlockRequest(reinterpret_cast<const uint8_t*>(&host), unit->number);
  bool flagsChanged = false, sizeChanged = false;
  uint32_t done = p.done;
  p.status = DiskPerform(m, &kBoardStorage, p.function, p.offset, p.buffer, p.count, p.functionWord, &done,
                         &flagsChanged, &sizeChanged);
  p.done = done;
  ShowStatus(m);
  if (sizeChanged) WriteSizeWord(unit, m);
  if (flagsChanged) {
    WriteMediaWords(unit, m->state == DISK_ONLINE_STATE, m->writeProtect != 0);
    gStorageFrame->UnitStatusChanged(unit);
  }
  WriteBlockPacket(at, &p);
  PostEvent(unit, EVENT_BLOCK_DONE, at);
  if (m->logging) BusLogBlockResult(reinterpret_cast<const uint8_t*>(&host), unit->number);
  return 0;
}

// The medium and the record stay allocated until the process ends: a
// request the exit path stopped waiting for may still reach them, and then
// finds the unit dismounted.
void DiskDelete(Unit* unit) {
  DiskUnit* record = static_cast<DiskUnit*>(unit->privateRecord);
  DiskMedium* m = record->medium;
  char* error = nullptr;
  {
    std::lock_guard<std::mutex> hold(m->lock);
    Controller* controller = unit->controller;
    if (DeleteUnit(unit)) DeleteController(controller);
    m->unit = nullptr;
    if (m->state != DISK_DISMOUNTED && m->isMemory && m->writeBack && m->name) error = WriteBackMemoryDisk(m);
    CloseDiskMedium(m);
    ShowStatus(m);
  }
  if (error) {
    gStorageFrame->ShowExitFailure(error, m->name);
    FreeSystemErrorText(error);
  }
}

}  // namespace

uint16_t gDiskUnitCounter;

const StorageBoardOps kBoardStorage = {BoardReadMemory, BoardWriteMemory, BoardCompareMemory, BoardMemoryPointer};

DeviceType gFileDiskType = {"File", DEVICE_KIND_DISK, nullptr, FileDiskCreate, DiskStart, DiskRequest,
                            nullptr, DiskDelete, &kDiskStatusOps};
DeviceType gClusterDiskType = {"Cluster", DEVICE_KIND_DISK, nullptr, FileDiskCreate, DiskStart, DiskRequest,
                               nullptr, DiskDelete, &kDiskStatusOps};
DeviceType gFloppyDiskType = {"Floppy", DEVICE_KIND_DISK, nullptr, RawDiskCreate, DiskStart, DiskRequest,
                              nullptr, DiskDelete, &kDiskStatusOps};
DeviceType gMemDiskType = {"MEM", DEVICE_KIND_DISK, nullptr, MemDiskCreate, DiskStart, DiskRequest,
                           nullptr, DiskDelete, &kDiskStatusOps};
DeviceType gXmsDiskType = {"XMS", DEVICE_KIND_DISK, nullptr, MemDiskCreate, DiskStart, DiskRequest,
                           nullptr, DiskDelete, &kDiskStatusOps};
DeviceType gEmmDiskType = {"EMM", DEVICE_KIND_DISK, nullptr, MemDiskCreate, DiskStart, DiskRequest,
                           nullptr, DiskDelete, &kDiskStatusOps};

void WriteMediaWords(Unit* unit, bool online, bool writeProtect) {
  BoardWriteWord(FarAdd(unit->deviceBlock, 2), writeProtect ? 1 : 0);
  BoardWriteWord(unit->deviceBlock, online ? 1 : 0);
}

uint32_t DiskQueryStatus(Unit* unit, int32_t* state, const char** name, uint32_t* writeProtect,
                         uint32_t* sizeBlocks, uint32_t* writeBack, uint32_t* rx50, uint32_t* notify) {
  DiskMedium* m = MediumOf(unit);
  std::unique_lock<std::mutex> hold(m->lock, std::try_to_lock);
  if (hold.owns_lock()) return DiskQueryMedium(m, state, name, writeProtect, sizeBlocks, writeBack, rx50, notify);
  // A request holds the unit (a slow file or drive may keep it for seconds):
  // the dialog is not held up with it. The name, size and writeback
  // settings change only through the dialogs, on the thread that asks.
  const uint32_t bits = DiskQueryMedium(m, nullptr, name, nullptr, sizeBlocks, writeBack, nullptr, notify);
  if (state) *state = m->shownState.load();
  if (writeProtect) *writeProtect = m->shownWriteProtect.load();
  if (rx50) *rx50 = m->shownRx50.load();
  return bits;
}

char* DiskChangeStatus(Unit* unit, int32_t* state, const char* name, uint32_t writeProtect, uint32_t sizeBlocks,
                       uint32_t writeBack, uint32_t rx50, uint32_t) {
  DiskMedium* m = MediumOf(unit);
  std::lock_guard<std::mutex> hold(m->lock);
  bool flagsChanged = false;
  char* error = DiskChangeMedium(m, state, name, writeProtect, sizeBlocks, writeBack, rx50, &flagsChanged);
  ShowStatus(m);
  if (flagsChanged) {
    const bool online = m->state == DISK_ONLINE_STATE, locked = m->writeProtect != 0;
    WriteSizeWord(unit, m);
    WriteMediaWords(unit, online, locked);
    PostEvent(unit, EVENT_MEDIA_STATE, (online ? 1u : 0u) | (locked ? 2u : 0u));
  }
  return error;
}
