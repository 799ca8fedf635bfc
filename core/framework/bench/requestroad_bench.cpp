// Host cost of the request road on the simulated board: the board raises a
// request, a request thread takes it, a trivial type answers with an event
// which the board collects. Printed for 1, 4 and 16 busy units (each on a
// thread of its own), beside the simulator's own cost: the same waits and
// events on bare threads with no thread record, unit table or dispatch.
//
// The board holds every request before the threads start taking them, and
// collects the answers after the last: only the threads and the driver calls
// they make run while the clock does. Were the board raising requests while
// the threads served, the faster threads would catch up with it, wait, and
// make it pay a wake-up for each later request; were it collecting answers
// meanwhile, it would contend for the board with them. Either cost grows as
// the threads get faster, so the bare threads would show the higher one.
//
// Each figure is the least of its runs: a busy machine only ever adds to
// a run, and the bare threads are meant as the floor.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/board/boarddevice.h"
#include "core/board/boarddriver.h"
#include "core/board/packets.h"
#include "core/config/settings.h"
#include "core/framework/requestthread.h"
#include "core/framework/requests.h"
#include "core/hooks.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "sim/board/simboard.h"

void FatalExit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("fatal: ", stderr);
  if (format) vfprintf(stderr, format, args);
  fputc('\n', stderr);
  exit(1);
}
void ConfigError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  exit(1);
}
void OutOfMemory() { FatalExit("Out of memory"); }
void PasteThread(void*) {}

