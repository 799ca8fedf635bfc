// The tape container: a TAP file of record bytes and a TIX file of one u16
// length per record (0 a tape mark), read through a cached page of 64 index
// entries. Each entry is written through when its record has been written,
// so the files stay a whole tape also when the program is killed. The medium of a FileTape unit, and what the type does with it.
// Portable: files through the image file table, board memory through the
// StorageBoardOps the caller passes.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/framework/device.h"
#include "devices/disk/imagefile.h"
#include "devices/disk/storageboard.h"

constexpr uint32_t TAPE_BUFFER_SIZE = 16384;
constexpr uint32_t TAPE_INDEX_PAGE_ENTRIES = 64;
constexpr uint32_t TAPE_INDEX_PAGE_BYTES = 128;
constexpr uint32_t TAPE_NO_PAGE = 0xFFFFFFFF;

struct FileTapeMedium {
  char* tapName;
  char* tixName;
  uint8_t* buffer;     // TAPE_BUFFER_SIZE bytes
  uint8_t* indexPage;  // TAPE_INDEX_PAGE_BYTES bytes: the cached TIX page
  ImageFile* tapHandle;
  ImageFile* tixHandle;
  uint32_t bufferSize;
  std::mutex lock;
  Unit* unit;
  int32_t state;  // -1 dismounted, 0 offline, 1 online
  uint32_t writeProtect;
  uint32_t notify;
  uint32_t logging;
  uint32_t allocationUnit;  // bytes per capacity unit
  uint32_t maxSizeKB;       // 0: the volume's free space
  uint32_t capacityUnits;
  uint32_t position;        // record index; the cached page holds it
  uint32_t recordCount;     // TIX entries
  uint32_t eotReported;
  char* errorText;          // last mount failure (local heap)
  uint16_t errorKind;       // 0 file or name, 1 size, 2 memory
  uint32_t cachedPage;      // TAPE_NO_PAGE when none
  uint64_t tapOffset;       // where the record at position starts in the TAP file
  uint32_t lastError;       // host error of the last failed file operation
  // Set when the unit is being deleted: an operation that may run long
  // (spacing) ends early, so that the exit does not wait for it.
  std::atomic<bool> closing;
  // The state and write protection as the last request or change under the
  // lock left them: what the unit dialogs are shown while a request holds
  // the lock, perhaps for long, rather than waiting for it.
  std::atomic<int32_t> shownState;
  std::atomic<uint32_t> shownWriteProtect;
};

// The status of a file transfer: a failed call by its host error, a short
// one as 7 (a read or write fault); the error is kept in lastError.
uint16_t TapeFileStatus(FileTapeMedium* medium, bool ok, uint32_t moved, uint32_t wanted, uint32_t error,
                        bool write);

// A zeroed, dismounted medium with its lock; freed (with its texts and
// buffers) by FreeFileTapeMedium.
FileTapeMedium* NewFileTapeMedium();
void FreeFileTapeMedium(FileTapeMedium* medium);

// Derives the TAP and TIX names from a container name (its extension
// replaced); false when memory is out.
bool SetTapeNames(FileTapeMedium* medium, const char* name);

// Mounts the container: state 1, or false with errorText/errorKind set and
// everything closed (state -1).
bool OpenFileTape(FileTapeMedium* medium);
// Rewinds and closes; state -1. Null on success, else the host's error
// text (local heap).
char* CloseFileTape(FileTapeMedium* medium);

// Position 0: page 0 loaded, TAP at 0. Returns the block status.
uint16_t RewindTape(FileTapeMedium* medium);

// One BLOCK_IO function on a mounted or dismounted container (the caller
// holds the lock, except for a dismounted unit). field10 and field14 are the
// packet's words at offsets 10 and 14 (buffer and count, or records and
// files to space), done the word at 18; all in and out. Returns the status
// with the unit flags kept; *flagsChanged tells that state or writeProtect
// changed, *rewound that a rewind or unload was done (the frame is told).
uint16_t FileTapePerform(FileTapeMedium* medium, const StorageBoardOps* board, uint16_t function,
                         uint16_t flags, uint32_t* field10, uint32_t* field14, uint32_t* done,
                         bool* flagsChanged, bool* rewound);

// The status pair on the medium's side (the caller holds the lock and
// writes the DeviceBlock and posts MEDIA_STATE when *flagsChanged).
uint32_t FileTapeQueryMedium(FileTapeMedium* medium, int32_t* state, const char** name, uint32_t* writeProtect,
                             uint32_t* size, uint32_t* writeBack, uint32_t* rx50, uint32_t* notify);
char* FileTapeChangeMedium(FileTapeMedium* medium, int32_t* state, const char* name, uint32_t writeProtect,
                           uint32_t maxSizeKB, uint32_t notify, bool* flagsChanged);

// Internal steps, exposed for the request functions.
uint16_t TapeGoTo(FileTapeMedium* medium, uint32_t entry);
uint16_t TapeEntry(FileTapeMedium* medium, uint32_t entry, uint16_t* length);
uint16_t ReadTapeRecord(FileTapeMedium* medium, const StorageBoardOps* board, uint16_t function,
                        uint16_t flags, uint32_t address, uint32_t count, uint32_t* done);
uint16_t WriteTapeRecord(FileTapeMedium* medium, const StorageBoardOps* board, uint16_t flags,
                         uint32_t address, uint32_t count, uint32_t* done);
// A tape mark at the position.
uint16_t WriteTapeMark(FileTapeMedium* medium);
// Indexes a record of length bytes (0 a tape mark) whose data is written,
// at the position, and moves past it.
uint16_t AppendTapeRecord(FileTapeMedium* medium, uint16_t length);
uint16_t SpaceTapeRecords(FileTapeMedium* medium, uint16_t flags, uint32_t* records, uint32_t* files);
