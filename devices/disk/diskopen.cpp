// Opening and closing the media of disk units: image files, memory images
// and host drives.
#include <cstdio>
#include <cstring>
#include <new>

#include "core/log/syserror.h"
#include "core/util/memory.h"
#include "devices/disk/blockstatus.h"
#include "devices/disk/diskmedium.h"

namespace {

const char kInsufficientMemory[] = "Insufficient memory";
const char kShortWriteBack[] = "Writeback failed to write the expected data byte count";

void SetError(DiskMedium* medium, const char* text, uint16_t kind) {
  FreeSystemErrorText(medium->errorText);
  medium->errorText = gImageFiles->LocalText(text);
  medium->errorKind = kind;
}

void SetHostError(DiskMedium* medium, uint32_t error, uint16_t kind) {
  char text[512];
  HostErrorText(error, text, sizeof text);
  SetError(medium, text, kind);
}

// A refused mount: the image is left as the open found it (see
// CloseImageAsFound), the medium closed.
bool Refuse(DiskMedium* medium, const ImageFound& found) {
  CloseImageAsFound(medium->handle, medium->name, found);
  medium->handle = nullptr;
  CloseDiskMedium(medium);
  return false;
}

bool Fail(DiskMedium* medium, const ImageFound& found, const char* text, uint16_t kind) {
  SetError(medium, text, kind);
  return Refuse(medium, found);
}

bool FailHost(DiskMedium* medium, const ImageFound& found, uint32_t error, uint16_t kind) {
  SetHostError(medium, error, kind);
  return Refuse(medium, found);
}

// Opens the named image (made when missing and SIZE is given) and reads its
// length into found; false with the error set.
bool OpenImage(DiskMedium* medium, ImageAccess access, ImageShare share, ImageHint hint, ImageFound* found) {
  uint32_t error = 0;
  medium->handle = OpenImageFile(medium->name, access, share, medium->sizeOption != 0, hint, found, &error);
  if (!medium->handle) return FailHost(medium, *found, error, DISK_ERROR_NAME);
  if (!gImageFiles->IsDiskFile(medium->handle)) return Fail(medium, *found, "Not a disk file", DISK_ERROR_NAME);
  uint64_t length = 0;
  if (!gImageFiles->Length(medium->handle, &length, &error)) return FailHost(medium, *found, error, DISK_ERROR_NAME);
  found->length = length;
  return true;
}

}  // namespace

void HostErrorText(uint32_t error, char* out, size_t size) {
  SystemErrorMessage(error, out, size);
  if (!out[0]) snprintf(out, size, "System error %u", error);
}

char* LocalHostErrorText(uint32_t error) {
  char text[512];
  HostErrorText(error, text, sizeof text);
  return gImageFiles->LocalText(text);
}

DiskMedium* NewDiskMedium() {
  void* memory = Allocate(sizeof(DiskMedium));
  DiskMedium* medium = new (memory) DiskMedium();
  medium->state = DISK_DISMOUNTED;
  return medium;
}

void FreeDiskMedium(DiskMedium* medium) {
  if (!medium) return;
  CloseDiskMedium(medium);
  FreeMemory(medium->name);
  FreeSystemErrorText(medium->errorText);
  medium->~DiskMedium();
  FreeMemory(medium);
}

uint32_t Rx50PhysicalBlock(uint32_t b) {
  if (b >= RX50_BLOCKS) return b;
  uint32_t t = (b + 10) % RX50_BLOCKS;
  uint32_t track = t / 10, sector = t % 10;
  return 2 * (5 * track + (track + sector + 4) % 5) + sector / 5;
}

bool DiskRangeFits(uint64_t offset, uint32_t count, uint64_t size) {
  return offset <= size && count <= size - offset;
}

const char* ImageAttributeError(const char* path, uint32_t writeProtect) {
  uint32_t attributes = gImageFiles->Attributes(path);
  if (attributes & IMAGE_ATTR_MISSING) return nullptr;
  if (attributes & IMAGE_ATTR_DIRECTORY) return "Access denied: path specifies a directory, not a file";
  if (attributes & IMAGE_ATTR_SYSTEM) return "Access denied: path specifies a system file";
  if ((attributes & IMAGE_ATTR_READ_ONLY) && !writeProtect) {
    return "Access denied: file is read only.\nAccess requires WriteProtect to be set";
  }
  return nullptr;
}

bool CheckImageAttributes(DiskMedium* medium, const char* path, uint32_t writeProtect) {
  const char* text = ImageAttributeError(path, writeProtect);
  if (!text) return true;
  SetError(medium, text, DISK_ERROR_NAME);
  return false;
}

