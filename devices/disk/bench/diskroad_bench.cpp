// Disk transfers through the whole request road: the simulated board raises
// BLOCK_IO, the unit's request thread takes it, the File type moves the data
// between a cached image file and J11 memory and posts BLOCK_DONE. Beside
// it, plain ReadFile/WriteFile of the same blocks in the same run. Prints
// figures; fails only when a transfer fails.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/board/boarddriver.h"
#include "core/board/x86records.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/util/memory.h"
#include "core/framework/devicetable.h"
#include "core/framework/requestthread.h"
#include "core/framework/requests.h"
#include "core/hooks.h"
#include "devices/disk/disktypes.h"
#include "sim/board/simtesting.h"
#include "testsupport/benchboard.h"
#include "testsupport/benchscale.h"

DeviceType* const gDeviceTypeTable[] = {&gFileDiskType, nullptr};

void FatalExit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (format) vfprintf(stderr, format, args);
  va_end(args);
  fprintf(stderr, "\n");
  exit(1);
}
void ConfigError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fprintf(stderr, "\n");
  exit(1);
}
void OutOfMemory() { FatalExit("out of memory"); }
void PasteThread(void*) {}

namespace {

constexpr uint32_t IMAGE_BLOCKS = 8192;  // 4 MB: stays in the host's file cache
const int ROUNDS = BenchScaled(9, 1);     // of each comparison, in changing orders
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Unit* CreateFileUnit(const std::string& image, const std::string& folder) {
  std::string line = folder + "\\bench.cnf";
  FILE* f = fopen(line.c_str(), "w");
  // Shared for writing: the plain calls go to the same file on a handle of
  // their own while the unit holds it.
  fprintf(f, "File /Name:%s /UnsafeFileSharing:ON =\n", image.c_str());
  fclose(f);
  ConfigReader* reader = nullptr;
  ConfigReaderAlloc(&reader);
  reader->isTokenBreak = IsOptionBreak;
  ConfigOpen(reader, line.c_str());
  ConfigSetRunningReader(reader);
  ConfigReadLine(reader);
  ConfigNextToken(reader);
  Unit* unit = gFileDiskType.Create(&gFileDiskType);
  ConfigSetRunningReader(nullptr);
  ConfigReaderFree(&reader);
  unit->x86DeviceId = 1;
  unit->deviceBlock = MakeFarPointer(0x2000, 0);
  gFileDiskType.Start(unit);
  return unit;
}

// Where transfer i of a batch starts: the same blocks for the road and
// for the plain calls.
uint64_t Offset(int i, uint32_t size) {
  return static_cast<uint64_t>(i) * (size / 512) % (IMAGE_BLOCKS - size / 512) * 512;
}

// Requests per second for one function and size: raised on the board for
// the unit's request thread (the whole road), or handed to the type on this
// thread (the host's work on the request without the hop between threads).
double RoadRate(SimBoard* board, Unit* unit, uint16_t function, uint32_t size, int count, bool hop = true) {
  const FarPointer at = MakeFarPointer(0x3000, 0);
  BlockPacket packet{};
  packet.function = function;
  packet.buffer = J11_MEMORY_BASE + 0x10000;
  packet.count = size;
  const UnitRequest request{unit->physicalIndex, REQUEST_BLOCK_IO, at};
  auto start = Clock::now();
  for (int i = 0; i < count; i++) {
    packet.offset = Offset(i, size);
    SimWriteMemory(board, FarToLinear(at), &packet, sizeof packet);
    if (hop) {
      SimRaiseRequest(board, request);
      if (!SimWaitEvents(board, 1, 10000)) FatalExit("no BLOCK_DONE");
    } else {
      DispatchRequest(request);
    }
    std::vector<BoardEvent> events = SimTakeEvents(board);
    if (events.size() != 1 || events[0].code != EVENT_BLOCK_DONE || events[0].value != at)
      FatalExit("no BLOCK_DONE for the packet");
    BlockPacket done;
    if (!SimReadMemory(board, FarToLinear(at), &done, sizeof done) || done.status != 1)
      FatalExit("function %u of %u bytes ended with status %u", function, size, done.status);
  }
  return count / Seconds(start);
}

// The same transfers with the calls the image file makes (position, then
// ReadFile or WriteFile) on a handle of the same file.
double RawRate(HANDLE file, bool write, uint32_t size, int count) {
  std::vector<char> buffer(size, 1);
  auto start = Clock::now();
  for (int i = 0; i < count; i++) {
    LARGE_INTEGER offset;
    offset.QuadPart = static_cast<LONGLONG>(Offset(i, size));
    DWORD moved = 0;
    BOOL ok = SetFilePointerEx(file, offset, nullptr, FILE_BEGIN) &&
              (write ? WriteFile(file, buffer.data(), size, &moved, nullptr)
                     : ReadFile(file, buffer.data(), size, &moved, nullptr));
    if (!ok || moved != size) FatalExit("plain transfer failed");
  }
  return count / Seconds(start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ROUNDS of road, host-only and plain batches of the same transfers, each
// round in another order so that the load of a shared machine falls on all
// alike; the medians of the rates and of each round's ratios to plain.
void Compare(SimBoard* board, Unit* unit, HANDLE raw, bool write, uint32_t size) {
  const int count = BenchScaled(size == 512 ? 1000 : 250, 10);
  const uint16_t function = write ? 9 : 2;
  auto measure = [&](int which) {
    return which == 0   ? RoadRate(board, unit, function, size, count)
           : which == 1 ? RoadRate(board, unit, function, size, count, false)
                        : RawRate(raw, write, size, count);
  };
  RoadRate(board, unit, function, size, count / 10);  // warm up all
  RoadRate(board, unit, function, size, count / 10, false);
  RawRate(raw, write, size, count / 10);
  std::vector<double> rates[3], road, host;
  for (int r = 0; r < ROUNDS; r++) {
    double rate[3];
    for (int k = 0; k < 3; k++) {
      int which = (r + k) % 3;
      rate[which] = measure(which);
      rates[which].push_back(rate[which]);
    }
    road.push_back(rate[0] / rate[2]);
    host.push_back(rate[1] / rate[2]);
  }
  printf("  %-5s %6u B %10.0f %10.0f %10.0f %7.0f%% %7.0f%%\n", write ? "write" : "read", size, Median(rates[0]),
         Median(rates[1]), Median(rates[2]), 100.0 * Median(road), 100.0 * Median(host));
}

}  // namespace

int main() {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string folder = std::string(temp) + "corvan-bench-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string image = folder + "\\bench.dsk";
  {
    FILE* f = fopen(image.c_str(), "wb");
    std::vector<char> block(512, 0x55);
    for (uint32_t i = 0; i < IMAGE_BLOCKS; i++) fwrite(block.data(), 1, block.size(), f);
    fclose(f);
  }
  for (uint16_t kind : {2, 6}) {
    SimTestBoard sim(SimDefaultScenario(kind), "Bench");
    FreeMemory(gSettings.boardName);
    gSettings.boardName = DuplicateString(sim.name().c_str());
    if (OpenBoard(sim.name().c_str()) == INVALID_HANDLE_VALUE) FatalExit("cannot open the simulated board");
    gDiskUnitCounter = 0;
    Unit* unit = CreateFileUnit(image, folder);
    HANDLE raw = CreateFileA(image.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) FatalExit("cannot open %s: error %lu", image.c_str(), GetLastError());
    printf("board kind %u (%s)\n", kind, kind == 6 ? "J11 memory mapped: direct path" : "driver memory calls");
    // The road's own cost: a function that moves no data.
    RoadRate(sim.board(), unit, 6, 0, BenchScaled(200, 1));
    printf("  no transfer (function 6): %.0f requests/s\n", RoadRate(sim.board(), unit, 6, 0, BenchScaled(2000, 10)));
    printf("  %-14s %10s %10s %10s %8s %8s  (medians of %d rounds)\n", "transfer", "road /s", "host /s",
           "raw /s", "road", "host", ROUNDS);
    for (uint32_t size : {512u, 65536u}) {
      for (bool write : {false, true}) Compare(sim.board(), unit, raw, write, size);
    }
    CloseHandle(raw);
    gFileDiskType.Delete(unit);
    BenchCloseBoardAndEndThreads();
  }
  DeleteFileA(image.c_str());
  DeleteFileA((folder + "\\bench.cnf").c_str());
  RemoveDirectoryA(folder.c_str());
  return 0;
}
