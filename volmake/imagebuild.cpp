/*
 * Creates a zero-filled image file and writes a bad-sector table into it when the type has one.
 * BuildImage first checks the size and the table's values, then probes for an existing file and
 * asks its questions, and only then truncates, extends and fills the file. Errors go to the user
 * through the callbacks of ImageBuildUi, and once the file is being extended a failure passes
 * through Discard, which removes it. BadSectorTablePlace and TableBlock must agree: copies times
 * block size equals the length of the place.
 */
#include "volmake/imagebuild.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "devices/disk/imagefile.h"
#include "volmake/sizes.h"

namespace {

constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t RM80_SECTORS = 31;
constexpr uint32_t RM80_TABLE_BLOCKS = 10;

// Lives only within one BuildImage call, whose request and callbacks it refers to. The file is
// null until the image is opened for building.
struct Build {
  const ImageBuildRequest& request;
  const ImageBuildUi& ui;
  ImageFile* file = nullptr;
};

void Fail(const Build& build, const char* text) { build.ui.Fail(build.ui.context, text); }

void FailWithError(const Build& build, const char* lead, uint32_t error) {
  char text[512], message[640];
  HostErrorText(error, text, sizeof text);
  snprintf(message, sizeof message, "%s%s", lead, text);
  Fail(build, message);
}

// Closes and removes what was written, and hides the gauge.
void Discard(Build* build) {
  // Closed before the delete, since Windows can refuse to remove a file that is still open.
  if (build->file) gImageFiles->Close(build->file);
  build->file = nullptr;
  gImageFiles->DeleteFile(build->request.path);
  build->ui.Progress(build->ui.context, PROGRESS_HIDE);
}

// A write that succeeds but moves fewer bytes than asked is a failure too, reported as a full disk
// because the call itself gave no error.
bool WriteWhole(ImageFile* file, uint64_t offset, const void* data, uint32_t count, uint32_t* error) {
  uint32_t moved = 0;
  if (!gImageFiles->WriteAt(file, offset, data, count, &moved, error)) return false;
  if (moved == count) return true;
  *error = ERROR_DISK_FULL;
  return false;
}

// Low byte first, whatever the host's byte order: 5383 (0x1507) is stored as 07 15.
void PutWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// The table block of the type and how often it is written.
uint32_t TableBlock(const ImageBuildRequest& request, const PackClock& clock, uint8_t block[1024],
                    uint32_t* blockBytes) {
  // Bytes the cases below do not overwrite stay 0xFF, so the table after its header is all ones.
  memset(block, 0xFF, 1024);
  switch (request.badType) {
    case BAD_RL01:
    case BAD_RL02:
      *blockBytes = 1024;
      PutWord(block, 5383);  // the pack's serial number
      PutWord(block + 2, 36);
      memset(block + 4, 0, 4);
      // Each copy covers two sectors: 40 sectors take 20 copies of 1024 bytes, the same 20,480
      // bytes that BadSectorTablePlace reserves.
      return request.sectors / 2;
    case BAD_RK06:
    case BAD_RK07: {
      *blockBytes = 512;
      uint16_t serial[2];
      RkPackSerial(clock, serial);
      PutWord(block, serial[0]);
      PutWord(block + 2, serial[1]);
      memset(block + 4, 0, 4);
      return request.sectors;
    }
    case BAD_RM80: {
      *blockBytes = 512;
      static const uint8_t serial[] = {0x69, 0x77, 0xC8, 0x60};
      memcpy(block, serial, sizeof serial);
      memset(block + 4, 0, 16);
      return RM80_TABLE_BLOCKS;
    }
    default:
      return 0;
  }
}

// The refusal of the table's values, or null.
const char* TableRefusal(const ImageBuildRequest& request) {
  switch (request.badType) {
    case BAD_RL01:
    case BAD_RL02:
      // An odd count is refused as well, because halving it in TableBlock would leave the last
      // sector of the track without a copy.
      if (request.sectors == 0 || request.sectors % 2) return "Sectors can't be 0 for RL01/RL02 bad file information";
      break;
    case BAD_RK06:
    case BAD_RK07:
      if (request.sectors < 10) return "Sectors can't be less than 10 for RK06/RK07 bad file information";
      break;
    case BAD_RM80:
      if (request.sectors != RM80_SECTORS) return "Sectors must be 31 for RM80 bad file information";
      break;
    default:
      return nullptr;
  }
  uint64_t offset, length;
  if (!BadSectorTablePlace(request, &offset, &length)) {
    return "The bad file information does not fit in a container of this size";
  }
  return nullptr;
}

}  // namespace

