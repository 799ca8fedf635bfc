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
//
// The answers are counted as the board hears them (its firmware's hook on
// each posted event), not from its event queue, which keeps only the newest
// SIM_MAX_EVENTS: each request's argument must come back exactly once, with
// the answer's code and its unit's device id. The hook costs both roads the
// same.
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
#include "testsupport/benchscale.h"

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
const uint32_t REQUESTS = BenchScaled(200000u, 100);
const int ROUNDS = BenchScaled(5, 1);  // the least of this many runs is shown
constexpr uint16_t EVENT_DONE = 8;
constexpr DWORD ROAD_WAIT_MS = 60000;  // a road that takes longer has stopped

// Shut while the board is loaded with a road's requests; every thread of
// the road, bare or not, waits here before its first request.
HANDLE gGate;
// Set when the board has heard as many answers as the road has requests.
HANDLE gAllAnswered;
std::atomic<uint32_t> gAnswered;
constexpr int MOST_UNITS = 16;
// How often each request's answer was heard (at HeardSlot of its argument);
// and answers that named no request of the road or came with another code
// or unit.
std::vector<std::atomic<uint32_t>> gHeard(REQUESTS + MOST_UNITS);
std::atomic<uint32_t> gStray;
int gUnitCount;

void PassGate() {
  if (WaitForSingleObject(gGate, ROAD_WAIT_MS) != WAIT_OBJECT_0) FatalExit("the road was never opened");
}

// Request n goes to unit n % gUnitCount, whose device id is 0x100 + its place.
uint16_t DeviceIdOf(uint32_t request) { return static_cast<uint16_t>(0x100 + request % gUnitCount); }

// Each unit's counts lie together, so that the threads do not share their
// cache lines, which would slow the roads by more than their own work.
uint32_t HeardSlot(uint32_t request) {
  return request % gUnitCount * (REQUESTS / gUnitCount + 1) + request / gUnitCount;
}

// The firmware's hook, on the posting thread.
void HearAnswer(SimBoard*, void*, const BoardEvent* event) {
  if (event->code == EVENT_DONE && event->value < REQUESTS && event->deviceId == DeviceIdOf(event->value))
    gHeard[HeardSlot(event->value)].fetch_add(1, std::memory_order_relaxed);
  else
    gStray.fetch_add(1, std::memory_order_relaxed);
  // Acquire and release: the last answer's thread sees every count before it.
  if (gAnswered.fetch_add(1, std::memory_order_acq_rel) + 1 == REQUESTS) SetEvent(gAllAnswered);
}

uint32_t Answer(Unit* unit, UnitRequest* request) {
  PostEvent(unit, EVENT_DONE, request->argument);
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
  scenario.firmware.EventPosted = HearAnswer;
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
  gStray = 0;
  for (std::atomic<uint32_t>& heard : gHeard) heard = 0;
  gUnitCount = unitCount;
  road.board = OpenSimBoard(std::string("Bench") + what + std::to_string(GetCurrentProcessId()) + "_" +
                            std::to_string(unitCount));
  for (int i = 0; i < unitCount; i++) {
    Unit* unit = CreateUnit(CreateController(&gAnswerType, nullptr), 0, nullptr);
    unit->x86DeviceId = DeviceIdOf(i);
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
  if (gStray) FatalExit("%u answers named no request of the road", static_cast<unsigned>(gStray));
  for (uint32_t n = 0; n < REQUESTS; n++) {
    uint32_t heard = gHeard[HeardSlot(n)];
    if (heard != 1) FatalExit("request %u was answered %u times", n, static_cast<unsigned>(heard));
  }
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
  for (int units : {1, 4, MOST_UNITS}) {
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
