// The FLATPROM device type.
//
//   FlatPromCreate  the image file: the PrmFile setting, or the NAME option
//   FlatPromStart   the file into the window the firmware reports
#include "devices/misc/flatprom.h"

#include <cstdio>

#include "core/board/boardmemory.h"
#include "core/board/memoryfiles.h"
#include "core/config/options.h"
#include "core/config/settings.h"
#include "core/hooks.h"
#include "core/log/initmsg.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"
#include "core/util/strings.h"

namespace {

struct FlatPromUnit {
  char* file;
};

Unit* FlatPromCreate(DeviceType* type) {
  // The setting as it stands when the line is read.
  char* file = DuplicateString(gSettings.prmFile ? gSettings.prmFile : "");
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (CompareNoCase(name, "NAME") != 0) InvalidOption();
    FreeMemory(file);
    file = FindFileAlloc(value);
  }
  Unit* unit = CreateUnit(CreateController(type, nullptr), 0, nullptr);
  FlatPromUnit* record = AllocateRecord<FlatPromUnit>();
  record->file = file;
  unit->privateRecord = record;
  return unit;
}

// A window of no words takes only an empty file (a limit of 0 would mean
// the file's own length to the loader).
void RefuseForEmptyWindow(const char* file) {
  FILE* f = fopen(file, "rb");
  if (!f) FatalExit("Unable to open %s%s", file, "");
  long length = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : 0;
  fclose(f);
  if (length > 0) FatalExit("Size of %s (%lu) exceeds limit of %lu", file, static_cast<unsigned long>(length), 0ul);
}

void FlatPromStart(Unit* unit) {
  const char* file = static_cast<FlatPromUnit*>(unit->privateRecord)->file;
  BoardAddress window = BoardReadFarPointer(FarAdd(unit->deviceBlock, FLATPROM_BLOCK_WINDOW));
  uint16_t words = BoardReadWord(FarAdd(unit->deviceBlock, FLATPROM_BLOCK_WORDS));
  LogInitMessage("Loading FlatProm with %s\n", file);
  const char* found = FindFileStatic(file);
  // In 32 bits: a window of 32768 words or more keeps its limit.
  const uint32_t limit = words * 2u;
  if (limit == 0) RefuseForEmptyWindow(found);
  else LoadBoardMemory(found, window, limit, true, true, false);
}

}  // namespace

DeviceType gFlatPromType = {"FLATPROM", DEVICE_KIND_FLATPROM, nullptr, FlatPromCreate, FlatPromStart,
                            nullptr,    nullptr,              nullptr, nullptr};