bool BadSectorTablePlace(const ImageBuildRequest& request, uint64_t* offset, uint64_t* length) {
  // 64-bit signed arithmetic: the factors are 32-bit, the products stay far
  // below 2^63 except for an absurd geometry, which is refused as outside.
  int64_t start;
  switch (request.badType) {
    case BAD_RL01:
    case BAD_RL02:
    case BAD_RK06:
    case BAD_RK07:
      *length = static_cast<uint64_t>(request.sectors) * 512;
      // The last track ends at the end of the image. A track longer than the image makes the start
      // negative, which the final check refuses.
      start = static_cast<int64_t>(request.size) - static_cast<int64_t>(*length);
      break;
    case BAD_RM80: {
      *length = RM80_TABLE_BLOCKS * 512;
      int64_t track = static_cast<int64_t>(request.heads) * request.sectors;
      int64_t sector;
      // The first sector after the third cylinder from the end, less one track. With 559
      // cylinders, 14 heads and 31 sectors: 557 x 434 - 31 = sector 241,707, or byte 123,753,984.
      // Fewer than three cylinders give a negative start.
      if (__builtin_mul_overflow(static_cast<int64_t>(request.cylinders) - 2, track, &sector) ||
          __builtin_mul_overflow(sector - request.sectors, int64_t{512}, &start)) {
        return false;
      }
      break;
    }
    default:
      return false;
  }
  // The sign is tested first because the cast would turn a negative start into a huge offset.
  if (start < 0 || static_cast<uint64_t>(start) + *length > request.size) return false;
  *offset = static_cast<uint64_t>(start);
  return true;
}

void RkPackSerial(const PackClock& clock, uint16_t words[2]) {
  // Seconds take bits 0-5, minutes bits 6-11 and the low three bits of the hour bits 12-14; the
  // hour's upper two bits open the second word. 13:45:30 gives 30 + 2880 + 20480 = 23390 here and
  // 1 in the low bits there.
  words[0] = static_cast<uint16_t>(clock.second | clock.minute << 6 | (clock.hour & 7) << 12);
  // Day takes bits 2-6, month bits 7-10 and the year bits 11-14. Only four bits of the year are
  // kept, so it repeats every 16 years.
  words[1] = static_cast<uint16_t>(clock.hour >> 3 | clock.day << 2 | clock.month << 7 | ((clock.year - 1990) & 15) << 11);
}