namespace {

// Process CPU time comes in ticks of 10 ms under Wine: 200000 requests
// make a tick 0.05 us per request.
constexpr uint32_t REQUESTS = 200000;
constexpr int ROUNDS = 5;  // the least of this many runs is shown
constexpr uint16_t EVENT_DONE = 8;
constexpr DWORD ROAD_WAIT_MS = 60000;  // a road that takes longer has stopped

// Shut while the board is loaded with a road's requests; every thread of
// the road, bare or not, waits here before its first request.
HANDLE gGate;
// Set by the thread that answers the road's last request.
HANDLE gAllAnswered;
std::atomic<uint32_t> gAnswered;

void PassGate() {
  if (WaitForSingleObject(gGate, ROAD_WAIT_MS) != WAIT_OBJECT_0) FatalExit("the road was never opened");
}

void CountAnswer() {
  if (gAnswered.fetch_add(1, std::memory_order_relaxed) + 1 == REQUESTS) SetEvent(gAllAnswered);
}

uint32_t Answer(Unit* unit, UnitRequest* request) {
  PostEvent(unit, EVENT_DONE, request->argument);
  CountAnswer();
  return 1;
}

void GatedRequestThread(RequestThread* thread) {
  PassGate();
  RequestThreadMain(thread);
}

void StartOwnThread(Unit* unit) { BindRequestThread(static_cast<RequestThread*>(unit->privateRecord), unit, 0); }

DeviceType gAnswerType = {"Answer", DEVICE_KIND_DISK, nullptr, nullptr, StartOwnThread, Answer, nullptr, nullptr, nullptr};

double Seconds() {
  static LARGE_INTEGER frequency;
  if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](FILETIME t) {
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

SimBoard* OpenSimBoard(const std::string& name) {
  SimScenario scenario = SimDefaultScenario(2);
  scenario.logCalls = false;
  std::string error;
  SimBoard* board = SimCreateBoard(name.c_str(), scenario, &error);
  if (!board || OpenBoard(name.c_str()) == INVALID_HANDLE_VALUE) FatalExit("board %s: %s", name.c_str(), error.c_str());
  FreeMemory(gSettings.boardName);
  gSettings.boardName = DuplicateString(name.c_str());
  return board;
}

// One road of the benchmark: unitCount units, each waited for on a thread
// of its own, and the board holding every request, raised round the units.
struct Road {
  SimBoard* board;
  std::vector<Unit*> units;
  std::vector<HANDLE> threads;
};

Road OpenRoad(const char* what, int unitCount) {
  Road road;
  gGate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  gAllAnswered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!gGate || !gAllAnswered) FatalExit("no events for the road");
  gAnswered = 0;
  road.board = OpenSimBoard(std::string("Bench") + what + std::to_string(GetCurrentProcessId()) + "_" +
                            std::to_string(unitCount));
  for (int i = 0; i < unitCount; i++) {
    Unit* unit = CreateUnit(CreateController(&gAnswerType, nullptr), 0, nullptr);
    unit->x86DeviceId = static_cast<uint16_t>(0x100 + i);
    road.units.push_back(unit);
  }
  return road;
}

struct Figures {
  double wall, cpu;  // seconds for all requests
};

Figures Drive(Road& road) {
  int unitCount = static_cast<int>(road.units.size());
  for (uint32_t n = 0; n < REQUESTS; n++) {
    if (!SimRaiseRequest(road.board, {road.units[n % unitCount]->physicalIndex, REQUEST_BLOCK_IO, n}))
      FatalExit("unit %d is bound to no thread", static_cast<int>(n % unitCount));
  }
  double start = Seconds(), cpu = ProcessCpuSeconds();
  SetEvent(gGate);
  if (WaitForSingleObject(gAllAnswered, ROAD_WAIT_MS) != WAIT_OBJECT_0)
    FatalExit("answers stopped at %u", static_cast<unsigned>(gAnswered));
  Figures figures{Seconds() - start, ProcessCpuSeconds() - cpu};
  size_t collected = SimTakeEvents(road.board).size();
  if (collected != REQUESTS) FatalExit("the board has %u answers", static_cast<unsigned>(collected));
  return figures;
}

void CloseRoad(Road& road) {
  CloseBoard();  // the waits fail: every thread ends
  for (HANDLE thread : road.threads) WaitForSingleObject(thread, ROAD_WAIT_MS);
  CloseHandle(gGate);
  CloseHandle(gAllAnswered);
  for (Unit* unit : road.units) {
    Controller* controller = unit->controller;
    DeleteUnit(unit);
    DeleteController(controller);
  }
  SimDestroyBoard(road.board);
}

// The least any host must do: a bare thread per unit that waits and posts
// the answer itself, with no thread record, table or dispatch.
struct BareWaiter {
  uint16_t threadIndex;
  uint16_t deviceId;
  HANDLE handle;
};

DWORD WINAPI BareThread(void* context) {
  BareWaiter* waiter = static_cast<BareWaiter*>(context);
  PassGate();
  UnitRequest request;
  while (WaitRequest(waiter->threadIndex, &request, waiter->handle)) {
    BoardEvent event{waiter->deviceId, EVENT_DONE, request.argument};
    PostBoardEvent(&event);
    CountAnswer();
  }
  BoardDeviceClose(waiter->handle);
  return 0;
}

Figures SimulatorOnly(int unitCount) {
  Road road = OpenRoad("Bare", unitCount);
  std::vector<BareWaiter> waiters(road.units.size());
  char* path = MakeDevicePath(gSettings.boardName);
  for (size_t i = 0; i < road.units.size(); i++) {
    // The indexes a host's first threads get, as the whole road's do.
    waiters[i] = {static_cast<uint16_t>(i), road.units[i]->x86DeviceId, BoardDeviceOpen(path)};
    BindUnit(road.units[i]->physicalIndex, waiters[i].threadIndex, 0);
    road.threads.push_back(CreateThread(nullptr, 8192, BareThread, &waiters[i], 0, nullptr));
  }
  FreeMemory(path);
  Figures figures = Drive(road);
  CloseRoad(road);
  for (HANDLE thread : road.threads) CloseHandle(thread);
  return figures;
}

Figures WholeRoad(int unitCount) {
  Road road = OpenRoad("Road", unitCount);
  std::vector<RequestThread*> records;
  for (Unit* unit : road.units) {
    RequestThread* record = AllocateRecord<RequestThread>();
    record->stackWords = 2048;
    unit->privateRecord = record;
    gAnswerType.Start(unit);
    road.threads.push_back(record->thread);
    records.push_back(record);
  }
  Figures figures = Drive(road);
  CloseRoad(road);
  for (RequestThread* record : records) {
    gRequestThreadTable[record->index] = nullptr;  // the next road's threads take the same indexes
    CloseHandle(record->thread);
    FreeMemory(record);
  }
  return figures;
}

Figures Least(const std::vector<Figures>& runs) {
  Figures least = runs[0];
  for (const Figures& run : runs) {
    least.wall = std::min(least.wall, run.wall);
    least.cpu = std::min(least.cpu, run.cpu);
  }
  return least;
}

void Print(const char* what, int unitCount, const Figures& f) {
  printf("%-26s %2d unit%s %9.0f requests/s %8.2f us/request wall %8.2f us/request CPU\n", what, unitCount,
         unitCount == 1 ? " " : "s", REQUESTS / f.wall, f.wall * 1e6 / REQUESTS, f.cpu * 1e6 / REQUESTS);
}

}  // namespace

int main() {
  printf("request road: %u requests per run, raised round the units before their threads start,\n"
         "each unit on a thread of its own; the least of %d runs; CPU is the whole process's\n"
         "(simulator included)\n",
         REQUESTS, ROUNDS);
  gRequestThreadBody = GatedRequestThread;
  for (int units : {1, 4, 16}) {
    // Alternated, so that a busy moment of the machine spoils both alike.
    std::vector<Figures> bares, roads;
    for (int round = 0; round < ROUNDS; round++) {
      bares.push_back(SimulatorOnly(units));
      roads.push_back(WholeRoad(units));
    }
    Figures bare = Least(bares), road = Least(roads);
    Print("simulator, bare waiters", units, bare);
    Print("whole road", units, road);
    printf("%-26s %2d unit%s %+8.2f us/request wall %+8.2f us/request CPU\n", "host's own share", units,
           units == 1 ? " " : "s", (road.wall - bare.wall) * 1e6 / REQUESTS, (road.cpu - bare.cpu) * 1e6 / REQUESTS);
  }
  return 0;
}
