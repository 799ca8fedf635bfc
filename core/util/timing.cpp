/*
 * Measures time from the host's tick counter and decides when waits end. The debug flag is atomic,
 * so one thread may set it while another polls TimeoutExpired.
 */
#include "core/util/timing.h"

#include <atomic>

#include "core/platform/platform.h"

namespace {
std::atomic<bool> gDebugMode{false};
}  // namespace

struct tm LocalNow() {
  time_t now = time(nullptr);
  struct tm result {};
#if defined(_WIN32)
  localtime_s(&result, &now);
#else
  localtime_r(&now, &result);
#endif
  return result;
}

uint32_t ElapsedMs() {
  static const uint32_t start = gHost->TickMs();
  return gHost->TickMs() - start;
}

// The start value must come from ElapsedMs, not from TickMs, whose zero point differs.
bool HasElapsed(uint32_t start, uint32_t ms) { return ElapsedMs() - start >= ms; }

bool TimeoutExpired(uint32_t start, uint32_t ms) {
  if (gDebugMode) return gHost->ConsoleKeyWaiting();
  return HasElapsed(start, ms);
}

void SetDebugMode(bool on) { gDebugMode = on; }
bool DebugMode() { return gDebugMode; }

void FormatLogTime(const struct tm& time, char* out, size_t size) {
  if (strftime(out, size, "%Y-%m-%d %H:%M:%S ", &time) == 0 && size) out[0] = 0;
}
