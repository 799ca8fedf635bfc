// Timer list and the loop of the timer thread.
//
// The thread is held and released through a flag that the loop checks
// before every callback, never by suspending it from outside: a thread
// stopped at an arbitrary point may hold a heap or runtime lock that the
// exit path then needs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/framework/timerloop.h"
#include "core/platform/platform.h"
#include "core/util/memory.h"

namespace {

Timer* gTimerList;

std::mutex gGateLock;
std::condition_variable gGateChanged;
bool gReleased;    // resumed and not suspended since
bool gInCallback;  // the timer thread is inside a callback
thread_local bool tOnTimerThread;

// Plain words written by any thread, read by the timer thread.
uint32_t Load(uint32_t& word) { return std::atomic_ref<uint32_t>(word).load(std::memory_order_relaxed); }
void Store(uint32_t& word, uint32_t value) {
  std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed);
}

bool BeginCallback() {
  std::lock_guard<std::mutex> lock(gGateLock);
  if (!gReleased) return false;
  gInCallback = true;
  return true;
}

void EndCallback() {
  {
    std::lock_guard<std::mutex> lock(gGateLock);
    gInCallback = false;
  }
  gGateChanged.notify_all();
}

void WaitUntilReleased() {
  std::unique_lock<std::mutex> lock(gGateLock);
  gGateChanged.wait(lock, [] { return gReleased; });
}

}  // namespace

Timer* LinkTimer(void (*callback)(Timer* timer)) {
  Timer* timer = AllocateRecord<Timer>();
  timer->callback = callback;
  timer->lastRun = gHost->TickMs();
  timer->next = gTimerList;
  gTimerList = timer;
  return timer;
}

void EnableTimer(Timer* timer) { Store(timer->enabled, 1); }

void DisableTimer(Timer* timer) { Store(timer->enabled, 0); }

void SetTimerPeriod(Timer* timer, uint32_t ms) {
  Store(timer->lastRun, gHost->TickMs());
  Store(timer->period, ms);
}

void ResumeTimerThread() {
  {
    std::lock_guard<std::mutex> lock(gGateLock);
    gReleased = true;
  }
  gGateChanged.notify_all();
}

void SuspendTimerThread() {
  std::unique_lock<std::mutex> lock(gGateLock);
  gReleased = false;
  if (tOnTimerThread) return;
  gGateChanged.wait_for(lock, std::chrono::milliseconds(TIMER_SUSPEND_WAIT_MS),
                        [] { return !gInCallback; });
}

uint32_t RunTimerPass() {
  uint32_t sleep = 1000;
  uint32_t now = gHost->TickMs();
  for (Timer* timer = gTimerList; timer; timer = timer->next) {
    if (!Load(timer->enabled)) continue;
    uint32_t period = Load(timer->period);
    uint32_t since = now - Load(timer->lastRun);  // unsigned: survives the wrap of the tick
    if (since < period) {
      if (period - since < sleep) sleep = period - since;
      continue;
    }
    if (!BeginCallback()) return 0;
    timer->callback(timer);
    EndCallback();
    now = gHost->TickMs();
    Store(timer->lastRun, now);
    period = Load(timer->period);  // the callback may have changed it
    if (period < sleep) sleep = period;
  }
  return sleep;
}

void TimerThreadLoop() {
  tOnTimerThread = true;
  for (;;) {
    WaitUntilReleased();
    uint32_t sleep = RunTimerPass();
    if (sleep) gHost->SleepMs(sleep);
  }
}
