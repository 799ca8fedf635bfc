// The FileTape device type: a tape drive on a TAP/TIX container.
//
//   FileTapeCreate                             parse a device line, mount
//   FileTapeStart                              DeviceBlock, request thread
//   FileTapeRequest                            BLOCK_IO on the container
//   FileTapeDelete                             close; the records stay
//   FileTapeQueryStatus, FileTapeChangeStatus  the unit dialogs' pair
#include "devices/tape/filetape.h"

#include <cstdio>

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
#include "devices/disk/disktypes.h"
#include "devices/disk/storageframe.h"
#include "devices/tape/tapecontainer.h"

namespace {

// The private record of a FileTape unit: the container and the unit's
// request thread (which outlives the unit, as for disks).
struct FileTapeUnit {
  FileTapeMedium* medium;
  RequestThread* thread;
};

Unit* FileTapeCreate(DeviceType* type);
void FileTapeStart(Unit* unit);
uint32_t FileTapeRequest(Unit* unit, UnitRequest* request);
void FileTapeDelete(Unit* unit);

const UnitStatusOps kFileTapeStatusOps = {{.storage = FileTapeQueryStatus}, {.storage = FileTapeChangeStatus}};

constexpr uint32_t MAXSIZE_MAX = 4194303;

FileTapeMedium* MediumOf(Unit* unit) { return static_cast<FileTapeUnit*>(unit->privateRecord)->medium; }

// Under the lock (or before the unit starts), after what may change them.
void ShowStatus(FileTapeMedium* m) {
  m->shownState.store(m->state);
  m->shownWriteProtect.store(m->writeProtect);
}

Unit* FileTapeCreate(DeviceType* type) {
  FileTapeMedium* m = NewFileTapeMedium();
  uint32_t mount = 1;
  char* unitName = nullptr;
  const char *namePosition = nullptr, *maxSizePosition = nullptr;
  bool named = false;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    const char* position = CurrentOptionPosition();
    if (CompareNoCase(name, "NAME") == 0) {
      SetTapeNames(m, value);
      named = value[0] != 0;
      namePosition = position;
      continue;
    }
    if (GetOptionU32("MAXSIZE", name, value, &m->maxSizeKB, 10, 1, MAXSIZE_MAX)) {
      maxSizePosition = position;
      if (m->writeProtect) ConfigError("Cannot specify both /Maxsize and /Writeprotect:On options");
      continue;
    }
    if (GetBoolOption("WRITEPROTECT", name, value, &m->writeProtect)) {
      if (m->writeProtect && maxSizePosition) ConfigError("Cannot specify both /Maxsize and /Writeprotect:On options");
      continue;
    }
    if (GetBoolOption("MOUNT", name, value, &mount) || GetBoolOption("NOTIFY", name, value, &m->notify) ||
        GetBoolOption("LOGGING", name, value, &m->logging) || GetUnitNameOption(name, value, &unitName)) {
      continue;
    }
    InvalidOption();
  }
  if (mount) {
    if (!named) ConfigError("Must specify /Name option");
    if (!OpenFileTape(m)) {
      SetErrorPosition(m->errorKind == 1 ? maxSizePosition : namePosition);
      ConfigError("%s", m->errorText ? m->errorText : "");
    }
  }
  Controller* controller = type->controllers ? type->controllers : CreateController(type, nullptr);
  char defaultName[16];
  snprintf(defaultName, sizeof defaultName, "Tape#%u", gTapeUnitCounter);
  Unit* unit = CreateUnit(controller, gTapeUnitCounter, unitName ? unitName : defaultName);
  gTapeUnitCounter++;
  FreeMemory(unitName);
  FileTapeUnit* record = AllocateRecord<FileTapeUnit>();
  record->medium = m;
  record->thread = AllocateRecord<RequestThread>();
  record->thread->priority = 0;
  record->thread->stackWords = 2048;
  unit->privateRecord = record;
  m->unit = unit;
  ShowStatus(m);
  return unit;
}

void FileTapeStart(Unit* unit) {
  FileTapeMedium* m = MediumOf(unit);
  WriteMediaWords(unit, m->state == 1, m->writeProtect != 0);
  BindRequestThread(static_cast<FileTapeUnit*>(unit->privateRecord)->thread, unit, 0);
}

struct HostPacket {
  BlockPacket packet;
  uint16_t spare;
};
static_assert(sizeof(HostPacket) == BUS_LOG_PACKET_SIZE);