bool OpenFileDisk(DiskMedium* medium) {
  medium->state = DISK_DISMOUNTED;
  if (!CheckImageAttributes(medium, medium->name, medium->writeProtect)) {
    CloseDiskMedium(medium);
    return false;
  }
  ImageFound found;
  ImageAccess access = medium->writeProtect ? IMAGE_READ : IMAGE_READ_WRITE;
  ImageShare share = medium->writeProtect || medium->unsafeSharing ? IMAGE_SHARE_READ_WRITE : IMAGE_SHARE_READ;
  if (!OpenImage(medium, access, share, IMAGE_RANDOM_ACCESS, &found)) return false;
  if (medium->sizeOption) {
    medium->size = static_cast<uint64_t>(medium->sizeOption) * DISK_BLOCK_SIZE;
    if (medium->size < found.length) {
      return Fail(medium, found, "Cannot specify a size smaller than the actual file size", DISK_ERROR_SIZE);
    }
    if (medium->size > found.length) {
      if (medium->writeProtect) {
        return Fail(medium, found, "Cannot specify a size larger than the actual size of a write protected file",
                    DISK_ERROR_SIZE);
      }
      uint32_t error = 0;
      if (!gImageFiles->SetLength(medium->handle, medium->size, &error)) {
        return FailHost(medium, found, error, DISK_ERROR_NAME);
      }
    }
  } else {
    medium->size = found.length;
  }
  medium->buffer = static_cast<uint8_t*>(TryAllocate(DISK_TRANSFER_BUFFER_SIZE));
  if (!medium->buffer) return Fail(medium, found, kInsufficientMemory, DISK_ERROR_MEMORY);
  medium->bufferSize = DISK_TRANSFER_BUFFER_SIZE;
  medium->state = DISK_ONLINE_STATE;
  return true;
}

bool OpenMemoryDisk(DiskMedium* medium) {
  medium->state = DISK_DISMOUNTED;
  const bool named = medium->name != nullptr;
  ImageFound found = {false, 0};  // no file: nothing to leave
  if (named) {
    if (!CheckImageAttributes(medium, medium->name, medium->writeProtect)) {
      CloseDiskMedium(medium);
      return false;
    }
    ImageAccess access = medium->writeBack ? IMAGE_READ_WRITE : IMAGE_READ;
    ImageShare share = medium->writeBack ? IMAGE_SHARE_READ : IMAGE_SHARE_READ_WRITE;
    if (!OpenImage(medium, access, share, IMAGE_SEQUENTIAL_SCAN, &found)) return false;
  }
  const uint64_t length = found.length;
  medium->size = medium->sizeOption ? static_cast<uint64_t>(medium->sizeOption) * DISK_BLOCK_SIZE : length;
  if (medium->size >= (uint64_t{1} << 32)) return Fail(medium, found, kInsufficientMemory, DISK_ERROR_MEMORY);
  medium->buffer = static_cast<uint8_t*>(TryAllocate(static_cast<size_t>(medium->size)));
  if (!medium->buffer) return Fail(medium, found, kInsufficientMemory, DISK_ERROR_MEMORY);
  medium->bufferSize = static_cast<uint32_t>(medium->size);
  if (named) {
    uint32_t error = 0, moved = 0;
    if (length > medium->size) {
      return Fail(medium, found, "Cannot specify a size smaller than the actual file size", DISK_ERROR_SIZE);
    }
    if (length < medium->size) {
      if (medium->writeProtect) {
        return Fail(medium, found, "Cannot specify a size larger than the actual size of a write protected file",
                    DISK_ERROR_SIZE);
      }
      if (medium->writeBack && !gImageFiles->SetLength(medium->handle, medium->size, &error)) {
        return FailHost(medium, found, error, DISK_ERROR_NAME);
      }
    }
    if (!gImageFiles->ReadAt(medium->handle, 0, medium->buffer, static_cast<uint32_t>(length), &moved, &error)) {
      return FailHost(medium, found, error, DISK_ERROR_NAME);
    }
    if (moved < length) {
      return Fail(medium, found, "Initialization failed to read the expected data byte count", DISK_ERROR_NAME);
    }
    // The file takes its full size at once. Its first length bytes are
    // written with what they hold, so a write-back that fails part way
    // changes nothing that cutting the file back to its length does not
    // undo.
    if (medium->writeBack) {
      if (!gImageFiles->WriteAt(medium->handle, 0, medium->buffer, medium->bufferSize, &moved, &error)) {
        return FailHost(medium, found, error, DISK_ERROR_NAME);
      }
      if (moved < medium->bufferSize) return Fail(medium, found, kShortWriteBack, DISK_ERROR_NAME);
    }
  }
  medium->state = DISK_ONLINE_STATE;
  return true;
}

