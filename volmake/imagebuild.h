// The Build command: a new disk image of exactly the chosen number of zero
// bytes, with a DEC bad-sector table where the emulated drive's software
// looks for it (RL01/RL02, RK06/RK07: the last track; RM80: the last track
// of the third cylinder from the end). A failed build removes the file, and
// a refusal leaves an existing file as it was.
#pragma once
#include <cstddef>
#include <cstdint>

// The largest image this program builds.
constexpr uint64_t MAX_IMAGE_SIZE = 2147483646ull;
// Above this, the user is warned that FAT volumes are slow to fill.
constexpr uint64_t SLOW_IMAGE_SIZE = 100000000ull;

struct ImageBuildRequest {
  const char* path;
  uint64_t size;       // bytes
  uint32_t badType;    // BadSectorType
  uint32_t sectors;    // sectors per track
  uint32_t heads;      // RM80 only
  uint32_t cylinders;  // RM80 only
};

// The questions of a build, each answered OK (true) or Cancel.
enum BuildQuestion {
  ASK_NO_SIZE,   // no size chosen; Cancel ends the program
  ASK_REPLACE,   // the file exists and is not empty (Cancel is the default)
  ASK_SLOW_FAT,  // the image is large
};

// The local date and time that makes an RK pack's serial number.
struct PackClock {
  int second, minute, hour;  // 0-59, 0-59, 0-23
  int day, month, year;      // 1-31, 1-12, four digits
};

constexpr int PROGRESS_HIDE = -1;

// The window side of a build.
struct ImageBuildUi {
  void* context;
  bool (*Ask)(void* context, BuildQuestion question);
  // An error or refusal, shown with the critical icon.
  void (*Fail)(void* context, const char* text);
  // The gauge, 0 to 100, shown from the first call; PROGRESS_HIDE hides it.
  void (*Progress)(void* context, int percent);
  void (*ReadClock)(PackClock* clock);
};

enum ImageBuildResult {
  BUILD_DONE,
  BUILD_STOPPED,      // refused or cancelled; reported already
  BUILD_END_PROGRAM,  // Cancel on the question for a size
};

ImageBuildResult BuildImage(const ImageBuildRequest& request, const ImageBuildUi& ui);

// The box after a build: "<path> was created with 1,474,560 bytes".
void FormatBuildDone(const char* path, uint64_t size, char* out, size_t outSize);

// The local time of the host.
void ReadLocalPackClock(PackClock* clock);

// The bad-sector table's first byte and its length, for a request whose
// table type and values are valid; false when there is no table or it
// would lie outside the image.
bool BadSectorTablePlace(const ImageBuildRequest& request, uint64_t* offset, uint64_t* length);

// The first two words of an RK pack's table block: its serial number.
void RkPackSerial(const PackClock& clock, uint16_t words[2]);
