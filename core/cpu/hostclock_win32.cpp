// The system's local clock behind the time requests.
#include <windows.h>

#include "core/cpu/cputime.h"

namespace {

void SystemGetLocal(CpuDateTime* out) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  *out = CpuDateTime{now.wYear, now.wMonth, now.wDayOfWeek, now.wDay,
                     now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

bool SystemSetLocal(const CpuDateTime& time) {
  // Filled by position: the values must stand in SYSTEMTIME's member order, with the day of the
  // week before the day.
  SYSTEMTIME value = {time.year, time.month, time.dayOfWeek, time.day,
                      time.hour, time.minute, time.second, time.milliseconds};
  // Fails when the process may not change the system time; the clock then stays as it was.
  return SetLocalTime(&value) != FALSE;
}

const HostClock kSystemClock = {SystemGetLocal, SystemSetLocal};

}  // namespace

const HostClock* gHostClock = &kSystemClock;