uint16_t RefreshDriveState(DiskMedium* medium, bool* sizeChanged) {
  *sizeChanged = false;
  uint32_t error = 0;
  // An offline drive is reopened, so that a changed diskette is seen.
  if (medium->handle && medium->state == DISK_OFFLINE_STATE) {
    gImageFiles->Close(medium->handle);
    medium->handle = nullptr;
  }
  if (!medium->handle) {
    medium->handle = gImageFiles->Open(medium->name, medium->writeProtect ? IMAGE_READ : IMAGE_READ_WRITE,
                                       IMAGE_SHARE_READ_WRITE, IMAGE_OPEN_EXISTING, IMAGE_RANDOM_ACCESS, &error);
  }
  DriveGeometry geometry;
  if (medium->handle && gImageFiles->GetDriveGeometry(medium->handle, &geometry, &error)) {
    uint32_t bytes = geometry.bytesPerSector * geometry.sectorsPerTrack * geometry.tracksPerCylinder *
                     static_cast<uint32_t>(geometry.cylinders);
    if (bytes != medium->size) {
      medium->size = bytes;
      *sizeChanged = true;
    }
    medium->state = DISK_ONLINE_STATE;
    medium->rx50 = geometry.mediaType == MEDIA_TYPE_RX50;
    return BLOCK_STATUS_OK;
  }
  if (medium->handle) {  // no geometry: as a failed open, tried afresh next time
    gImageFiles->Close(medium->handle);
    medium->handle = nullptr;
  }
  medium->rx50 = 0;
  if (medium->forceOnline) {
    medium->state = DISK_ONLINE_STATE;
    return BLOCK_STATUS_OK;
  }
  medium->state = DISK_OFFLINE_STATE;
  return BLOCK_STATUS_ERROR;
}

namespace {

// The image's bytes written over the file itself: for when it cannot be
// replaced whole. The file already has the image's size (a write-back disk
// takes it at mount), so nothing of it is left over.
char* WriteBackInPlace(DiskMedium* medium) {
  uint32_t error = 0, moved = 0;
  ImageFile* file = medium->handle;
  if (!file) {
    file = gImageFiles->Open(medium->name, IMAGE_READ_WRITE, IMAGE_SHARE_READ_WRITE, IMAGE_OPEN_EXISTING,
                             IMAGE_SEQUENTIAL_SCAN, &error);
    if (!file) return LocalHostErrorText(error);
  }
  bool written = gImageFiles->WriteAt(file, 0, medium->buffer, medium->bufferSize, &moved, &error);
  bool complete = written && moved == medium->bufferSize;
  if (complete) written = gImageFiles->Flush(file, &error);
  if (file != medium->handle) gImageFiles->Close(file);
  if (!written) return LocalHostErrorText(error);
  return complete ? nullptr : gImageFiles->LocalText(kShortWriteBack);
}

}  // namespace

char* WriteBackMemoryDisk(DiskMedium* medium) {
  char tempPath[260];
  uint32_t error = 0, moved = 0;
  ImageFile* temp = gImageFiles->CreateTempBeside(medium->name, tempPath, &error);
  if (temp) {
    bool written = gImageFiles->WriteAt(temp, 0, medium->buffer, medium->bufferSize, &moved, &error);
    bool complete = written && moved == medium->bufferSize;
    if (complete) written = gImageFiles->Flush(temp, &error);
    gImageFiles->Close(temp);
    // The image file is replaced whole, so a failure never leaves it cut short.
    if (written && complete) {
      if (medium->handle) {
        gImageFiles->Close(medium->handle);
        medium->handle = nullptr;
      }
      if (gImageFiles->ReplaceFile(tempPath, medium->name, &error)) return nullptr;
    }
    gImageFiles->DeleteFile(tempPath);
  }
  // No complete copy beside the image (a folder the account may not write
  // to, or a volume with room for the image but not for a second copy), or
  // an image that cannot be replaced (another process holds it open): the
  // bytes go into the image itself, which needs no space. The memory image
  // is dropped after this, so giving up here would lose every change.
  return WriteBackInPlace(medium);
}

void CloseDiskMedium(DiskMedium* medium) {
  if (medium->handle) gImageFiles->Close(medium->handle);
  medium->handle = nullptr;
  FreeMemory(medium->buffer);
  medium->buffer = nullptr;
  medium->bufferSize = 0;
  medium->state = DISK_DISMOUNTED;
}