// The packet's position word (offset 2, the low half of the medium offset).
void SetPosition(BlockPacket& p, uint32_t position) {
  p.offset = (p.offset & 0xFFFFFFFF00000000ull) | position;
}

uint32_t FileTapeRequest(Unit* unit, UnitRequest* request) {
  if (request->code != REQUEST_BLOCK_IO) return 0;
  FileTapeMedium* m = MediumOf(unit);
  HostPacket host{};
  BlockPacket& p = host.packet;
  const FarPointer at = request->argument;
  ReadBlockPacket(at, &p);
  if (m->logging) BusLogBlockRequest(reinterpret_cast<const uint8_t*>(&host), unit->number);
  bool flagsChanged = false, rewound = false;
  uint32_t field10 = p.buffer, field14 = p.count, done = p.done;
  {
    std::lock_guard<std::mutex> hold(m->lock);
    const bool dismounted = m->state == -1;
    p.status = FileTapePerform(m, &kBoardStorage, p.function, p.functionWord, &field10, &field14, &done,
                               &flagsChanged, &rewound);
    p.buffer = field10;
    p.count = field14;
    p.done = done;
    SetPosition(p, dismounted ? 0 : m->position);
    if (flagsChanged) {
      WriteMediaWords(unit, m->state == 1, m->writeProtect != 0);
      gStorageFrame->UnitStatusChanged(unit);
    }
    if (rewound) gStorageFrame->TapeDismounted(m->notify, unit);
    ShowStatus(m);
  }
  WriteBlockPacket(at, &p);
  PostEvent(unit, EVENT_BLOCK_DONE, at);
  if (m->logging) BusLogBlockResult(reinterpret_cast<const uint8_t*>(&host), unit->number);
  return 0;
}

// The medium and the record stay allocated until the process ends: a
// request the exit path stopped waiting for may still reach them, and then
// finds the unit dismounted.
void FileTapeDelete(Unit* unit) {
  FileTapeUnit* record = static_cast<FileTapeUnit*>(unit->privateRecord);
  FileTapeMedium* m = record->medium;
  char* error = nullptr;
  m->closing.store(true);  // a long spacing under way lets go of the lock
  {
    std::lock_guard<std::mutex> hold(m->lock);
    Controller* controller = unit->controller;
    if (DeleteUnit(unit)) DeleteController(controller);
    m->unit = nullptr;
    if (m->state != -1) error = CloseFileTape(m);
    ShowStatus(m);
  }
  if (error) {
    gStorageFrame->ShowExitFailure(error, m->tapName);
    FreeSystemErrorText(error);
  }
}

}  // namespace

uint16_t gTapeUnitCounter;

DeviceType gFileTapeType = {"FileTape", DEVICE_KIND_TAPE, nullptr, FileTapeCreate, FileTapeStart, FileTapeRequest,
                            nullptr, FileTapeDelete, &kFileTapeStatusOps};

uint32_t FileTapeQueryStatus(Unit* unit, int32_t* state, const char** name, uint32_t* writeProtect, uint32_t* size,
                             uint32_t* writeBack, uint32_t* rx50, uint32_t* notify) {
  FileTapeMedium* m = MediumOf(unit);
  std::unique_lock<std::mutex> hold(m->lock, std::try_to_lock);
  if (hold.owns_lock()) return FileTapeQueryMedium(m, state, name, writeProtect, size, writeBack, rx50, notify);
  // A request holds the unit (a spacing over a long tape may take a minute):
  // the dialog is not held up with it. The name, size and notice setting
  // change only through the dialogs, on the thread that asks.
  const uint32_t bits = FileTapeQueryMedium(m, nullptr, name, nullptr, size, writeBack, rx50, notify);
  if (state) *state = m->shownState.load();
  if (writeProtect) *writeProtect = m->shownWriteProtect.load();
  return bits;
}

char* FileTapeChangeStatus(Unit* unit, int32_t* state, const char* name, uint32_t writeProtect, uint32_t maxSizeKB,
                           uint32_t, uint32_t, uint32_t notify) {
  FileTapeMedium* m = MediumOf(unit);
  std::lock_guard<std::mutex> hold(m->lock);
  bool flagsChanged = false;
  char* error = FileTapeChangeMedium(m, state, name, writeProtect, maxSizeKB, notify, &flagsChanged);
  ShowStatus(m);
  if (flagsChanged) {
    const bool online = m->state == 1, locked = m->writeProtect != 0;
    WriteMediaWords(unit, online, locked);
    PostEvent(unit, EVENT_MEDIA_STATE, (online ? 1u : 0u) | (locked ? 2u : 0u));
  }
  return error;
}