void ReadLocalPackClock(PackClock* clock) {
  time_t now = time(nullptr);
  struct tm local{};
#if defined(_WIN32)
  // The two library calls take their arguments in opposite order.
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  *clock = {local.tm_sec > 59 ? 59 : local.tm_sec, local.tm_min, local.tm_hour,
            local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

void FormatBuildDone(const char* path, uint64_t size, char* out, size_t outSize) {
  char bytes[32];
  FormatThousands(size, true, bytes, sizeof bytes);
  snprintf(out, outSize, "%s was created with %s bytes", path, bytes);
}

ImageBuildResult BuildImage(const ImageBuildRequest& request, const ImageBuildUi& ui) {
  Build build{request, ui};
  const uint64_t n = request.size;
  if (n == 0) return ui.Ask(ui.context, ASK_NO_SIZE) ? BUILD_STOPPED : BUILD_END_PROGRAM;
  if (n > MAX_IMAGE_SIZE) {
    Fail(build, "Container files built using this utility have a maximum size of 2,147,483,646");
    return BUILD_STOPPED;
  }
  // A table that cannot be written is refused before any file is touched.
  if (const char* refusal = TableRefusal(request)) {
    Fail(build, refusal);
    return BUILD_STOPPED;
  }

  uint32_t error = 0;
  // This open is only a probe. It creates a missing file, and if it fails no question about
  // replacing is asked; the second open below then reports the error.
  ImageFile* old = gImageFiles->Open(request.path, IMAGE_READ_WRITE, IMAGE_SHARE_READ, IMAGE_OPEN_ALWAYS,
                                     IMAGE_RANDOM_ACCESS, &error);
  if (old) {
    uint64_t length = 0;
    bool known = gImageFiles->Length(old, &length, &error);
    gImageFiles->Close(old);
    // Length 0 means the probe just created the file or it was already empty, so it goes without a
    // question. An unknown length is treated as content and asked about.
    if (known && length == 0) {
      gImageFiles->DeleteFile(request.path);
    } else if (!ui.Ask(ui.context, ASK_REPLACE)) {
      return BUILD_STOPPED;
    }
  }
  // An empty probe file is already deleted here, so Cancel leaves none behind.
  if (n > SLOW_IMAGE_SIZE && !ui.Ask(ui.context, ASK_SLOW_FAT)) return BUILD_STOPPED;

  ui.Progress(ui.context, 0);
  build.file = gImageFiles->Open(request.path, IMAGE_READ_WRITE, IMAGE_SHARE_READ, IMAGE_OPEN_ALWAYS,
                                 IMAGE_RANDOM_ACCESS, &error);
  // Cutting the file to 0 keeps old content from showing through the gaps between the bytes
  // written below. On failure the file is closed but not deleted.
  if (!build.file || !gImageFiles->SetLength(build.file, 0, &error)) {
    FailWithError(build, "Error creating the file: ", error);
    if (build.file) gImageFiles->Close(build.file);
    ui.Progress(ui.context, PROGRESS_HIDE);
    return BUILD_STOPPED;
  }

  // About a hundred single zero bytes at rising places: the file system
  // fills the gaps with zeros while the gauge moves.
  static const uint8_t zero = 0;
  const double step = static_cast<double>(n) / 100;
  // For 1,000 bytes the step is 10 and p runs 1, 11, ... 991, writing offsets 0 to 990. Below 100
  // bytes the step is a fraction and some offsets are written twice. As p stays within 1 to n, the
  // offset stays inside the image.
  for (double p = 1; p <= static_cast<double>(n); p += step) {
    ui.Progress(ui.context, static_cast<int>(p / step));
    uint64_t at = static_cast<uint64_t>(std::llround(p)) - 1;
    if (!WriteWhole(build.file, at, &zero, 1, &error)) {
      FailWithError(build, "Error while extending the file: ", error);
      Discard(&build);
      return BUILD_STOPPED;
    }
  }
  ui.Progress(ui.context, 100);
  // The loop can stop short of the end (990 of 999 above); this byte fixes the exact length.
  if (!WriteWhole(build.file, n - 1, &zero, 1, &error)) {
    FailWithError(build, "Error after extending the file: ", error);
    Discard(&build);
    return BUILD_STOPPED;
  }

  uint64_t offset = 0, length = 0;
  bool failed = false;
  // False here means a type without a table, as TableRefusal has already turned away places that
  // do not fit.
  if (BadSectorTablePlace(request, &offset, &length)) {
    PackClock clock{};
    if (request.badType == BAD_RK06 || request.badType == BAD_RK07) ui.ReadClock(&clock);
    uint8_t block[1024];
    uint32_t blockBytes = 0;
    uint32_t count = TableBlock(request, clock, block, &blockBytes);
    // Stops at the first failure, so that error still holds its cause for the message.
    for (uint32_t i = 0; i < count && !failed; i++) {
      failed = !WriteWhole(build.file, offset + static_cast<uint64_t>(i) * blockBytes, block, blockBytes, &error);
    }
  }
  // Flushing brings out delayed write errors while the build can still be reported as failed.
  if (!failed) failed = !gImageFiles->Flush(build.file, &error);
  if (failed) {
    char text[512], message[1200];
    HostErrorText(error, text, sizeof text);
    snprintf(message, sizeof message, "Error writing bad file sectors: (%u) %s\r%u\rvolmake\r%s\r%u", error,
             text, error, text, error);
    Fail(build, message);
    Discard(&build);
    return BUILD_STOPPED;
  }
  gImageFiles->Close(build.file);
  ui.Progress(ui.context, PROGRESS_HIDE);
  return BUILD_DONE;
}
