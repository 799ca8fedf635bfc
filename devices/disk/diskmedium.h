// The medium of a disk unit (file, memory image or host drive) and what the
// disk types do with it: open and close, the BLOCK_IO functions, the status
// pair's mount and dismount. Portable: the host is reached through the image
// file table and board memory through the StorageBoardOps the caller passes.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/framework/device.h"
#include "devices/disk/imagefile.h"
#include "devices/disk/storageboard.h"

constexpr uint32_t DISK_BLOCK_SIZE = 512;
constexpr uint32_t DISK_TRANSFER_BUFFER_SIZE = 8192;
constexpr uint32_t RX50_BLOCKS = 800;

// BLOCK_IO functions of disks (BlockPacket offset 0).
enum DiskFunction : uint16_t {
  DISK_ONLINE = 0,
  DISK_OFFLINE = 1,
  DISK_READ = 2,
  DISK_READ_2 = 3,
  DISK_COMPARE = 4,
  DISK_CHECK = 5,
  DISK_WRITE = 9,
  DISK_WRITE_2 = 10,
};

// What a mount failure is about (where the configuration error is marked).
enum DiskErrorKind : uint16_t { DISK_ERROR_NAME = 0, DISK_ERROR_SIZE = 1, DISK_ERROR_MEMORY = 2 };

constexpr int32_t DISK_DISMOUNTED = -1;
constexpr int32_t DISK_OFFLINE_STATE = 0;
constexpr int32_t DISK_ONLINE_STATE = 1;

struct DiskMedium {
  char* name;          // image path; the drive's device path for a host drive
  ImageFile* handle;   // null when closed
  uint64_t size;       // medium size in bytes
  uint32_t bufferSize; // DISK_TRANSFER_BUFFER_SIZE, or the image size of a memory disk
  uint8_t* buffer;     // transfer buffer, or the whole memory image
  std::mutex lock;     // serialises requests, status changes and deletion (a query takes it when free)
  Unit* unit;
  uint32_t isDrive;
  uint32_t isMemory;
  uint32_t writeProtect;
  // The operator's WRITEPROTECT (the device line's or the dialog's): the
  // flag rule after a request may clear writeProtect only where the host
  // set it, never this.
  uint32_t operatorWriteProtect;
  uint32_t writeBack;
  uint32_t unsafeSharing;
  uint32_t sizeOption;  // SIZE in blocks; 0: the file's length
  int32_t state;        // -1 dismounted, 0 offline, 1 online
  uint32_t logging;
  uint32_t rx50;
  char* errorText;      // last mount failure (local heap)
  uint16_t errorKind;
  uint32_t forceOnline;
  uint32_t flush;
  // The state, write protection and RX50 interleave (a drive's medium sets
  // it) as the last request or change under the lock left them: what the
  // unit dialogs are shown while a request holds the lock, perhaps for long
  // on a slow file or drive, rather than waiting for it.
  std::atomic<int32_t> shownState;
  std::atomic<uint32_t> shownWriteProtect;
  std::atomic<uint32_t> shownRx50;
};

// A zeroed medium with its lock, dismounted; freed (with its texts and buffers)
// by FreeDiskMedium.
DiskMedium* NewDiskMedium();
void FreeDiskMedium(DiskMedium* medium);

// The RX50 interleave: the physical block of logical block b (800 and
// above unchanged).
uint32_t Rx50PhysicalBlock(uint32_t b);

// The range rule: [offset, offset + count) lies within size, computed
// without overflow.
bool DiskRangeFits(uint64_t offset, uint32_t count, uint64_t size);

// Refuses paths that are a directory, a system file, or read-only while the
// unit may write; sets errorText and returns false.
bool CheckImageAttributes(DiskMedium* medium, const char* path, uint32_t writeProtect);

// Mount a file or memory disk: state 1, or false with errorText and
// errorKind set and the medium closed (state -1).
bool OpenFileDisk(DiskMedium* medium);
bool OpenMemoryDisk(DiskMedium* medium);

// Host drive: (re)opens the drive and reads its geometry; returns the block
// status. *sizeChanged tells that the size in blocks is new.
uint16_t RefreshDriveState(DiskMedium* medium, bool* sizeChanged);

// Writes a memory disk's whole image to its file through a temporary file
// that replaces it only when complete, keeping the file's attributes; where
// no complete temporary copy can be made beside it (no right to create one,
// no room for it), or the file cannot be replaced (another process holds it
// open), over the file itself. Null on success, else an error text on the
// local heap.
char* WriteBackMemoryDisk(DiskMedium* medium);

// Closes the handle and frees the buffer or image; state -1.
void CloseDiskMedium(DiskMedium* medium);

// Carries out one BLOCK_IO function (the caller holds the lock). *done is
// the packet's done field, in and out. Returns the block status with the
// unit flags already kept; *flagsChanged tells that state or writeProtect
// differ from before, *sizeChanged that a drive's size changed.
uint16_t DiskPerform(DiskMedium* medium, const StorageBoardOps* board, uint16_t function,
                     uint64_t offset, uint32_t address, uint32_t count, uint16_t fill,
                     uint32_t* done, bool* flagsChanged, bool* sizeChanged);

// The storage form of the status pair, without the board side (the caller
// writes the DeviceBlock and posts MEDIA_STATE when *flagsChanged).
uint32_t DiskQueryMedium(DiskMedium* medium, int32_t* state, const char** name, uint32_t* writeProtect,
                         uint32_t* sizeBlocks, uint32_t* writeBack, uint32_t* rx50, uint32_t* notify);
char* DiskChangeMedium(DiskMedium* medium, int32_t* state, const char* name, uint32_t writeProtect,
                       uint32_t sizeBlocks, uint32_t writeBack, uint32_t rx50, bool* flagsChanged);
