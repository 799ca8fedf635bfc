// The simulator's lock and condition on the system's slim reader/writer lock
// and condition variable: under Wine a wake through them costs a fifth of
// one through the C++ runtime's, and every simulated request takes two, so
// this is most of what a benchmark of the host's request road would
// otherwise measure. Both work with std::unique_lock and std::lock_guard.
#pragma once
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

class SimLock {
 public:
  SimLock() = default;
  SimLock(const SimLock&) = delete;
  SimLock& operator=(const SimLock&) = delete;
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  bool try_lock() { return TryAcquireSRWLockExclusive(&lock_) != 0; }
  SRWLOCK* native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class SimCondition {
 public:
  SimCondition() = default;
  SimCondition(const SimCondition&) = delete;
  SimCondition& operator=(const SimCondition&) = delete;

  void notify_all() {
    notices_.fetch_add(1, std::memory_order_release);
    WakeAllConditionVariable(&condition_);
  }
  void notify_one() {
    notices_.fetch_add(1, std::memory_order_release);
    WakeConditionVariable(&condition_);
  }

  // Leaves the lock for up to SPIN_MICROSECONDS looking for a notice without
  // sleeping, and takes it again; true when one came. A board answers its
  // host in microseconds, while a sleep and its wake cost tens under Wine.
  // The caller checks its condition again before it waits.
  bool spin(std::unique_lock<SimLock>& hold) {
    uint32_t seen = notices_.load(std::memory_order_acquire);
    hold.unlock();
    LARGE_INTEGER start, now, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    bool noticed = false;
    for (;;) {
      if (notices_.load(std::memory_order_acquire) != seen) {
        noticed = true;
        break;
      }
      YieldProcessor();
      QueryPerformanceCounter(&now);
      if ((now.QuadPart - start.QuadPart) * 1000000 >= SPIN_MICROSECONDS * frequency.QuadPart) break;
    }
    hold.lock();
    return noticed;
  }

  void wait(std::unique_lock<SimLock>& hold) { SleepConditionVariableSRW(&condition_, hold.mutex()->native(), INFINITE, 0); }

  template <typename Predicate>
  void wait(std::unique_lock<SimLock>& hold, Predicate done) {
    while (!done()) wait(hold);
  }

  // False when the time ran out (the wake may also be spurious).
  template <typename Rep, typename Period>
  bool wait_for(std::unique_lock<SimLock>& hold, std::chrono::duration<Rep, Period> time) {
    return SleepConditionVariableSRW(&condition_, hold.mutex()->native(), Milliseconds(time), 0) != 0;
  }

  template <typename Rep, typename Period, typename Predicate>
  bool wait_for(std::unique_lock<SimLock>& hold, std::chrono::duration<Rep, Period> time, Predicate done) {
    ULONGLONG deadline = GetTickCount64() + Milliseconds(time);
    while (!done()) {
      ULONGLONG now = GetTickCount64();
      if (now >= deadline) return done();
      SleepConditionVariableSRW(&condition_, hold.mutex()->native(), static_cast<DWORD>(deadline - now), 0);
    }
    return true;
  }

 private:
  template <typename Rep, typename Period>
  static DWORD Milliseconds(std::chrono::duration<Rep, Period> time) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(time).count();
    return ms <= 0 ? 0 : ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
  }

  static constexpr int64_t SPIN_MICROSECONDS = 200;

  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
  std::atomic<uint32_t> notices_{0};
};
